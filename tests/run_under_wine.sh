#!/usr/bin/env bash
# Runs a 64-bit Windows test program under wine64 in a private prefix below WORKDIR.
# Usage: run_under_wine.sh WORKDIR PROGRAM.exe [ARGS...]
set -uo pipefail
work=$(mkdir -p "$1" && cd "$1" && pwd) program=$2
shift 2

export WINEPREFIX="$work/prefix" WINEDEBUG=-all HOME="$work/home"
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
mkdir -p "$HOME"
wine=/usr/lib/wine/wine64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  timeout 120 "$wine" wineboot --init >"$work/wineboot.log" 2>&1 || { echo "wineboot failed" >&2; exit 1; }
fi
timeout 540 "$wine" "$program" "$@"
rc=$?
wineserver -k 2>/dev/null
exit $rc
