#!/usr/bin/env bash
# The 32-bit Windows host loading the real Corvalin.dll under wine32 must write the same bytes as
# the 32-bit Linux host loading libCorvalin.so: every sample's machine files, picture and row
# list, and for a knitout sample the converted program file. Both are builds of the same source,
# so the comparison holds whatever the samples hold.
# Usage: win32_same_as_i386.sh WINE_WORKDIR WINDOWS_HOST DLL I386_HOST I386_LIBRARY OUTDIR
#        (from the top folder)
# Exits 77 (skipped) where wine32 cannot run or the i386 host has not been built.
set -uo pipefail
work=$1 windows=$2 dll=$3 linux=$4 so=$5 out=$6
here=$(cd "$(dirname "$0")" && pwd)
[ -x "$linux" ] && [ -f "$so" ] || { echo "no i386 host at $linux (build the i386 target first): skipped"; exit 77; }
# shellcheck source=../wine32/wine32.sh
. "$here/../wine32/wine32.sh"
wine32_ready "$work"

# The i386 host runs natively: wine32 needs a kernel that runs 32-bit programs anyway.
host_linux() { "$linux" "$@" --library "$so"; }
host_windows() { wine32 "$windows" "$@" --library "$dll"; }
# convert loads no library.
convert_linux() { "$linux" convert "$@"; }
convert_windows() { wine32 "$windows" convert "$@"; }
# Every file below a folder but the run's log and status, one per line.
outputs() { (cd "$1" && find . -type f ! -name log.txt ! -name status | sort); }

failed=0 samples=0 compared=0
for sample in samples/programs/*.kpf samples/knitout/*.k; do
  stem=$(basename "$sample"); stem=${stem%.*}
  name=$(echo "$stem" | tr '[:lower:]' '[:upper:]')
  case "$sample" in *.k) kind=knitout ;; *) kind=program ;; esac
  for side in linux windows; do
    dir="$out/$kind-$stem/$side"
    rm -rf "$dir" && mkdir -p "$dir"
    host_$side run "$sample" --params samples/params --output "$dir/$name.IDX" --picture "$dir/$name.png" \
      --rows "$dir/rows.txt" --quiet >"$dir/log.txt" 2>&1
    echo $? >"$dir/status"
    if [ $kind = knitout ]; then
      convert_$side "$sample" -o "$dir/$stem.kpf" >>"$dir/log.txt" 2>&1 || echo "convert failed" >>"$dir/status"
    fi
  done
  a="$out/$kind-$stem/linux" b="$out/$kind-$stem/windows"
  samples=$((samples + 1))
  if ! cmp -s "$a/status" "$b/status"; then
    echo "FAIL $sample: i386: $(tr '\n' ' ' <"$a/status"), win32: $(tr '\n' ' ' <"$b/status")"
    sed 's/^/  win32: /' "$b/log.txt"
    failed=1; continue
  fi
  [ "$(head -n 1 "$a/status")" = 0 ] || { echo "FAIL $sample: the i386 host exited with $(cat "$a/status")"; failed=1; continue; }
  files=$(outputs "$a")
  [ "$(outputs "$b")" = "$files" ] ||
    { echo "FAIL $sample: the two hosts wrote different files:"; diff <(echo "$files") <(outputs "$b"); failed=1; continue; }
  grep -q '\.D45$' <<<"$files" || { echo "FAIL $sample: no machine file set written"; failed=1; continue; }
  differing=0
  for f in $files; do
    if cmp -s "$a/$f" "$b/$f"; then compared=$((compared + 1)); else echo "FAIL $sample: ${f#./} differs"; differing=1; fi
  done
  [ $differing -eq 0 ] && echo "$sample: $(echo "$files" | wc -l) files identical" || failed=1
done
echo "$samples samples, $compared files identical"
[ $failed -eq 0 ] && echo PASS
exit $failed
