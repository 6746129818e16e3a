#!/usr/bin/env bash
# Programs at and past each limit, run end to end: each ends with its exit status and says why.
# Usage: run_limits.sh EMULATOR HOST LIBRARY OUTDIR   (EMULATOR may be "")
#
# Limits: the used width of the image files (982 needles), the needles of a program (2000), the
# size of a picture, the row range of the picture, the needles a picture shows (by default those
# in use, so that a small piece on a wide bed keeps its glyphs), a machine file set that cannot be written,
# a machine parameter file that is not there. Programs come from scripts/gen-program.sh.
set -uo pipefail
emu=$1 host=$2 lib=$3 out=$4
here=$(cd "$(dirname "$0")" && pwd)
gen="$here/../../scripts/gen-program.sh"
run() { if [ -n "$emu" ]; then "$emu" "$@"; else "$@"; fi; }
rm -rf "$out" && mkdir -p "$out"
touch "$out/a-file"

# name | generator arguments | host arguments (A = the case's folder) | exit status | lines expected
# in the output, separated by " && "
cases=(
  "width at the limit|4 982 --params|--params $here/../../samples/params|0|machine files:"
  "width past the limit|4 983||3|(needle 982), so the used range becomes columns 4 to 986, 983 needles: the image files hold at most 982 && were not written whole && the library reported: Disk error && A/A.D01: missing"
  "needles at the limit|4 20 --needles 2000|--needles all|0|picture: A/A.png (20100x182)"
  "a small piece on a wide bed|4 20 --needles 250||0|picture: A/A.png (420x254), needles -2 to 21 (columns 2 to 25 of 250;"
  "a needle range|4 20 --needles 250|--needles 5-9|0|picture: A/A.png (420x254), needles 5 to 9 (columns 9 to 13 of 250;"
  "a needle range past the bed|4 20|--needles 300-310|2|--needles 300-310: the program's needles are -4 to 23"
  "a needle range backwards|4 20|--needles 9-5|2|--needles 9-5: 9 comes after 5"
  "needles past the limit|4 20 --needles 2001||1|'needles' is 2001, expected a whole number from 1 to 2000"
  "picture past its size|1640 10||0|picture: A/A.png (420x13206) && , cells of 4 pixels: with glyphs it would be 420x32974"
  "a row range|6 10|--rows-from 2 --rows-to 3 --rows A/rows.txt|0|picture: A/A.png (420x164)"
  "a range past the last row|4 10|--rows-from 99|4|error: --rows-from 99: the simulation shows only 4 rows"
  "a range backwards|4 10|--rows-from 3 --rows-to 2|2|--rows-from 3 comes after --rows-to 2"
  "no picture|4 10|--no-picture|0|machine files:"
  "an output that cannot be written|4 10|--output $out/a-file/A.IDX|3|the library reported: Disk error && $out/a-file/A.IDX: missing"
  "a parameter file that is not there|4 10 --params|--params A/|1|the machine parameter file A/VK1.D10 cannot be read"
)

png_size() {  # width x height from the IHDR chunk
  od -An -tu1 -j16 -N8 "$1" | awk '{printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}'
}

failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r name gen_args host_args status expected <<<"$c"
  dir="$out/$(echo "$name" | tr ' ' '-')"
  mkdir -p "$dir"
  # shellcheck disable=SC2086
  bash "$gen" $gen_args --name A >"$dir/a.kpf"
  # shellcheck disable=SC2086
  log=$(run "$host" run "$dir/a.kpf" --library "$lib" --output "$dir/A.IDX" --quiet ${host_args//A\//$dir/} 2>&1)
  rc=$?
  problems=()
  [ "$rc" -eq "$status" ] || problems+=("exit $rc, expected $status")
  expected=${expected//A\//$dir/}
  while [ -n "$expected" ]; do
    line=${expected%% && *}
    grep -qF -- "$line" <<<"$log" || problems+=("no line with: $line")
    [ "$line" = "$expected" ] && break
    expected=${expected#* && }
  done
  # What each case leaves on disk.
  case "$name" in
    "width at the limit")
      for ext in IDX D01 D02 D03 D05 D06 D09 D10 D11 D12 D45; do
        [ -s "$dir/A.$ext" ] || problems+=("A.$ext missing")
      done ;;
    "picture past its size"|"needles at the limit"|"a small piece on a wide bed"|"a needle range")
      shown=$(sed -n 's/^picture: .* (\([0-9]*x[0-9]*\)).*/\1/p' <<<"$log")
      [ "$(png_size "$dir/A.png")" = "$shown" ] || problems+=("A.png is $(png_size "$dir/A.png"), the host says $shown") ;;
    "a row range")
      [ "$(grep -c '^row [0-9]*:' "$dir/rows.txt")" -eq 4 ] || problems+=("the row list does not hold display rows 3 to 6")
      grep -q '^row 3: front' "$dir/rows.txt" || problems+=("the row list does not start at display row 3") ;;
    "no picture")
      [ ! -e "$dir/A.png" ] || problems+=("a picture was written") ;;
  esac
  if [ ${#problems[@]} -gt 0 ]; then
    echo "FAIL: $name:"
    printf '  %s\n' "${problems[@]}"
    echo "$log" | sed 's/^/  | /'
    failed=$((failed + 1))
  else
    echo "ok: $name (exit $rc)"
  fi
done
[ $failed -eq 0 ] || { echo "FAIL: $failed of ${#cases[@]} cases" >&2; exit 1; }
echo PASS
