#!/usr/bin/env bash
# Builds the win32 target and puts together the folder that ships (default out/ship):
#   bin/Corvalin.dll                   the library
#   lib/Corvalin.def, lib/libCorvalin.dll.a, lib/Corvalin.lib
#                                      its exports and the import libraries for mingw and
#                                      MSVC-style linkers
#   include/corvalin.h, docs/          the header, the host guide, the message list and the
#                                      file formats they refer to
#   setup/Setup.exe, setup/Pkunzip.Exe the installer and its unzip tool
# Usage: scripts/ship.sh [FOLDER]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
folder=$(mkdir -p "${1:-$top/out/ship}" && cd "${1:-$top/out/ship}" && pwd)
"$top/scripts/install-deps.sh" core mingw
BUILD_TARGETS="Corvalin Setup Pkunzip" "$top/scripts/build.sh" win32
cmake --install "$top/build/win32" --prefix "$folder"
echo "shipped into $folder:"
(cd "$folder" && find . -type f | sed 's|^\./|  |' | sort)
