#!/usr/bin/env bash
# Knitout programs written by others, each with the outcome its table row states (decided by
# reading the program against knitout, tests/host/knitout_corpus.tsv):
#   runs     exit 0: the whole machine file set is written (the host checks the set itself);
#   limit    exit 1 or 3, and the first message names the knitout line that passes the limit;
#   refused  exit 1, and the first message names the faulty line.
# Usage: run_corpus.sh EMULATOR HOST LIBRARY CORPUS TABLE OUTDIR   (EMULATOR and LIBRARY may be "")
# Exits 77 (skipped) when the corpus folder is absent.
set -uo pipefail
emu=$1 host=$2 lib=$3 corpus=$4 table=$5 out=$6
run() { if [ -n "$emu" ]; then "$emu" "$@"; else "$@"; fi; }
if [ ! -d "$corpus" ]; then
  echo "SKIP: no knitout corpus at $corpus"
  exit 77
fi
rm -rf "$out" && mkdir -p "$out"

failed=0 counted=0
declare -A seen=()
# Tabs are whitespace to `read`, which would run an empty field into the next: split by hand.
while IFS= read -r row; do
  case "$row" in '#'* | file$'\t'* | '') continue ;; esac
  file=${row%%$'\t'*}; row=${row#*$'\t'}
  outcome=${row%%$'\t'*}; row=${row#*$'\t'}
  line=${row%%$'\t'*}
  counted=$((counted + 1))
  seen[$file]=1
  stem=${file%.k}
  if [ ! -f "$corpus/$file" ]; then
    echo "FAIL $file: not in the corpus"; failed=$((failed + 1)); continue
  fi
  log=$(run "$host" run "$corpus/$file" ${lib:+--library "$lib"} --no-picture --quiet \
    --output "$out/$stem/OUT.IDX" 2>&1)
  rc=$?
  # The first message that is neither a warning nor a note.
  first=$(grep -v -e ': warning: ' -e ': note: ' <<<"$log" | head -n 1)
  problem=""
  case "$outcome" in
    runs)
      [ "$rc" -eq 0 ] || problem="exit $rc, expected a whole machine file set: $first" ;;
    limit | refused)
      if [ "$outcome" = refused ] && [ "$rc" -ne 1 ]; then
        problem="exit $rc, expected 1"
      elif [ "$rc" -ne 1 ] && [ "$rc" -ne 3 ]; then
        problem="exit $rc, expected 1 or 3"
      elif ! grep -qF -- "$file:$line:" <<<"$first"; then
        problem="the first message does not name line $line: $first"
      fi ;;
    *) problem="unknown outcome '$outcome' in the table" ;;
  esac
  if [ -n "$problem" ]; then
    echo "FAIL $file ($outcome${line:+ at line $line}): $problem"
    failed=$((failed + 1))
  else
    echo "ok   $file: $outcome${line:+ at line $line: ${first#"$corpus/"}}"
  fi
done <"$table"

# Every program of the corpus has its row.
for path in "$corpus"/*.k; do
  name=$(basename "$path")
  [ -n "${seen[$name]:-}" ] || { echo "FAIL $name: no row in $table"; failed=$((failed + 1)); }
done
echo "$counted programs, $failed failed"
[ "$failed" -eq 0 ] && [ "$counted" -gt 0 ]
