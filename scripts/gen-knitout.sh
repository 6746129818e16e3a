#!/usr/bin/env bash
# Writes a knitout program to standard output: PASSES passes of one carrier over WIDTH needles,
# jersey with a tuck every seventh needle, the inserting hook let go after the first pass.
# Usage: scripts/gen-knitout.sh PASSES WIDTH
set -euo pipefail
passes=${1:?usage: gen-knitout.sh PASSES WIDTH}
width=${2:?usage: gen-knitout.sh PASSES WIDTH}
awk -v passes="$passes" -v width="$width" 'BEGIN {
  print ";!knitout-2"; print ";;Machine: BREMWALDE VK1"; print ";;Carriers: 1"; print ";;Position: Keep"
  print "x-stitch-number 11"; print "x-speed-number 600"; print "x-roller-advance 10"; print "inhook 1"
  for (p = 0; p < passes; p++) {
    right = p % 2 == 0
    for (k = 0; k < width; k++) {
      n = right ? k : width - 1 - k
      printf "%s %s f%d 1\n", ((n + p) % 7 == 0 ? "tuck" : "knit"), (right ? "+" : "-"), n
    }
    if (p == 0) print "releasehook 1"
  }
  print "outhook 1"
}'
