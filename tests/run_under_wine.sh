#!/usr/bin/env bash
# Runs a 64-bit Windows test program under wine64 in a private prefix below WORKDIR.
# Usage: run_under_wine.sh WORKDIR PROGRAM.exe [ARGS...]
# Sourced, it only defines wine_prefix and wine_run, for a script that runs many programs
# under one wine server (starting one costs seconds) and stops it itself.
set -uo pipefail
wine=/usr/lib/wine/wine64

# Makes the prefix below WORKDIR once and points wine at it.
wine_prefix() {
  local work
  work=$(mkdir -p "$1" && cd "$1" && pwd) || return 1
  export WINEPREFIX="$work/prefix" WINEDEBUG=-all HOME="$work/home"
  export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
  mkdir -p "$HOME"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    timeout 120 "$wine" wineboot --init >"$work/wineboot.log" 2>&1 || { echo "wineboot failed" >&2; return 1; }
  fi
}

wine_run() { timeout 540 "$wine" "$@"; }

[ "${BASH_SOURCE[0]}" = "$0" ] || return 0

wine_prefix "$1" || exit 1
program=$2
shift 2
wine_run "$program" "$@"
rc=$?
wineserver -k 2>/dev/null
exit $rc
