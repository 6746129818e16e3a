#!/usr/bin/env bash
# Runs the stand-in host on one sample program and checks what the run produced.
# Usage: run_sample.sh EMULATOR HOST LIBRARY SAMPLE.kpf OUTDIR   (EMULATOR may be "")
#
# Always checked: the run succeeds, the picture is a PNG whose size follows from the needle
# count and the display rows the host reports. Checked once the library fills them in: the
# display rows equal the sample's "#! display_rows", the machine files form a whole set that
# the inspect command reads back, and no image or text file exists without its index file.
set -uo pipefail
emu=$1 host=$2 lib=$3 sample=$4 out=$5
run() { if [ -n "$emu" ]; then "$emu" "$@"; else "$@"; fi; }
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$out" && mkdir -p "$out"
name=$(basename "$sample" .kpf | tr '[:lower:]' '[:upper:]')
index="$out/$name.IDX"
expected_rows=$(sed -n 's/^#! display_rows = \([0-9]*\)$/\1/p' "$sample")
args=$(sed -n 's/^#! args = //p' "$sample")
[ -n "$expected_rows" ] || fail "$sample has no '#! display_rows' line"

needles=$(run "$host" check "$sample" | sed -n 's/.* rows for \([0-9]*\) needles$/\1/p')
[ -n "$needles" ] || fail "the host cannot parse $sample"

# shellcheck disable=SC2086
log=$(run "$host" run "$sample" --library "$lib" --output "$index" --picture "$out/$name.png" $args 2>&1)
rc=$?
echo "$log"
[ $rc -eq 0 ] || fail "the host exited with $rc"

rows=$(echo "$log" | sed -n 's/.* rows sent, \([0-9]*\) display rows.*/\1/p')
[ -n "$rows" ] || fail "the host did not report its display rows"
png_size() {  # width and height from the IHDR chunk
  [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || return 1
  od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}'
}
size=$(png_size "$out/$name.png") || fail "$out/$name.png is not a PNG"
width=$((44 + needles * 10 + 48)); [ $width -lt 420 ] && width=420
height=$((8 + rows * 10 + 44))
[ "$size" = "$width $height" ] || fail "picture is $size, expected $width $height for $needles needles and $rows rows"

if [ "$rows" -eq 0 ]; then
  echo "NOTE: the library reports no simulation rows yet; row count not checked"
elif [ "$rows" -ne "$expected_rows" ]; then
  fail "the simulation has $rows display rows, the sample expects $expected_rows"
fi

if echo "$args" | grep -q -- --jacquard; then
  [ -f "$out/$name-jacquard.png" ] || fail "no jacquard picture"
  jsize=$(png_size "$out/$name-jacquard.png") || fail "the jacquard picture is not a PNG"
  [ "${jsize%% *}" = "$width" ] || fail "jacquard picture is $jsize wide, expected $width"
fi

base="$out/$name"
if [ -f "$index" ]; then
  [ "$(head -c 4 "$index" | od -An -tx1 | tr -d ' \n')" = "49492a00" ] || fail "$index does not start with II 42"
  for ext in D01 D02 D03 D05 D06 D09 D11 D12; do
    [ -f "$base.$ext" ] || fail "$index written but $base.$ext missing"
  done
  run "$host" inspect "$index" --pictures "$out/inspect" || fail "inspect cannot read the file set back"
  for ext in D01 D02 D03 D05 D06; do
    png_size "$out/inspect/$name-$ext.png" >/dev/null || fail "inspect wrote no picture of $ext"
  done
else
  for ext in D01 D02 D03 D05 D06 D09 D11 D12; do
    [ ! -f "$base.$ext" ] || fail "$base.$ext exists without its index file"
  done
  echo "NOTE: the library wrote no machine files yet"
fi
echo "PASS"
