#!/usr/bin/env bash
# Writes the host of docs/host-guide.md as one C file: the ```c blocks of its section
# "A minimal host", in the order printed. The tests build and run what the guide prints.
# Usage: extract_guide_host.sh host-guide.md OUT.c
set -euo pipefail
guide=$1 out=$2
awk '
  /^## / { inside = ($0 == "## A minimal host") }
  inside && /^```c$/ { code = 1; blocks++; next }
  code && /^```$/ { code = 0; print ""; next }
  code { print }
  END { if (blocks == 0) { print "no C blocks in the section \"A minimal host\"" > "/dev/stderr"; exit 1 } }
' "$guide" >"$out.tmp"
mv "$out.tmp" "$out"
