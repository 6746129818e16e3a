#!/usr/bin/env bash
# Fails on an #include in a tree of layers (lib/ with lib/layers.txt, host/ with host/layers.txt)
# that reaches a folder its layer may not see, on an include not named by its folder
# ("sim/rows.h", never "rows.h"; corvalin.h aside), or on a folder the table does not name.
# Includes may name the public header ("include" in the table) and, with LIB_FOLDER given, the
# folders of the library ("lib"). Files in subfolders belong to their top folder.
# With README, also fails where the layout table's "May include" column says otherwise.
# usage: check_layers.sh LAYERS_FILE TREE [README [LIB_FOLDER]]
set -euo pipefail
table=${1:?layers file}
lib=${2:?tree}
readme=${3:-}
library=${4:-}
root=$(basename "$lib")

declare -A allowed rank
faults=0
n=0
while IFS= read -r line; do
  line=${line%%#*}
  [[ "$line" =~ ^[[:space:]]*$ ]] && continue
  folder=${line%%:*}
  allowed[$folder]=" ${line#*:} "
  rank[$folder]=$n
  n=$((n + 1))
done <"$table"
# Each folder may see only folders named after it: the table itself has no cycle.
for folder in "${!allowed[@]}"; do
  for to in ${allowed[$folder]}; do
    [[ "$to" == include || "$to" == lib ]] && continue
    if [[ -z "${rank[$to]+x}" || ${rank[$to]} -le ${rank[$folder]} ]]; then
      echo "$table: $folder may see $to, which is not below it" >&2
      faults=$((faults + 1))
    fi
  done
done

# Rows "| `ROOT/FOLDER` | ... | a, b, `corvalin.h`, `lib/` |" of the README's layout table.
if [[ -n "$readme" ]]; then
  declare -A documented
  while IFS= read -r row; do
    folder=${row#"| \`$root/"}
    folder=${folder%%'`'*}
    seen=${row%|}
    seen=${seen##*|}
    seen=${seen//'`corvalin.h`'/include}
    seen=${seen//'`lib/`'/lib}
    seen=${seen//,/ }
    documented[$folder]=1
    if [[ "$(printf '%s\n' $seen | sort | xargs)" != "$(printf '%s\n' ${allowed[$folder]:-} | sort | xargs)" ]]; then
      echo "$readme: $root/$folder may include \"$(echo $seen)\", $table says \"$(echo ${allowed[$folder]:-})\"" >&2
      faults=$((faults + 1))
    fi
  done < <(grep -E "^\\| \`$root/[a-z]+\` \\|.*\\|.*\\|\$" "$readme")
  for folder in "${!allowed[@]}"; do
    if [[ -z "${documented[$folder]+x}" ]]; then
      echo "$readme: no row for $root/$folder" >&2
      faults=$((faults + 1))
    fi
  done
fi

for dir in "$lib"/*/; do
  folder=$(basename "$dir")
  if [[ -z "${allowed[$folder]+x}" ]]; then
    echo "$root/$folder: not in $table" >&2
    faults=$((faults + 1))
    continue
  fi
  while IFS= read -r file; do
    case "$file" in
      *_test.cc | *_test_util.h) continue ;;
      *.h | *.cc | *.inc | *.in) ;;
      *) continue ;;
    esac
    while IFS= read -r include; do
      target=${include#*\"}
      target=${target%\"*}
      if [[ "$target" == corvalin.h ]]; then
        to=include
      elif [[ "$target" == */* ]]; then
        to=${target%%/*}
        # A folder of the library, seen from another tree.
        if [[ -z "${allowed[$to]+x}" && -n "$library" && -d "$library/$to" ]]; then to=lib; fi
      else
        echo "${file#"$lib"/}: includes \"$target\" without its folder" >&2
        faults=$((faults + 1))
        continue
      fi
      [[ "$to" == "$folder" ]] && continue
      if [[ "${allowed[$folder]}" != *" $to "* ]]; then
        echo "${file#"$lib"/}: includes \"$target\", but $folder may not see $to" >&2
        faults=$((faults + 1))
      fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
  done < <(find "$dir" -type f | LC_ALL=C sort)
done
if [[ $faults -gt 0 ]]; then
  echo "$faults fault(s) against the layers" >&2
  exit 1
fi
echo "$root/ keeps its layers"
