#!/usr/bin/env bash
# The largest job that writes: 65,535 rows over 982 needles (the image files' limit), run by
# the i386 host under qemu-i386, once without and once with the picture; the time and the peak
# memory of each run are printed. Not a test: it takes minutes.
# Each run must reach its end. With one carrier stroke a row, a program past about 32,766 rows
# passes the library's 16-bit limits of the simulation and of the carrier entries: the library
# tells each limit once and the host then exits 3, naming them, since the set lacks what was not
# taken. Such a run counts as expected when those limits are its only reasons; any other reason
# (a file missing or unchanged, another message) or exit status fails.
# Usage: scripts/run-big.sh [ROWS [WIDTH]]   (defaults 65535 982; output under out/big/)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
rows=${1:-65535}
width=${2:-982}
"$top/scripts/install-deps.sh" core i386
BUILD_TARGETS="Corvalin corvalin_host" "$top/scripts/build.sh" i386 >/dev/null
build="$top/build/i386"
out="$top/out/big"
mkdir -p "$out"
cd "$top"
program="$out/big-$rows-$width.kpf"
"$top/scripts/gen-program.sh" "$rows" "$width" --params --name BIG >"$program"
echo "program: $program ($(wc -c <"$program") bytes, $rows rows over $width needles)"

status=0
for mode in no-picture picture; do
  args=(--no-picture)
  [ "$mode" = picture ] && args=(--picture "$out/BIG.png")
  rm -f "$out"/BIG.* "$out/time-$mode.txt"
  set +e
  /usr/bin/time -v -o "$out/time-$mode.txt" qemu-i386 "$build/host/corvalin_host" run "$program" \
    --library "$build/libCorvalin.so" --params "$top/samples/params" --output "$out/BIG.IDX" --quiet "${args[@]}" \
    >"$out/log-$mode.txt" 2>&1
  rc=$?
  set -e
  seconds=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$out/time-$mode.txt")
  user=$(sed -n 's/.*User time (seconds): //p' "$out/time-$mode.txt")
  system=$(sed -n 's/.*System time (seconds): //p' "$out/time-$mode.txt")
  peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$out/time-$mode.txt")
  echo "$mode: exit $rc, wall $seconds, user $user s, system $system s, peak $((peak / 1024)) MiB"
  grep -E '^(picture|program|machine files)' "$out/log-$mode.txt" | sed 's/^/  /'
  # The reasons the host gives under its error line; only the four limits may be among them.
  others=$(awk '/^error: the machine files/ { inside = 1; next } inside && /^  / { print; next } { inside = 0 }' \
    "$out/log-$mode.txt" | grep -v -E \
    '^  the library reported: (Simulation full|Row numbers used up|Carrier entries used up|Carrier-bar zone too high)' || true)
  if [ $rc -eq 3 ] && [ -z "$others" ]; then
    echo "  the library's 16-bit limits were reached and told; nothing else was wrong"
  elif [ $rc -ne 0 ]; then
    sed 's/^/  | /' "$out/log-$mode.txt" | tail -20
    status=1
  fi
done
exit $status
