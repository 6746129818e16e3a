#!/usr/bin/env bash
# Runs the stand-in host on one sample program and checks what the run produced.
# Usage: run_sample.sh EMULATOR HOST LIBRARY SAMPLE.kpf OUTDIR   (EMULATOR may be ""; LIBRARY
# too, for a host with the core linked in)
#
# Checked for every sample: the run succeeds; the display rows equal the sample's
# "#! display_rows"; the picture is a PNG whose size follows from the needles and rows; the
# whole file set (index, five images, list, working parameter file, head, symbol definitions,
# program file) is written and listed by the host; the index has the eight records of a run
# with a parameter set; inspect reads the set back and draws the five image planes. Then every
# line of tests/host/expect/<sample>.txt must appear verbatim where it says: "rows" (the host's
# row list), "log" (its output), "inspect" (the read-back), or one of the text files "D09",
# "D11", "D12" and "D45" (line ends aside).
set -uo pipefail
emu=$1 host=$2 lib=$3 sample=$4 out=$5
here=$(cd "$(dirname "$0")" && pwd)
params="$here/../../samples/params"
run() { if [ -n "$emu" ]; then "$emu" "$@"; else "$@"; fi; }
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$out" && mkdir -p "$out"
stem=$(basename "$sample" .kpf)
name=$(echo "$stem" | tr '[:lower:]' '[:upper:]')
index="$out/$name.IDX"
expected_rows=$(sed -n 's/^#! display_rows = \([0-9]*\)$/\1/p' "$sample")
args=$(sed -n 's/^#! args = //p' "$sample")
# A program's own arguments may choose how it is shown, never a file: only these are taken.
read -r -a given <<<"$args"
for ((i = 0; i < ${#given[@]}; ++i)); do
  case "${given[i]}" in
    --lang|--jacquard|--scale|--rows-from|--rows-to) i=$((i + 1)) ;;
    --full-size|--knitout) ;;
    *) fail "$sample: '#! args' may not hold ${given[i]}: a program names no file on the command line" ;;
  esac
done
# The expected lines hold the library's own German texts unless the sample chooses a language.
[[ "$args" == *--lang* ]] || args="$args --lang de"
[ -n "$expected_rows" ] || fail "$sample has no '#! display_rows' line"
expect="$here/expect/$stem.txt"
[ -f "$expect" ] || fail "no expected lines in $expect"

needles=$(run "$host" check "$sample" | sed -n 's/.* rows for \([0-9]*\) needles$/\1/p')
[ -n "$needles" ] || fail "the host cannot parse $sample"

# shellcheck disable=SC2086
libarg=()
[ -n "$lib" ] && libarg=(--library "$lib")
log=$(run "$host" run "$sample" "${libarg[@]}" --params "$params" --output "$index" --picture "$out/$name.png" \
  --rows "$out/rows.txt" --quiet $args 2>&1)
rc=$?
echo "$log"
[ $rc -eq 0 ] || fail "the host exited with $rc"

rows=$(echo "$log" | sed -n 's/.* rows sent, \([0-9]*\) display rows.*/\1/p')
[ -n "$rows" ] || fail "the host did not report its display rows"
[ "$rows" -eq "$expected_rows" ] || fail "the simulation has $rows display rows, the sample expects $expected_rows"
[ "$(grep -c '^row [0-9]*:' "$out/rows.txt")" -eq "$rows" ] || fail "the row list does not hold $rows rows"

