#!/usr/bin/env bash
# The shipped Windows binaries carry no debug sections and no symbol table; each names its
# separate debug file (BINARY.debug beside it, holding the debug sections) through a debug link.
# Usage: check_no_debug_sections.sh OBJDUMP BINARY...
set -euo pipefail
objdump=$1; shift
status=0
for binary in "$@"; do
  name=$(basename "$binary")
  sections=$("$objdump" -h "$binary" | awk '$1 ~ /^[0-9]+$/ {print $2}')
  [ -n "$sections" ] || { echo "$name: no section table found"; status=1; continue; }
  debug=$(grep -E '^\.(z)?debug' <<<"$sections" || true)
  if [ -n "$debug" ]; then
    echo "$name ships debug sections: $(tr '\n' ' ' <<<"$debug")"
    status=1
  fi
  if ! "$objdump" -t "$binary" | grep -qx 'no symbols'; then
    echo "$name ships a symbol table"
    status=1
  fi
  if ! grep -qx '.gnu_debuglink' <<<"$sections"; then
    echo "$name has no debug link"
    status=1
  fi
  if ! "$objdump" -h "$binary.debug" 2>/dev/null | grep -q ' \.debug_info '; then
    echo "$name: $name.debug holds no debug information"
    status=1
  fi
  echo "$name: $(stat -c %s "$binary") bytes, $(wc -l <<<"$sections") sections," \
       "debug file $(stat -c %s "$binary.debug" 2>/dev/null || echo 0) bytes"
done
exit $status
