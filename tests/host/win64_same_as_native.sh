#!/usr/bin/env bash
# The 64-bit Windows host (the core linked in, on the Win32 platform layer) under wine64 must
# write the same bytes as the native host: every sample's machine files, picture and row list,
# and for a knitout sample the converted program file, which must also equal its golden under
# tests/host/knitout/.
# Usage: win64_same_as_native.sh WINE_WORKDIR WINDOWS_HOST NATIVE_HOST OUTDIR   (from the top folder)
# Exits 77 (skipped) when the native host has not been built.
set -uo pipefail
work=$1 windows=$2 native=$3 out=$4
here=$(cd "$(dirname "$0")" && pwd)
[ -x "$native" ] || { echo "no native host at $native: skipped"; exit 77; }
# shellcheck source=../run_under_wine.sh
. "$here/../run_under_wine.sh"
wine_prefix "$work" || exit 1
# One server for all runs: each run then starts in a fraction of a second.
wineserver -p 2>/dev/null
trap 'wineserver -k 2>/dev/null' EXIT
wine() { wine_run "$windows" "$@"; }

# Lists every file below a folder but the run's log and status, one per line.
outputs() { (cd "$1" && find . -type f ! -name log.txt ! -name status | sort); }

failed=0
for sample in samples/programs/*.kpf samples/knitout/*.k; do
  stem=$(basename "$sample"); stem=${stem%.*}
  name=$(echo "$stem" | tr '[:lower:]' '[:upper:]')
  case "$sample" in *.k) kind=knitout ;; *) kind=program ;; esac
  for side in native windows; do
    dir="$out/$kind-$stem/$side"
    rm -rf "$dir" && mkdir -p "$dir"
    host=("$native")
    [ $side = windows ] && host=(wine)
    "${host[@]}" run "$sample" --params samples/params --output "$dir/$name.IDX" --picture "$dir/$name.png" \
      --rows "$dir/rows.txt" \
      --quiet >"$dir/log.txt" 2>&1
    echo $? >"$dir/status"
    if [ $kind = knitout ]; then
      "${host[@]}" convert "$sample" -o "$dir/$stem.kpf" >>"$dir/log.txt" 2>&1 || echo "convert failed" >>"$dir/status"
    fi
  done
  a="$out/$kind-$stem/native" b="$out/$kind-$stem/windows"
  if ! cmp -s "$a/status" "$b/status"; then
    echo "FAIL $sample: native: $(tr '\n' ' ' <"$a/status"), windows: $(tr '\n' ' ' <"$b/status")"
    sed 's/^/  windows: /' "$b/log.txt"
    failed=1; continue
  fi
  [ "$(head -n 1 "$a/status")" = 0 ] || { echo "FAIL $sample: the native host exited with $(cat "$a/status")"; failed=1; continue; }
  files=$(outputs "$a")
  [ "$(outputs "$b")" = "$files" ] ||
    { echo "FAIL $sample: the two hosts wrote different files:"; diff <(echo "$files") <(outputs "$b"); failed=1; continue; }
  grep -q '\.D45$' <<<"$files" || { echo "FAIL $sample: no machine file set written"; failed=1; continue; }
  for f in $files; do
    cmp -s "$a/$f" "$b/$f" || { echo "FAIL $sample: ${f#./} differs"; failed=1; }
  done
  if [ $kind = knitout ] && ! cmp -s "$here/knitout/$stem.kpf" "$b/$stem.kpf"; then
    echo "FAIL $sample: the converted program differs from tests/host/knitout/$stem.kpf"; failed=1
  fi
  echo "$sample: $(echo "$files" | wc -l) files identical"
done
[ $failed -eq 0 ] && echo PASS
exit $failed
