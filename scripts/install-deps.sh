#!/usr/bin/env bash
# Installs the Debian packages the builds and tests need, only those missing.
# Usage: scripts/install-deps.sh [group...]   groups: core i386 mingw wine tools browser (default: all)
set -euo pipefail

declare -A GROUP=(
  [core]="g++ cmake ninja-build googletest libgtest-dev libbenchmark-dev libstb-dev"
  [i386]="g++-multilib qemu-user"
  [mingw]="g++-mingw-w64-i686 g++-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix"
  [wine]="wine wine64 xvfb imagemagick xdotool"
  [tools]="libtiff-tools"
  [browser]="chromium python3"  # the viewer page's test drives headless Chromium
)

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(core i386 mingw wine tools browser)

missing=()
for g in "${groups[@]}"; do
  for p in ${GROUP[$g]}; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
done

[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
$sudo_cmd apt-get update -qq
$sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
