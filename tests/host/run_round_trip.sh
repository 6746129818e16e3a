#!/usr/bin/env bash
# Machine files back to knitout and on again: every sample and every program of the corpus
# that runs gives a set A; to-knitout writes A back as knitout, which gives a set B; A and B are
# compared file by file, byte for byte. Where they cannot be equal, tests/host/round_trip.tsv
# names the files that differ and why; every other program must give B equal to A, and every
# row of the table must be met. A note that to-knitout must give is checked too.
# Usage: run_round_trip.sh EMULATOR HOST LIBRARY CORPUS CORPUS_TABLE ROUND_TRIP_TABLE OUTDIR
#        (EMULATOR and LIBRARY may be ""; run from the top folder)
set -uo pipefail
emu=$1 host=$2 lib=$3 corpus=$4 corpus_table=$5 table=$6 out=$7
run() { if [ -n "$emu" ]; then "$emu" "$@"; else "$@"; fi; }
rm -rf "$out" && mkdir -p "$out"

# The table: program, the files that differ ("equal" for none), a note to-knitout gives, why.
declare -A expect=() names=() met=()
while IFS= read -r row; do
  case "$row" in '#'* | program$'\t'* | '') continue ;; esac
  program=${row%%$'\t'*}; row=${row#*$'\t'}
  expect[$program]=${row%%$'\t'*}; row=${row#*$'\t'}
  names[$program]=${row%%$'\t'*}
done <"$table"

programs=(samples/programs/*.kpf samples/knitout/*.k)
if [ -d "$corpus" ]; then
  while IFS= read -r row; do
    case "$row" in '#'* | file$'\t'* | '') continue ;; esac
    file=${row%%$'\t'*}; rest=${row#*$'\t'}
    [ "${rest%%$'\t'*}" = runs ] && programs+=("corpus/$file")
  done <"$corpus_table"
else
  echo "note: no knitout corpus${corpus:+ at $corpus}; the samples only"
fi

failed=0 equal=0 differ=0
for program in "${programs[@]}"; do
  path=$program
  [ "${program#corpus/}" != "$program" ] && path=$corpus/${program#corpus/}
  stem=$(basename "$program"); stem=${stem%.*}
  dir=$out/$stem
  # The parameter set the program names, in the folder of the samples' sets.
  machine=$(sed -n -e 's/^;;X-Machine-File: *//p' -e 's/^ *machine_file *= *\([^ #]*\).*/\1/p' "$path" | head -n 1)
  problem=""
  if ! log=$(run "$host" run "$path" ${lib:+--library "$lib"} --params samples/params --no-picture --quiet \
    --output "$dir/A/OUT.IDX" 2>&1); then
    problem="the program gives no set: $(grep -v -e ': note: ' -e ': warning: ' <<<"$log" | head -n 1)"
  elif ! notes=$(run "$host" to-knitout "$dir/A/OUT.IDX" -o "$dir/back.k" ${machine:+--machine-file "$machine"} 2>&1); then
    problem="to-knitout failed: $notes"
  elif ! log=$(run "$host" run "$dir/back.k" ${lib:+--library "$lib"} --params samples/params --no-picture --quiet \
    --output "$dir/B/OUT.IDX" 2>&1); then
    problem="the knitout written back gives no set: $(grep -v -e ': note: ' -e ': warning: ' <<<"$log" | head -n 1)"
  fi
  if [ -z "$problem" ]; then
    files=""
    for a in "$dir"/A/*; do
      b=$dir/B/$(basename "$a")
      if [ ! -f "$b" ] || ! cmp -s "$a" "$b"; then files+=" ${a##*.}"; fi
    done
    for b in "$dir"/B/*; do [ -f "$dir/A/$(basename "$b")" ] || files+=" ${b##*.}"; done
    files=${files# }
    want=${expect[$program]:-equal}
    met[$program]=1
    if [ "${files:-equal}" != "$want" ]; then
      problem="files that differ: ${files:-none}; the table says: $want"
    elif [ -n "${names[$program]:-}" ] && ! grep -qF -- "${names[$program]}" <<<"$notes"; then
      problem="to-knitout does not name: ${names[$program]}"
    fi
  fi
  if [ -n "$problem" ]; then
    echo "FAIL $program: $problem"
    failed=$((failed + 1))
  elif [ -z "$files" ]; then
    echo "ok   $program: byte-equal"
    equal=$((equal + 1))
  else
    echo "ok   $program: $files differ, as the table says"
    differ=$((differ + 1))
  fi
done
for program in "${!expect[@]}"; do
  if [ -z "${met[$program]:-}" ] && { [ "${program#corpus/}" = "$program" ] || [ -d "$corpus" ]; }; then
    echo "FAIL $program: in the table but not run"
    failed=$((failed + 1))
  fi
done
echo "$equal byte-equal, $differ differing as the table says, $failed failed"
[ $failed -eq 0 ] || exit 1
echo PASS
