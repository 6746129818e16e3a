#!/usr/bin/env bash
# A host whose address space runs out in the middle of a job (ulimit -v), at a series of limits
# so that memory is refused in the rows, at the job end and while the picture is drawn: every
# run ends with exit 0 (it fitted) or 3, and a run that exits 3 names the machine files that
# were not written; the library tells every set it did not write. Never exit 1, as for unusable
# input.
# Usage: run_out_of_memory.sh HOST OUTDIR   (a host with the core linked in, no sanitizer)
set -uo pipefail
host=$1 out=$2
top=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$out" && mkdir -p "$out"
"$top/scripts/gen-program.sh" 20000 900 --name MEM >"$out/mem.kpf"
refused=0
for limit in 200000 240000 270000 300000 330000 360000 390000; do
  rm -f "$out"/MEM.*
  (ulimit -v $limit; exec "$host" run "$out/mem.kpf" --output "$out/MEM.IDX" --quiet) >"$out/log-$limit.txt" 2>&1
  rc=$?
  case $rc in
    0) echo "limit $limit KiB: the job fitted" ;;
    3)
      grep -q "^error: the machine files at $out/MEM.IDX were not written whole" "$out/log-$limit.txt" ||
        fail "limit $limit: exit 3 without the machine files line: $(tail -5 "$out/log-$limit.txt")"
      grep -qE "^  $out/MEM\.IDX: (missing|not written by this job)" "$out/log-$limit.txt" ||
        fail "limit $limit: the index file is not named: $(tail -15 "$out/log-$limit.txt")"
      [ ! -e "$out/MEM.IDX" ] || fail "limit $limit: exit 3, but a set was written"
      # A job that was ended hears from the library that its set was not written.
      grep -q "the job was not ended" "$out/log-$limit.txt" || grep -q "^message: Disk error" "$out/log-$limit.txt" ||
        fail "limit $limit: the library did not say that the set was not written: $(head -5 "$out/log-$limit.txt")"
      refused=$((refused + 1))
      echo "limit $limit KiB: exit 3, $(grep -m1 -E '^error: out of memory|Out of memory' "$out/log-$limit.txt")"
      ;;
    *) fail "limit $limit: exit $rc: $(tail -5 "$out/log-$limit.txt")" ;;
  esac
done
[ $refused -gt 0 ] || fail "no limit was small enough to run out of memory"
echo PASS
