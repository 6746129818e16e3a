#!/usr/bin/env bash
# The whole-program check on a program with known faults: the exit status given (1 with errors,
# 0 with warnings only) and exactly the expected table.
# Usage: run_check.sh EMULATOR HOST LIBRARY PROGRAM EXPECTED STATUS [CHECK OPTIONS...]   (from the top folder)
set -uo pipefail
emu=$1 host=$2 lib=$3 program=$4 expected=$5 status=$6
shift 6
if [ -n "$emu" ]; then cmd=("$emu" "$host"); else cmd=("$host"); fi
got=$("${cmd[@]}" check "$program" --library "$lib" "$@" 2>/dev/null)
rc=$?
echo "$got"
[ $rc -eq "$status" ] || { echo "FAIL: check exited with $rc, expected $status" >&2; exit 1; }
diff -u "$expected" <(echo "$got") || { echo "FAIL: the table differs from $expected" >&2; exit 1; }
echo PASS
