#!/usr/bin/env bash
# The install of the win32 build (what scripts/ship.sh runs) puts together exactly the files a
# host author and the installer need, each the same bytes as in the build or the source tree;
# its .def names each of the 25 exports once, as the import libraries were made from it.
# Usage: check_ship_folder.sh BUILD_DIR WORKDIR
set -uo pipefail
build=$1 work=$2
top=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$work"
cmake --install "$build" --prefix "$work/ship" >"$work.log" 2>&1 || { cat "$work.log"; fail "cmake --install failed"; }
declare -A source=(
  [bin/Corvalin.dll]=$build/Corvalin.dll
  [lib/Corvalin.def]=$top/lib/shell/Corvalin.def
  [lib/libCorvalin.dll.a]=$build/libCorvalin.dll.a
  [lib/Corvalin.lib]=$build/Corvalin.lib
  [include/corvalin.h]=$top/include/corvalin.h
  [docs/host-guide.md]=$top/docs/host-guide.md
  [docs/messages.md]=$top/docs/messages.md
  [docs/index-file.md]=$top/docs/index-file.md
  [docs/image-file.md]=$top/docs/image-file.md
  [docs/row-encoding.md]=$top/docs/row-encoding.md
  [docs/machine-file-set.md]=$top/docs/machine-file-set.md
  [setup/Setup.exe]=$build/setup/Setup.exe
  [setup/Pkunzip.Exe]=$build/setup/Pkunzip.Exe
)
want=$(printf '%s\n' "${!source[@]}" | sort)
have=$(cd "$work/ship" && find . -type f | sed 's|^\./||' | sort)
[ "$have" = "$want" ] || fail "the folder holds other files:$(diff <(echo "$want") <(echo "$have"))"
for f in "${!source[@]}"; do
  cmp -s "$work/ship/$f" "${source[$f]}" || fail "$f is not the bytes of ${source[$f]}"
done
# Every link of a shipped page leads to a shipped file.
for page in "$work"/ship/docs/*.md; do
  for link in $(grep -o '](\([^)#]*\))' "$page" | sed 's/^](//; s/)$//'); do
    case "$link" in http*) continue ;; esac
    [ -f "$(dirname "$page")/$link" ] || fail "$(basename "$page") links $link, which is not shipped"
  done
done
names=$(sed -n 's/^  \(P_Dll[A-Za-z]*\)@[0-9]*$/\1/p' "$work/ship/lib/Corvalin.def" | sort -u | wc -l)
[ "$names" -eq 25 ] || fail "Corvalin.def names $names exports, not 25"
echo "ship folder: $(echo "$have" | wc -l) files, each the build's bytes"
