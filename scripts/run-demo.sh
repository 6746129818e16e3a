#!/usr/bin/env bash
# The main job: builds the library for i386 and the stand-in host, then loads the library
# through its exports under qemu-i386.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" core i386
"$top/scripts/build.sh" i386 >/dev/null
build="$top/build/i386"
qemu-i386 "$build/host/corvalin_host" --version "$build/libCorvalin.so"
