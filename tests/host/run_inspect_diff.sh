#!/usr/bin/env bash
# Two small programs that differ in one stitch (a tuck in row 2) and one density (row 3), run
# end to end through the host; then inspect reads a set back for a knitter, diff --files names
# what differs between the two sets' files and diff what differs in the fabric (a set against a
# set, and a program against a set), with the exit status: 0 equal, 1 different, 2 unreadable.
# Usage: run_inspect_diff.sh EMULATOR HOST LIBRARY OUTDIR   (EMULATOR may be "")
set -uo pipefail
emu=$1 host=$2 lib=$3 out=$4
run() { if [ -n "$emu" ]; then "$emu" "$@"; else "$@"; fi; }
fail() { echo "FAIL: $*" >&2; exit 1; }
expect() {  # expect WHAT OUTPUT LINE...: every line appears verbatim
  local what=$1 output=$2
  shift 2
  for line in "$@"; do
    grep -qxF -- "$line" <<<"$output" || { echo "$output"; fail "$what lacks: $line"; }
  done
}
rm -rf "$out" && mkdir -p "$out"

program() {  # program ROW2_FRONT ROW3_DENSITY
  cat <<EOF
job
  needles      = 12
  left_margin  = 2
  rails        = 1
  machine_name = "BREMWALDE VK1"

defaults
  speed          = 600
  takedown       = "W10"
  density_front1 = 1100 N11
  front          = .*2 M*8 .*

row >
  carrier rail=1 slot=1 from=-2 to=9
row <
  front = $1
  carrier rail=1 slot=1 from=-2 to=9
row >
  density_front1 = $2
  carrier rail=1 slot=1 from=-2 to=9
row <
  carrier rail=1 slot=1 from=-2 to=9
EOF
}
program ".*2 M*8 .*" "1100 N11" >"$out/a.kpf"
program ".*2 M*3 F M*4 .*" "1200 N12" >"$out/b.kpf"
for n in a b; do
  log=$(run "$host" run "$out/$n.kpf" --library "$lib" --output "$out/$n/${n^^}.IDX" --no-picture --quiet --lang de 2>&1) ||
    { echo "$log"; fail "the run of $n.kpf failed"; }
done
A=$out/a/A.IDX B=$out/b/B.IDX

# The summary: stitches by name, carriers with direction, values behind the slots.
summary=$(run "$host" inspect "$B" 2>&1) || { echo "$summary"; fail "inspect exited with $?"; }
expect "the summary of B" "$summary" \
  "file set $B: 8 needles in use, 4 machine rows" \
  "speeds: a 600" \
  "take-downs: a W10" \
  "  a vorne: 01100N11 (00000) hinten: 00000 (00000)" \
  "  b vorne: 01200N12 (00000) hinten: 00000 (00000)" \
  "row 1 >: knitting, carrier 1 > over needles 1-8, speed 600, take-down W10, density a" \
  "  stitches 1-8: STITCH FRONT" \
  "  stitches 1-3: STITCH FRONT; 4: TUCK FRONT; 5-8: STITCH FRONT" \
  "row 3 >: knitting, carrier 1 > over needles 1-8, speed 600, take-down W10, density b"
[ -z "$(ls "$out/b" | grep -i png)" ] || fail "inspect wrote pictures unasked"

pictures=$(run "$host" inspect "$B" --pictures "$out/pictures" 2>&1) || { echo "$pictures"; fail "inspect --pictures failed"; }
for ext in D01 D02 D03 D05 D06; do
  [ "$(head -c 8 "$out/pictures/B-$ext.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] ||
    fail "no picture of $ext"
done
raw=$(run "$host" inspect "$B" --raw 2>&1) || { echo "$raw"; fail "inspect --raw failed"; }
expect "the raw read-back" "$raw" "index file $B: 2776 bytes, 7 records"

