#!/usr/bin/env bash
# The whole-program check on every knitout program written by others, against the budget of
# findings each one has (tests/host/knitout_corpus_findings.tsv, every finding confirmed by
# reading the program): a finding that appears or disappears fails, and so does an exit status
# that does not follow the findings (0 without errors, 1 with, 2 for a file that cannot be read
# as knitout). CORVALIN_UPDATE_GOLDEN=1 writes the budget anew from what check finds.
# Usage: run_check_corpus.sh EMULATOR HOST LIBRARY CORPUS BUDGET OUTDIR   (EMULATOR, LIBRARY may be "")
# Exits 77 (skipped) when the corpus folder is absent.
set -uo pipefail
emu=$1 host=$2 lib=$3 corpus=$4 budget=$5 out=$6
run() { if [ -n "$emu" ]; then "$emu" "$@"; else "$@"; fi; }
if [ ! -d "$corpus" ]; then
  echo "SKIP: no knitout corpus at $corpus"
  exit 77
fi
rm -rf "$out" && mkdir -p "$out"

# One line a code of each program: file, severity, code, count, every line of it.
found="$out/found.tsv"
: >"$found"
failed=0
for path in "$corpus"/*.k; do
  file=$(basename "$path")
  list=$(run "$host" check "$path" ${lib:+--library "$lib"} --list 2>"$out/$file.err")
  rc=$?
  if [ $rc -eq 2 ]; then
    line=$(grep -o -m1 -E ':[0-9]+:[0-9]+:' "$out/$file.err" | cut -d: -f2)
    printf '%s\t-\tunusable\t1\t%s\n' "$file" "${line:-0}" >>"$found"
    continue
  fi
  if [ -z "$list" ]; then
    printf '%s\t-\tnone\t0\t-\n' "$file" >>"$found"
  else
    awk -F'\t' -v file="$file" '
      { key = $2 "\t" $3; if (!(key in n)) order[++k] = key; n[key]++; lines[key] = lines[key] (n[key] > 1 ? "," : "") $1 }
      END { for (i = 1; i <= k; i++) printf "%s\t%s\t%d\t%s\n", file, order[i], n[order[i]], lines[order[i]] }' \
      <<<"$list" >>"$found"
  fi
  errors=$(awk -F'\t' '$2 == "error"' <<<"$list" | wc -l)
  want=0; [ "$errors" -gt 0 ] && want=1
  if [ $rc -ne $want ]; then
    echo "FAIL $file: check exited with $rc, expected $want ($errors errors)"
    failed=$((failed + 1))
  fi
done

if [ -n "${CORVALIN_UPDATE_GOLDEN:-}" ]; then
  { grep '^#' "$budget" 2>/dev/null; printf 'file\tseverity\tcode\tcount\tlines\n'; cat "$found"; } >"$out/budget.tsv"
  cp "$out/budget.tsv" "$budget"
  echo "wrote $budget"
fi
if ! diff -u <(grep -v -e '^#' -e '^file	' "$budget") "$found"; then
  echo "FAIL: the findings differ from $budget (- budget, + found)"
  failed=$((failed + 1))
fi
programs=$(ls "$corpus"/*.k | wc -l)
with=$(awk -F'\t' '$3 != "none"' "$found" | cut -f1 | sort -u | wc -l)
echo "$programs programs, $with with findings or faults, $failed failed"
[ "$failed" -eq 0 ]
