#!/usr/bin/env bash
# Installs the Debian packages the builds and tests need, only those missing.
# Usage: scripts/install-deps.sh [group...]
#   groups: core i386 mingw wine wine32 msvc tools browser (default: all)
# wine32 runs the 32-bit Windows programs; it needs the i386 package architecture, which is added
# where missing, and a kernel that runs 32-bit programs: where it refuses them, wine32 could not
# start, so it is left out with a message and the tests that need it skip.
set -euo pipefail

declare -A GROUP=(
  [core]="g++ cmake ninja-build googletest libgtest-dev libbenchmark-dev libstb-dev"
  [i386]="g++-multilib qemu-user"
  [mingw]="g++-mingw-w64-i686 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix llvm"
  [wine]="wine wine64 xvfb imagemagick xdotool"
  [wine32]="wine32:i386"
  [msvc]="clang lld"  # the guide host compiled by clang and linked by lld-link, the MSVC-style linker
  [tools]="libtiff-tools"
  [browser]="chromium python3"  # the viewer page's test drives headless Chromium
)

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(core i386 mingw wine wine32 msvc tools browser)

sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"

# A 32-bit program of three instructions that exits with 32: true where the kernel runs it.
kernel_runs_32bit() {
  local dir ok=1
  dir=$(mktemp -d) || return 1
  printf '.globl _start\n_start:\n  movl $1, %%eax\n  movl $32, %%ebx\n  int $0x80\n' >"$dir/t.S"
  if gcc -m32 -nostdlib -static -o "$dir/t" "$dir/t.S" 2>/dev/null; then
    "$dir/t" 2>/dev/null
    [ $? -eq 32 ] && ok=0
  fi
  rm -rf "$dir"
  return $ok
}

update_needed=0 added_i386=0
missing=()
for g in "${groups[@]}"; do
  if [ "$g" = wine32 ]; then
    if ! kernel_runs_32bit; then
      echo "this kernel does not run 32-bit programs (or gcc -m32 is missing): wine32 left out" >&2
      continue
    fi
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      echo "adding the i386 package architecture"
      $sudo_cmd dpkg --add-architecture i386
      update_needed=1 added_i386=1
    fi
  fi
  for p in ${GROUP[$g]}; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
done

[ ${#missing[@]} -eq 0 ] && [ $update_needed -eq 0 ] && exit 0
apt_install() {
  $sudo_cmd apt-get update -qq || return 1
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  $sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
if ! apt_install; then
  # An i386 architecture whose lists cannot be had would fail every later update: take it back.
  [ $added_i386 -eq 0 ] || $sudo_cmd dpkg --remove-architecture i386 || true
  exit 1
fi
