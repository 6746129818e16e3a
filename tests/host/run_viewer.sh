#!/usr/bin/env bash
# Writes the viewer page of one program and checks it in headless Chromium
# (tests/host/viewer_browser.py): the first whole draw fitted to the needles in use, hover texts
# against the host's own row listing and the program's lines, a click on a cell and on a line,
# the legend, the findings against `check --list`, zoom, the jacquard view. Screenshots stay in
# OUTDIR.
# Usage: run_viewer.sh EMULATOR HOST LIBRARY PROGRAM OUTDIR [viewer_browser.py options]
# Exit 77 (skipped) where Chromium or Python cannot run.
set -uo pipefail
emu=$1 host=$2 lib=$3 program=$4 out=$5
shift 5
here=$(cd "$(dirname "$0")" && pwd)
run() { if [ -n "$emu" ]; then "$emu" "$@"; else "$@"; fi; }
libarg=()
[ -n "$lib" ] && libarg=(--library "$lib")

command -v python3 >/dev/null || { echo "skipped: no python3"; exit 77; }
command -v chromium >/dev/null || command -v chromium-browser >/dev/null ||
  { echo "skipped: no chromium (scripts/install-deps.sh browser)"; exit 77; }

rm -rf "$out" && mkdir -p "$out"
log=$(run "$host" run "$program" "${libarg[@]}" --params "$here/../../samples/params" --output "$out/VIEW.IDX" \
  --no-picture --rows "$out/rows.txt" \
  --html "$out/view.html" --quiet 2>&1)
rc=$?
echo "$log"
[ $rc -eq 0 ] || { echo "FAIL: the host exited with $rc" >&2; exit 1; }
rows=$(echo "$log" | sed -n 's/.* rows sent, \([0-9]*\) display rows.*/\1/p')
echo "$log" | grep -q "^viewer page: $out/view.html" || { echo "FAIL: the host did not name the page" >&2; exit 1; }
# What `check` finds in the program alone is what the page lists (exit 1: errors found).
run "$host" check "$program" "${libarg[@]}" --list >"$out/check.tsv" 2>/dev/null
[ $? -le 1 ] || { echo "FAIL: check could not run" >&2; exit 1; }
exec python3 "$here/viewer_browser.py" "$out/view.html" "$out/shots" --rows-file "$out/rows.txt" \
  --display-rows "$rows" --check-list "$out/check.tsv" "$@"
