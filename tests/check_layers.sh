#!/usr/bin/env bash
# Fails on an #include in lib/ that reaches a folder its layer may not see (lib/layers.txt),
# or on a folder of lib/ that the table does not name.
# With README, also fails where the layout table's "May include" column says otherwise.
# usage: check_layers.sh LAYERS_FILE LIB_FOLDER [README]
set -euo pipefail
table=${1:?layers file}
lib=${2:?lib folder}
readme=${3:-}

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
    [[ "$to" == include ]] && continue
    if [[ -z "${rank[$to]+x}" || ${rank[$to]} -le ${rank[$folder]} ]]; then
      echo "$table: $folder may see $to, which is not below it" >&2
      faults=$((faults + 1))
    fi
  done
done

# Rows "| `lib/FOLDER` | ... | a, b, `corvalin.h` |" of the README's layout table.
if [[ -n "$readme" ]]; then
  declare -A documented
  while IFS= read -r row; do
    folder=${row#'| `lib/'}
    folder=${folder%%'`'*}
    seen=${row%|}
    seen=${seen##*|}
    seen=${seen//'`corvalin.h`'/include}
    seen=${seen//,/ }
    documented[$folder]=1
    if [[ "$(printf '%s\n' $seen | sort | xargs)" != "$(printf '%s\n' ${allowed[$folder]:-} | sort | xargs)" ]]; then
      echo "$readme: lib/$folder may include \"$(echo $seen)\", $table says \"$(echo ${allowed[$folder]:-})\"" >&2
      faults=$((faults + 1))
    fi
  done < <(grep -E '^\| `lib/[a-z]+` \|.*\|.*\|$' "$readme")
  for folder in "${!allowed[@]}"; do
    if [[ -z "${documented[$folder]+x}" ]]; then
      echo "$readme: no row for lib/$folder" >&2
      faults=$((faults + 1))
    fi
  done
fi

for dir in "$lib"/*/; do
  folder=$(basename "$dir")
  if [[ -z "${allowed[$folder]+x}" ]]; then
    echo "lib/$folder: not in $table" >&2
    faults=$((faults + 1))
    continue
  fi
  for file in "$dir"*; do
    case "$file" in
      *_test.cc | *_test_util.h) continue ;;
      *.h | *.cc | *.inc) ;;
      *) continue ;;
    esac
    while IFS= read -r include; do
      target=${include#*\"}
      target=${target%\"*}
      if [[ "$target" == */* ]]; then
        to=${target%%/*}
      elif [[ "$target" == corvalin.h ]]; then
        to=include
      else
        continue
      fi
      [[ "$to" == "$folder" ]] && continue
      if [[ "${allowed[$folder]}" != *" $to "* ]]; then
        echo "${file#"$lib"/}: includes \"$target\", but $folder may not see $to" >&2
        faults=$((faults + 1))
      fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
  done
done
if [[ $faults -gt 0 ]]; then
  echo "$faults fault(s) against the layers" >&2
  exit 1
fi
echo "lib/ keeps its layers"
