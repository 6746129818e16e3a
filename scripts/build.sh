#!/usr/bin/env bash
# Configures and builds one target in build/<target>.
# Targets: native (x86-64 core and tests), asan (the same with sanitizers), bench (x86-64
# benchmarks, optimised), i386 (shared library, tests under qemu-i386), win32 (Corvalin.dll
# and Setup.exe, i686), win64 (x86-64 Windows programs run under wine64 by the tests). The
# Windows builds strip the shipped binaries and keep their debug information in NAME.debug.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: build.sh native|bench|asan|i386|win32|win64}
shift || true
jobs=${JOBS:-$(nproc)}

case "$target" in
  native) args=() ;;
  asan)   args=(-DCORVALIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
  bench)  args=(-DCORVALIN_BENCH=ON -DCORVALIN_TESTS=OFF -DCMAKE_BUILD_TYPE=Release) ;;
  i386)   args=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-i386-linux.cmake") ;;
  win32)  args=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release) ;;
  win64)  args=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release) ;;
  *) echo "unknown target: $target" >&2; exit 2 ;;
esac

dir="$top/build/$target"
mkdir -p "$top/build"
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$dir" -G Ninja "${args[@]}" "$@" >"$top/build/$target.configure.log" 2>&1 \
    || { cat "$top/build/$target.configure.log" >&2; rm -rf "$dir"; exit 1; }
fi
# BUILD_TARGETS limits the build to those targets (the demo needs no tests).
cmake --build "$dir" -j "$jobs" ${BUILD_TARGETS:+--target $BUILD_TARGETS}
