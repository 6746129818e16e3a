#!/usr/bin/env bash
# Runs one fuzz target with libFuzzer for a while:
#   scripts/fuzz.sh fuzz_job|fuzz_texts|fuzz_zip [SECONDS]
# New inputs go to build/fuzz/corpus/TARGET, findings (crash-*, leak-*, timeout-*, slow-unit-*)
# to build/fuzz/artifacts/TARGET; copy the interesting ones into fuzz/corpus/TARGET.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: fuzz.sh fuzz_job|fuzz_texts|fuzz_zip [SECONDS]}
seconds=${2:-60}
dir="$top/build/fuzz"
if [ ! -f "$dir/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -G Ninja -DCORVALIN_FUZZ=ON -DCORVALIN_SANITIZE=ON \
    -DCORVALIN_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$dir" --target "$target" -j "${JOBS:-2}"
mkdir -p "$dir/corpus/$target" "$dir/artifacts/$target"
# libFuzzer writes its findings into the current folder unless told otherwise.
cd "$dir/artifacts/$target"
"$dir/fuzz/$target" -max_total_time="$seconds" -max_len=4096 \
  -artifact_prefix="$dir/artifacts/$target/" "$dir/corpus/$target" "$top/fuzz/corpus/$target"