png_size() {  # width and height from the IHDR chunk
  [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || return 1
  od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}'
}
size=$(png_size "$out/$name.png") || fail "$out/$name.png is not a PNG"
# The picture shows the needles in use: every column in which the row list has a stitch (knit
# and tuck codes 0 to 15 of the rows below the bar zone), and at most two columns more either
# side; the host names the columns when they are not all.
read -r used_low used_high < <(awk '/^row [0-9]+: (front|back) /{keep=1; next} /^row [0-9]+: /{keep=0; next}
  keep && / symbols / {for (i = 4; i <= NF; i++) if ($i <= 15) {c = i - 4; if (lo == "" || c < lo) lo = c; if (c > hi) hi = c}}
  END {print lo, hi}' "$out/rows.txt")
shown_low=0 shown_high=$((needles - 1))
if [[ "$log" =~ \(columns\ ([0-9]+)\ to\ ([0-9]+)\ of\ $needles\; ]]; then
  shown_low=${BASH_REMATCH[1]} shown_high=${BASH_REMATCH[2]}
fi
[ -n "$used_low" ] && [ "$shown_low" -le "$used_low" ] && [ "$shown_high" -ge "$used_high" ] &&
  [ $((used_low - shown_low)) -le 2 ] && [ $((shown_high - used_high)) -le 2 ] ||
  fail "the picture shows columns $shown_low to $shown_high; the stitches are in $used_low to $used_high"
shown=$((shown_high - shown_low + 1))
# Title 20, rows of 10, needle numbers 14 + 6, then legend lines of 12 (as many as the width needs).
width=$((52 + shown * 10 + 48)); [ $width -lt 420 ] && width=420
height=${size#* }
legend=$((height - 20 - rows * 10 - 20))
[ "${size% *}" = "$width" ] && [ $legend -ge 12 ] && [ $((legend % 12)) -eq 0 ] && [ $legend -le 96 ] ||
  fail "picture is $size, expected $width wide and 40 + 10 x $rows + 12 x legend lines high for $shown needles and $rows rows"
grep -qE "^picture: $out/$name.png \(${width}x$height\)(, needles|$)" <<<"$log" || fail "the host does not name its picture"

if [[ "$args" == *--jacquard* ]]; then
  jsize=$(png_size "$out/$name-jacquard.png") || fail "no jacquard picture"
  [ "${jsize%% *}" = "$width" ] || fail "jacquard picture is $jsize wide, expected $width"
fi

base="$out/$name"
for ext in IDX D01 D02 D03 D05 D06 D09 D10 D11 D12 D45; do
  [ -s "$base.$ext" ] || fail "$base.$ext missing or empty"
  grep -qE "^  $base\.$ext \([0-9]+ bytes\)$" <<<"$log" || fail "the host does not list $base.$ext"
done
[ "$(head -c 4 "$index" | od -An -tx1 | tr -d ' \n')" = "49492a00" ] || fail "$index does not start with II 42"

inspect=$(run "$host" inspect "$index" --raw --pictures "$out/inspect" 2>&1) || { echo "$inspect"; fail "inspect cannot read the file set back"; }
# With a parameter set the index lists files 1, 2, 4, 5, 6, 9, 10 and 11 in records at fixed offsets.
grep -qxF "index file $index: 3160 bytes, 8 records" <<<"$inspect" || fail "index is not the eight-record set"
n=0
for f in 1 2 4 5 6 9 10 11; do
  at=$((f <= 6 ? 8 + 400 * n : 2008 + 384 * (n - 5)))
  grep -qE "^  record at $at: file $f \"$name\.D$(printf %02d $f)\"" <<<"$inspect" || fail "no record of file $f at $at"
  n=$((n + 1))
done
for ext in D01 D02 D03 D05 D06; do
  png_size "$out/inspect/$name-$ext.png" >/dev/null || fail "inspect wrote no picture of $ext"
done

missing=0
while IFS= read -r line; do
  case "$line" in ''|'#'*) continue ;; esac
  where=${line%%|*} text=${line#*|}
  case "$where" in
    rows) haystack=$(cat "$out/rows.txt") ;;
    log) haystack=$log ;;
    inspect) haystack=$inspect ;;
    D09|D11|D12|D45) haystack=$(tr -d '\r' <"$base.$where") ;;
    *) fail "bad line in $expect: $line" ;;
  esac
  if ! grep -qxF -- "$text" <<<"$haystack"; then
    echo "expected in $where: $text" >&2
    missing=$((missing + 1))
  fi
done <"$expect"
[ $missing -eq 0 ] || fail "$missing expected lines missing"
echo "PASS"
