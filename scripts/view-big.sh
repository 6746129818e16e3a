#!/usr/bin/env bash
# The viewer page of a large program in headless Chromium: 60,000 rows over 600 needles by
# default. The i386 host writes the page under qemu-i386 (its time and peak memory are
# printed), then tests/host/viewer_browser.py opens it, checks hover, zoom and the jacquard
# view, scrolls 30 screens timing each, zooms out to the whole program, and prints the time to
# the first whole draw. Not part of the test run: the job alone takes minutes under qemu.
# Usage: scripts/view-big.sh [ROWS [WIDTH]]   (output under out/view-big/)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
rows=${1:-60000}
width=${2:-600}
"$top/scripts/install-deps.sh" core i386 browser
BUILD_TARGETS="Corvalin corvalin_host" "$top/scripts/build.sh" i386 >/dev/null
build="$top/build/i386"
out="$top/out/view-big"
mkdir -p "$out"
cd "$top"
program="$out/big-$rows-$width.kpf"
"$top/scripts/gen-program.sh" "$rows" "$width" --name BIG >"$program"
echo "program: $program ($rows rows over $width needles)"

rm -f "$out/view.html" "$out/time.txt"
# The simulation ends at 65,535 display rows: past them the library says so and the run ends
# with exit 3; the page shows those rows and lists the library's messages.
set +e
/usr/bin/time -v -o "$out/time.txt" qemu-i386 "$build/host/corvalin_host" run "$program" \
  --library "$build/libCorvalin.so" --output "$out/BIG.IDX" --no-picture --html "$out/view.html" --quiet \
  >"$out/log.txt" 2>&1
rc=$?
set -e
if [ $rc -ne 0 ] && [ $rc -ne 3 ] || [ ! -f "$out/view.html" ]; then
  tail -20 "$out/log.txt"
  exit 1
fi
echo "host: exit $rc"
seconds=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$out/time.txt")
peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$out/time.txt")
echo "host: wall $seconds, peak $((peak / 1024)) MiB"
grep -E '^(program|viewer page)' "$out/log.txt" | sed 's/^/  /'
echo "page: $(wc -c <"$out/view.html") bytes"
display_rows=$(sed -n 's/.* rows sent, \([0-9]*\) display rows.*/\1/p' "$out/log.txt")
python3 "$top/tests/host/viewer_browser.py" "$out/view.html" "$out/shots" --display-rows "$display_rows" --scroll 30
