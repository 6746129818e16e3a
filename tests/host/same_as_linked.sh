#!/usr/bin/env bash
# The 32-bit host with the loaded library and the 64-bit host with the core linked in drive the
# same driver code: every sample must give byte-identical machine files and the same picture
# and row list through both.
# Usage: same_as_linked.sh EMULATOR HOST LIBRARY LINKED_HOST OUTDIR
# Exits 77 (skipped) when the linked host has not been built.
set -uo pipefail
emu=$1 host=$2 lib=$3 linked=$4 out=$5
top=$(cd "$(dirname "$0")/../.." && pwd)
run() { if [ -n "$emu" ]; then "$emu" "$@"; else "$@"; fi; }
[ -x "$linked" ] || { echo "no linked-core host at $linked: skipped"; exit 77; }

failed=0
for sample in "$top"/samples/programs/*.kpf "$top"/samples/knitout/*.k; do
  stem=$(basename "$sample"); stem=${stem%.*}
  name=$(echo "$stem" | tr '[:lower:]' '[:upper:]')
  for side in loaded linked; do
    dir="$out/$stem/$side"
    rm -rf "$dir" && mkdir -p "$dir"
    if [ $side = loaded ]; then
      run "$host" run "$sample" --library "$lib" --params "$top/samples/params" --output "$dir/$name.IDX" \
        --picture "$dir/$name.png" \
        --rows "$dir/rows.txt" --quiet >"$dir/log.txt" 2>&1
    else
      "$linked" run "$sample" --params "$top/samples/params" --output "$dir/$name.IDX" --picture "$dir/$name.png" \
        --rows "$dir/rows.txt" --quiet >"$dir/log.txt" 2>&1
    fi
    echo $? >"$dir/status"
  done
  a="$out/$stem/loaded" b="$out/$stem/linked"
  if ! cmp -s "$a/status" "$b/status"; then
    echo "FAIL $stem: exit $(cat "$a/status") through the library, $(cat "$b/status") linked in"; failed=1; continue
  fi
  files=$(cd "$a" && ls | grep -vE '^(log\.txt|status)$')
  [ "$(cd "$b" && ls | grep -vE '^(log\.txt|status)$')" = "$files" ] ||
    { echo "FAIL $stem: the two runs wrote different files"; failed=1; continue; }
  for f in $files; do
    cmp -s "$a/$f" "$b/$f" || { echo "FAIL $stem: $f differs"; failed=1; }
  done
  echo "$stem: $(echo "$files" | wc -w) files identical"
done
[ $failed -eq 0 ] && echo PASS
exit $failed
