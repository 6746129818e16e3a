#!/usr/bin/env bash
# The whole-program check on a program with known faults: exit status 1 and exactly the
# expected table.
# Usage: run_check.sh EMULATOR HOST LIBRARY PROGRAM EXPECTED [CHECK OPTIONS...]   (from the top folder)
set -uo pipefail
emu=$1 host=$2 lib=$3 program=$4 expected=$5
shift 5
if [ -n "$emu" ]; then cmd=("$emu" "$host"); else cmd=("$host"); fi
got=$("${cmd[@]}" check "$program" --library "$lib" "$@" 2>/dev/null)
rc=$?
echo "$got"
[ $rc -eq 1 ] || { echo "FAIL: check exited with $rc, expected 1" >&2; exit 1; }
diff -u "$expected" <(echo "$got") || { echo "FAIL: the table differs from $expected" >&2; exit 1; }
echo PASS
