#!/usr/bin/env bash
# The main job: builds the library for i386 and the stand-in host, then runs the host under
# qemu-i386 on the default sample program. It loads the library through its exports, drives
# the job, and writes the machine files and a picture of the simulation under out/demo/; then
# it reads the written file set back and draws its image planes under out/demo/inspect/.
# Usage: scripts/run-demo.sh [PROGRAM.kpf]   (a path from the folder you call it in; the
# program's own "#! args = ..." line is passed to the host, as far as it chooses how the job is
# shown: --lang, --jacquard, --scale, --rows-from, --rows-to, --full-size, --knitout. The
# machine parameter set it names is looked for in samples/params.)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -gt 0 ]; then
  [ -f "$1" ] || { echo "run-demo.sh: no program file $1 (from $(pwd))" >&2; exit 1; }
  program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
else
  program=$top/samples/programs/rib.kpf
fi
"$top/scripts/install-deps.sh" core i386
echo "building the i386 library and the host (build/i386) ..."
BUILD_TARGETS="Corvalin corvalin_host" "$top/scripts/build.sh" i386 >/dev/null
build="$top/build/i386"
name=$(basename "$program" .kpf | tr '[:lower:]' '[:upper:]')
read -r -a given <<<"$(sed -n 's/^#! args = //p' "$program")"
args=()
for ((i = 0; i < ${#given[@]}; ++i)); do
  case "${given[i]}" in
    --lang|--jacquard|--scale|--rows-from|--rows-to) args+=("${given[i]}" "${given[i + 1]:-}"); i=$((i + 1)) ;;
    --full-size|--knitout) args+=("${given[i]}") ;;
    # A program may come from anyone: it names no file on the command line.
    *) echo "run-demo.sh: ${given[i]} in the program's '#! args' line is left out" >&2 ;;
  esac
done
out=out/demo
cd "$top"
qemu-i386 "$build/host/corvalin_host" --version "$build/libCorvalin.so"
qemu-i386 "$build/host/corvalin_host" run "$program" --library "$build/libCorvalin.so" \
  --params "$top/samples/params" --output "$out/$name.IDX" --picture "$out/$name.png" --rows "$out/$name-rows.txt" ${args[@]+"${args[@]}"}
if [ -f "$out/$name.IDX" ]; then
  qemu-i386 "$build/host/corvalin_host" inspect "$out/$name.IDX" --pictures "$out/inspect" >"$out/$name-inspect.txt"
  echo
  echo "written under $top/$out:"
  echo "  picture of the simulation:  $out/$name.png"
  echo "  its display rows as text:   $out/$name-rows.txt"
  echo "  machine files:              $(ls "$out/$name".IDX "$out/$name".D?? | tr '\n' ' ')"
  echo "  file set read back:         $out/$name-inspect.txt, pictures $(ls "$out/inspect/$name"-*.png | tr '\n' ' ')"
fi
