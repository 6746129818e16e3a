#!/usr/bin/env bash
# Runs a knitout sample end to end through the stand-in host.
# Usage: run_knitout.sh EMULATOR HOST LIBRARY samples/knitout/NAME.k OUTDIR   (from the top folder)
#
# convert writes the golden program file tests/host/knitout/NAME.kpf; check finds nothing; run
# writes the whole file set, which inspect reads back; the converted program file, run in turn,
# gives the same machine files and the same display rows.
set -uo pipefail
emu=$1 host=$2 lib=$3 sample=$4 out=$5
here=$(cd "$(dirname "$0")" && pwd)
run() { if [ -n "$emu" ]; then "$emu" "$@"; else "$@"; fi; }
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$out" && mkdir -p "$out/k" "$out/kpf"
stem=$(basename "$sample" .k)
name=$(echo "$stem" | tr '[:lower:]' '[:upper:]')

log=$(run "$host" convert "$sample" -o "$out/$stem.kpf" 2>&1) || { echo "$log"; fail "convert failed"; }
echo "$log"
diff -u "$here/knitout/$stem.kpf" "$out/$stem.kpf" || fail "the converted program differs from tests/host/knitout/$stem.kpf"

log=$(run "$host" check "$sample" --library "$lib" 2>&1)
rc=$?
echo "$log"
[ $rc -eq 0 ] || fail "check exited with $rc"
grep -qxF "no findings" <<<"$log" || fail "check did not report a clean program"

for kind in k kpf; do
  program=$sample
  [ $kind = kpf ] && program=$out/$stem.kpf
  log=$(run "$host" run "$program" --library "$lib" --params "$here/../../samples/params" \
    --output "$out/$kind/$name.IDX" --picture "$out/$kind/$name.png" \
    --rows "$out/$kind/rows.txt" --quiet 2>&1)
  rc=$?
  echo "$log"
  [ $rc -eq 0 ] || fail "run of $program exited with $rc"
  for ext in IDX D01 D02 D03 D05 D06 D09 D10 D11 D12 D45; do
    [ -s "$out/$kind/$name.$ext" ] || fail "$out/$kind/$name.$ext missing or empty"
  done
  [ -s "$out/$kind/$name.png" ] || fail "no picture"
done
for ext in IDX D01 D02 D03 D05 D06 D09 D10 D11 D12 D45; do
  cmp "$out/k/$name.$ext" "$out/kpf/$name.$ext" || fail "$name.$ext differs between the knitout run and its program file"
done
cmp "$out/k/rows.txt" "$out/kpf/rows.txt" || fail "the display rows differ between the knitout run and its program file"

inspect=$(run "$host" inspect "$out/k/$name.IDX" --raw --pictures "$out/inspect" 2>&1) || { echo "$inspect"; fail "inspect cannot read the file set back"; }
grep -qxF "index file $out/k/$name.IDX: 3160 bytes, 8 records" <<<"$inspect" || fail "index is not the eight-record set"
for ext in D01 D02 D03 D05 D06; do
  [ -s "$out/inspect/$name-$ext.png" ] || fail "inspect wrote no picture of $ext"
done
echo PASS
