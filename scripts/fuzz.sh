#!/usr/bin/env bash
# Runs one fuzz target with libFuzzer for a while:
#   scripts/fuzz.sh TARGET [SECONDS]
# TARGET is one of fuzz_job fuzz_params fuzz_blocks fuzz_texts fuzz_zip fuzz_program
# fuzz_knitout fuzz_translations fuzz_inspect. New inputs go to build/fuzz/corpus/TARGET,
# findings (crash-*, leak-*, timeout-*, slow-unit-*, oom-*) to build/fuzz/artifacts/TARGET;
# copy the interesting ones into fuzz/corpus/TARGET. fuzz/dict/TARGET.dict is used when there.
# Extra libFuzzer flags can follow the seconds.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
targets="fuzz_job fuzz_params fuzz_blocks fuzz_texts fuzz_zip fuzz_program fuzz_knitout fuzz_translations fuzz_inspect"
target=${1:?usage: fuzz.sh TARGET [SECONDS] [LIBFUZZER FLAGS...] with TARGET one of: $targets}
seconds=${2:-60}
shift $(( $# >= 2 ? 2 : 1 ))
case " $targets " in *" $target "*) ;; *) echo "unknown target $target; one of: $targets" >&2; exit 2 ;; esac
dir="$top/build/fuzz"
if [ ! -f "$dir/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -G Ninja -DCORVALIN_FUZZ=ON -DCORVALIN_SANITIZE=ON \
    -DCORVALIN_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$dir" --target "$target" -j "${JOBS:-2}"
mkdir -p "$dir/corpus/$target" "$dir/artifacts/$target"

# Inputs are short: the targets turn a few bytes into long jobs and large files themselves.
# The file set and the parameter set carry whole files, so theirs are longer. No single
# allocation may pass 512 MiB: a small input that asks for more is a finding.
max_len=4096
case "$target" in
  fuzz_inspect) max_len=65536 ;;
  fuzz_job|fuzz_params|fuzz_program|fuzz_knitout|fuzz_zip) max_len=16384 ;;
esac
# A job of 65,535 rows takes about 20 seconds under the sanitizers and the fuzzer's counters.
timeout=30
case "$target" in fuzz_job|fuzz_params|fuzz_blocks) timeout=90 ;; esac
flags=(-max_total_time="$seconds" -max_len="$max_len" -timeout="$timeout" -report_slow_units="$timeout"
       -rss_limit_mb=2560 -malloc_limit_mb=512
       -artifact_prefix="$dir/artifacts/$target/" -print_final_stats=1)
if [ -f "$top/fuzz/dict/$target.dict" ]; then flags+=(-dict="$top/fuzz/dict/$target.dict"); fi
# libFuzzer writes its findings into the current folder unless told otherwise.
cd "$dir/artifacts/$target"
exec "$dir/fuzz/$target" "${flags[@]}" "$@" "$dir/corpus/$target" "$top/fuzz/corpus/$target"
