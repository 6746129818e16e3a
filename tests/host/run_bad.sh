#!/usr/bin/env bash
# A malformed program file: a precise message, a non-zero exit and nothing written.
# Usage: run_bad.sh EMULATOR HOST LIBRARY OUTDIR
set -uo pipefail
emu=$1 host=$2 lib=$3 out=$4
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out" && mkdir -p "$out"
if [ -n "$emu" ]; then cmd=("$emu" "$host"); else cmd=("$host"); fi
err=$("${cmd[@]}" run "$here/bad.kpf" --library "$lib" --output "$out/BAD.IDX" 2>&1 >/dev/null)
rc=$?
echo "$err"
[ $rc -ne 0 ] || { echo "FAIL: exit 0 on a malformed file" >&2; exit 1; }
echo "$err" | grep -qF "bad.kpf:5:18: expected a selection code" || { echo "FAIL: message lacks file, line and column" >&2; exit 1; }
[ -z "$(ls -A "$out")" ] || { echo "FAIL: files written: $(ls "$out")" >&2; exit 1; }
echo PASS
