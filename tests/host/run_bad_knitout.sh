#!/usr/bin/env bash
# A malformed knitout program: run, check and convert stop with file:line:column and what was
# expected, exit 1, and write nothing.
# Usage: run_bad_knitout.sh EMULATOR HOST LIBRARY OUTDIR   (from the top folder)
set -uo pipefail
emu=$1 host=$2 lib=$3 out=$4
rm -rf "$out" && mkdir -p "$out"
if [ -n "$emu" ]; then cmd=("$emu" "$host"); else cmd=("$host"); fi
want="tests/host/bad.k:7:8: needle f12 lies outside the job's needles 0 to 9 (the Width header)"
for args in "run tests/host/bad.k --library $lib --output $out/BAD.IDX" "check tests/host/bad.k --library $lib" \
            "convert tests/host/bad.k -o $out/BAD.kpf"; do
  # shellcheck disable=SC2086
  err=$("${cmd[@]}" $args 2>&1 >/dev/null)
  rc=$?
  echo "$err"
  [ $rc -eq 1 ] || { echo "FAIL: '$args' exited with $rc" >&2; exit 1; }
  grep -qxF "$want" <<<"$err" || { echo "FAIL: '$args' does not say: $want" >&2; exit 1; }
done
[ -z "$(ls -A "$out")" ] || { echo "FAIL: files written: $(ls "$out")" >&2; exit 1; }
echo PASS
