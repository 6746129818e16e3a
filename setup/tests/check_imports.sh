#!/usr/bin/env bash
# Checks that the given Windows programs import only DLLs that every Windows installation has,
# so that they start on a bare machine without any compiler runtime beside them.
set -euo pipefail
objdump=$1; shift
allowed='^(kernel32|user32|gdi32|shell32|ole32|oleaut32|comctl32|advapi32|msvcrt|comdlg32|shlwapi)\.dll$'
status=0
for exe in "$@"; do
  dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
  [ -n "$dlls" ] || { echo "$exe: no import table found"; status=1; continue; }
  while read -r dll; do
    if [[ ! $dll =~ $allowed ]]; then
      echo "$exe imports $dll, which is not a system DLL"
      status=1
    fi
  done <<<"$dlls"
  echo "$(basename "$exe"): $(tr '\n' ' ' <<<"$dlls")"
done
exit $status
