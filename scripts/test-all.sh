#!/usr/bin/env bash
# Builds every target and runs all tests: native core tests, the sanitizer build, the i386
# library through its exports under qemu-i386, the 32-bit Windows programs under wine32 (where the
# kernel runs 32-bit programs), and the 64-bit ones under wine64. Ends with one line
# "N passed, N failed".
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" core i386 mingw wine tools ||
  { echo "could not install the build dependencies" >&2; exit 1; }
# The browser only serves the viewer page's tests, which are skipped where it cannot run.
"$top/scripts/install-deps.sh" browser || echo "no Chromium: the viewer page's browser tests will be skipped" >&2

targets=(${TARGETS:-native asan i386 win32 win64})
# wine32 runs the 32-bit Windows programs where the kernel allows it; without it their tests skip.
if [[ " ${targets[*]} " == *" win32 "* ]]; then
  "$top/scripts/install-deps.sh" wine32 msvc || echo "no wine32 or no clang/lld: the tests that need them will be skipped" >&2
fi
passed=0; failed=0; broken=()
for t in "${targets[@]}"; do
  echo "=== $t"
  if ! "$top/scripts/build.sh" "$t"; then
    broken+=("$t (build)"); failed=$((failed + 1)); continue
  fi
  log="$top/build/$t/ctest.log"
  (cd "$top/build/$t" && ctest --output-on-failure -j "$(nproc)" --timeout 600) 2>&1 | tee "$log" | tail -n 40
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$summary" ]; then
    if grep -q 'No tests were found' "$log"; then continue; fi
    broken+=("$t (ctest)"); failed=$((failed + 1)); continue
  fi
  n_failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")
  n_total=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$summary")
  passed=$((passed + n_total - n_failed)); failed=$((failed + n_failed))
  [ "$n_failed" -eq 0 ] || broken+=("$t")
done

[ ${#broken[@]} -eq 0 ] || echo "failing: ${broken[*]}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