# The two sets' files: the tuck, the density, the list line; equal sets; unreadable ones.
diff=$(run "$host" diff --files "$A" "$B" 2>&1)
rc=$?
[ $rc -eq 1 ] || { echo "$diff"; fail "diff of different sets exited with $rc, expected 1"; }
expect "the diff" "$diff" \
  "D03 stitches row 2: needle 4 STITCH FRONT -> TUCK FRONT" \
  "D05 densities row 3: needles 1-8 density a -> density b" \
  "D09 line 10 +  Farbe [b]: vorne: 01200N12 (00000) hinten: 00000 (00000)" \
  "the sets differ"
cp -r "$out/a" "$out/a2"
same=$(run "$host" diff --files "$A" "$out/a2/A.IDX" 2>&1)
rc=$?
[ $rc -eq 0 ] || { echo "$same"; fail "diff of equal sets exited with $rc, expected 0"; }
expect "the diff of equal sets" "$same" "the sets are equal"

# The fabrics: the same change by needle and value; a program against a set names its line.
fabric=$(run "$host" diff "$A" "$B" 2>&1)
rc=$?
[ $rc -eq 1 ] || { echo "$fabric"; fail "diff of different fabrics exited with $rc, expected 1"; }
expect "the fabric diff" "$fabric" \
  "row 2: needle 4 stitch STITCH FRONT -> TUCK FRONT" \
  "row 3: needles 1-8 density front 1100 N11 (-), back - (-) -> front 1200 N12 (-), back - (-)" \
  "the fabrics differ"
fabric=$(run "$host" diff "$out/b.kpf" "$A" --library "$lib" 2>&1)
rc=$?
[ $rc -eq 1 ] || { echo "$fabric"; fail "diff of a program and a set exited with $rc, expected 1"; }
expect "the diff of a program and a set" "$fabric" "row 2 (A line 15): needle 4 stitch TUCK FRONT -> STITCH FRONT"
same=$(run "$host" diff "$out/a.kpf" "$A" --library "$lib" 2>&1)
rc=$?
[ $rc -eq 0 ] || { echo "$same"; fail "diff of a program and its own set exited with $rc, expected 0"; }
expect "the diff of a program and its set" "$same" "the fabrics are the same"

head -c 300 "$A" >"$out/a2/A.IDX.cut" && mv "$out/a2/A.IDX.cut" "$out/a2/A.IDX"
for args in "--files $A $out/none/X.IDX" "--files $A $out/a2/A.IDX" "--files $A" "$A $out/a2/A.IDX" "$A"; do
  # shellcheck disable=SC2086
  msg=$(run "$host" diff $args 2>&1)
  rc=$?
  [ $rc -eq 2 ] || { echo "$msg"; fail "diff $args exited with $rc, expected 2"; }
done
# to-knitout refuses a set it cannot read whole, names why and writes nothing.
msg=$(run "$host" to-knitout "$out/a2/A.IDX" -o "$out/a2/back.k" 2>&1)
rc=$?
[ $rc -eq 1 ] || { echo "$msg"; fail "to-knitout of a cut index exited with $rc, expected 1"; }
grep -qF "$out/a2/A.IDX: the set cannot be read whole; nothing written" <<<"$msg" || { echo "$msg"; fail "to-knitout does not say why"; }
[ ! -e "$out/a2/back.k" ] || fail "to-knitout wrote a program of a set it cannot read"
msg=$(run "$host" to-knitout "$A" 2>&1)
[ $? -eq 2 ] || { echo "$msg"; fail "to-knitout without -o did not exit with 2"; }
msg=$(run "$host" to-knitout "$A" -o "$out/a.k" 2>&1) || { echo "$msg"; fail "to-knitout of a whole set failed"; }
head -n 1 "$out/a.k" | grep -qxF ';!knitout-2' || fail "to-knitout wrote no knitout"
msg=$(run "$host" inspect "$out/a2/A.IDX" 2>&1)
rc=$?
[ $rc -eq 1 ] || { echo "$msg"; fail "inspect of a cut index exited with $rc, expected 1"; }
grep -qF "$out/a2/A.IDX: " <<<"$msg" || fail "inspect does not name the cut index"
echo PASS
