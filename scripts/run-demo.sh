#!/usr/bin/env bash
# The main job: builds the library for i386 and the stand-in host, then runs the host under
# qemu-i386 on the default sample program. It loads the library through its exports, drives
# the job, and writes the machine files and a picture of the simulation under out/demo/.
# Usage: scripts/run-demo.sh [PROGRAM.kpf]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" core i386
"$top/scripts/build.sh" i386 >/dev/null
build="$top/build/i386"
program=${1:-samples/programs/rib.kpf}
name=$(basename "$program" .kpf | tr '[:lower:]' '[:upper:]')
cd "$top"
qemu-i386 "$build/host/corvalin_host" --version "$build/libCorvalin.so"
qemu-i386 "$build/host/corvalin_host" run "$program" --library "$build/libCorvalin.so" \
  --output "out/demo/$name.IDX" --picture "out/demo/$name.png"
if [ -f "out/demo/$name.IDX" ]; then
  qemu-i386 "$build/host/corvalin_host" inspect "out/demo/$name.IDX" --pictures out/demo/inspect
fi
