#!/usr/bin/env bash
# Runs a 32-bit Windows test program under wine32 in the prefix shared by the win32 target's
# tests (one prefix for the whole test run: the first test makes it, the others wait for it).
# Usage: wine32.sh WORKDIR PROGRAM.exe [ARGS...]   (runs in the current folder)
# Sourced, it only defines wine32_ready and wine32, for a script that runs many programs.
# Exits 77 (skipped) with the reason where wine32 cannot run: not installed, or a kernel that
# refuses 32-bit programs.
set -uo pipefail
wine32_loader=/usr/lib/wine/wine

# Points wine at the shared 32-bit prefix below WORKDIR, making it once; exits 77 where wine32
# cannot run here.
wine32_ready() {
  local work
  if [ ! -x "$wine32_loader" ]; then
    echo "wine32 is not installed (scripts/install-deps.sh wine32): skipped"; exit 77
  fi
  if ! "$wine32_loader" --version >/dev/null 2>&1; then
    echo "the 32-bit wine loader does not start (this kernel refuses 32-bit programs): skipped"; exit 77
  fi
  work=$(mkdir -p "$1" && cd "$1" && pwd) || exit 1
  export WINEPREFIX="$work/prefix" WINEARCH=win32 WINEDEBUG=-all HOME="$work/home"
  export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
  mkdir -p "$HOME"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      timeout 120 "$wine32_loader" wineboot --init >"$work/wineboot.log" 2>&1 ||
        { echo "wineboot failed (see $work/wineboot.log)" >&2; exit 1; }
    fi
  ) 9>"$work/prefix.lock" || exit 1
}

# The other tests share the server: it ends by itself when the last of them is done.
wine32() { timeout 540 "$wine32_loader" "$@"; }

[ "${BASH_SOURCE[0]}" = "$0" ] || return 0

wine32_ready "$1"
shift
wine32 "$@"
