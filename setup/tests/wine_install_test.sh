#!/usr/bin/env bash
# End-to-end test of Setup under wine on a private X server: a fresh wine prefix, Setup started
# from a folder whose name holds blanks and "&^()", languages picked by clicking rows, and the
# installed files, shortcuts and settings file checked; then installations from a missing archive
# and from one that lacks a file, which must end "incomplete". Screenshots land in
# WORKDIR/screenshots.
# Usage: wine_install_test.sh Setup.exe Pkunzip.Exe setup_driver.exe WORKDIR [wine64|wine32 [DLL]]
# wine64 (the default) runs the x86-64 programs; wine32 the i686 ones in a 32-bit prefix, and
# exits 77 (skipped) where wine32 cannot run. With DLL the archive carries that library as
# Corvalin.Dll, and the installed copy must be the same bytes.
set -euo pipefail
setup_exe=$(realpath "$1"); pkunzip=$(realpath "$2"); driver=$(realpath "$3"); work=$4
loader=${5:-wine64}
dll=${6:+$(realpath "$6")}
here=$(cd "$(dirname "$0")" && pwd)
case "$loader" in
  wine64) wine=/usr/lib/wine/wine64 ;;
  wine32)
    wine=/usr/lib/wine/wine
    [ -x "$wine" ] || { echo "wine32 is not installed (scripts/install-deps.sh wine32): skipped"; exit 77; }
    "$wine" --version >/dev/null 2>&1 ||
      { echo "the 32-bit wine loader does not start (this kernel refuses 32-bit programs): skipped"; exit 77; }
    export WINEARCH=win32 ;;
  *) echo "unknown loader $loader" >&2; exit 2 ;;
esac

rm -rf "$work"
mkdir -p "$work/home" "$work/screenshots"
work=$(realpath "$work")
export WINEPREFIX="$work/prefix" WINEDEBUG=-all HOME="$work/home"
# No menu entries in the real home, no downloads of add-ons on the first start.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
shots="$work/screenshots"

xvfb_pid=""; setup_pid=""
cleanup() {
  set +e
  [ -n "$setup_pid" ] && kill "$setup_pid" 2>/dev/null
  wineserver -k 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# A display nobody uses: no socket and no lock file.
for n in $(seq 91 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=$n; break; fi
done
[ -n "${display:-}" ] || fail "no free X display"
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
[ -e "/tmp/.X11-unix/X$display" ] || fail "Xvfb did not start"

echo "creating the wine prefix"
timeout 120 "$wine" wineboot --init >"$work/wineboot.log" 2>&1 || fail "wineboot failed"
c="$WINEPREFIX/drive_c"
[ -d "$c/windows/system32" ] || fail "prefix has no system folder"

# Resolves a Windows path below C:\ the way Windows does, ignoring letter case.
resolve() {
  local path=$c part next
  IFS='\' read -r -a parts <<<"${1#C:\\}"
  for part in "${parts[@]}"; do
    next=$(find "$path" -mindepth 1 -maxdepth 1 -iname "$part" -print -quit 2>/dev/null)
    [ -n "$next" ] || { echo "$path/$part"; return 1; }
    path=$next
  done
  echo "$path"
}
exists() { resolve "$1" >/dev/null; }

# Setup, the unzip tool and the archive in a folder the command interpreter would misread.
# If "&" split a command, the rest would start canary.bat from the current folder C:\.
folder_name='Setup & canary (x) ^1'
media="$c/$folder_name"
mkdir -p "$media"
cp "$setup_exe" "$media/Setup.exe"
cp "$pkunzip" "$media/Pkunzip.Exe"
printf 'echo injected > C:\\INJECTED.txt\r\n' >"$c/canary.bat"
archive_dll=(); [ -n "$dll" ] && archive_dll=(--dll "$dll")
python3 "$here/make_test_archive.py" "${archive_dll[@]}" "$media/Vk900.Zip" "$work/expected"
[ -z "$dll" ] || cmp -s "$dll" "$work/expected/Corvalin.Dll" || fail "the archive does not carry $dll"

desktop=$(find "$c/users" -mindepth 2 -maxdepth 2 -name Desktop -print -quit)
[ -n "$desktop" ] || fail "no desktop folder in the prefix"

drive() { "$wine" "$driver" "$@" | tr -d '\r'; }

start_setup() {
  "$wine" "C:\\$folder_name\\Setup.exe" >"$work/setup.log" 2>&1 &
  setup_pid=$!
  geometry=$(drive wait-main) || fail "the main window did not appear"
}

expect_checked() {
  local got; got=$(drive checked)
  [ "$got" = "$1" ] || fail "language $1 should be checked, found $got ($2)"
}

# Presses "Install", answers the error boxes and compares all messages with the expected ones:
# finish_install SCREENSHOT|"" MESSAGE... (the last one is the final message).
finish_install() {
  local shot=$1; shift
  drive install >/dev/null
  local have; have=$(drive messages) || fail "message boxes missing after: $have"
  [ -n "$shot" ] && import -window root "$shots/$shot"
  drive press-ok
  local want; want=$(printf '%s\n' "$@")
  [ "$have" = "$want" ] || fail "messages differ:$(diff <(echo "$want") <(echo "$have"))"
  drive wait-gone || fail "Setup did not end"
  for _ in $(seq 100); do kill -0 "$setup_pid" 2>/dev/null || break; sleep 0.1; done
  setup_pid=""
}

# Lines of an initialisation file without CRs and blank lines, for comparison.
settings_lines() { tr -d '\r' <"$(resolve 'C:\Tavin\Vk900\Vk900.Ini')" | sed '/^$/d'; }
expect_settings() {
  local want; want=$(printf '%s\n' "$@")
  local got; got=$(settings_lines)
  [ "$got" = "$want" ] || fail "settings file differs:$(diff <(echo "$want") <(echo "$got"))"
}

expect_unpacked() {
  local name target
  for name in Vk900.Exe Kastorim.Exe Wortab.Txt Brem.Pal Memshare.Dll; do
    target=$(resolve "C:\\TAVIN\\Vk900\\$name") || fail "$name not unpacked"
    cmp -s "$target" "$work/expected/$name" || fail "$name differs from the archive"
  done
  cmp -s "$(resolve 'C:\TAVIN\Vk900\Temp\Tausch.D14')" "$work/expected/Tausch.D14" ||
    fail "Tausch.D14 not unpacked into Temp"
  cmp -s "$(resolve 'C:\windows\system32\Corvalin.Dll')" "$work/expected/Corvalin.Dll" ||
    fail "Corvalin.Dll not unpacked into the system folder"
}

expect_link() {
  [ -f "$1" ] || fail "shortcut $1 missing"
  python3 - "$1" <<'PY' || fail "shortcut $1 is not a link to Vk900.Exe described VK900"
import sys
data = open(sys.argv[1], 'rb').read()
assert data[:4] == b'\x4c\x00\x00\x00', 'no shell link header'
def has(text):
    return text.encode('ascii') in data or text.encode('utf-16-le') in data
assert has('Vk900.Exe') or has('VK900.EXE') or has('vk900.exe'), 'target missing'
assert has('VK900'), 'description missing'
PY
}

# ---- run 1: a fresh machine with stale files from an older version -------------------------
mkdir -p "$c/Tavin/Vk900"
for stale in Brem.Sym Sim.Sym Corvalin.Dll; do echo old >"$c/Tavin/Vk900/$stale"; done
start_setup
read -r x y w h <<<"$geometry"
echo "main window at $x,$y size ${w}x${h}"
# 223 x 313 shrunk by the sizing rule: Cancel's right edge 209, Install's left 8, plus 10.
[ "$w" -eq 227 ] || fail "main window is $w wide, not 227"
[ "$h" -lt 313 ] && [ "$h" -gt 277 ] || fail "main window height $h not fitted to its buttons"
[ $((2 * x + w - 1024)) -ge -1 ] && [ $((2 * x + w - 1024)) -le 1 ] &&
  [ $((2 * y + h - 768)) -ge -1 ] && [ $((2 * y + h - 768)) -le 1 ] ||
  fail "main window not centred: $x,$y ${w}x${h}"
import -window root "$shots/setup_windows.png"
import -window root -crop "${w}x${h}+${x}+${y}" "$shots/setup_main_window.png"
expect_checked 2 "no settings file selects English"
read -r bw bh state <<<"$(drive background)"
[ "$state" = maximized ] || fail "background window is $state"
# Without a window manager no frame is drawn, but the client area still spans the screen.
[ "$bw" -ge 1000 ] && [ "$bh" -ge 700 ] || fail "background client area only ${bw}x${bh}"
drive click-row 4 panel; expect_checked 4 "click on the panel of row 4"
drive click-row 5 radio; expect_checked 5 "click on the radio button of row 5"
drive click-row 3 flag;  expect_checked 3 "click on the flag of row 3"
finish_install setup_message.png "Installation finished"

expect_unpacked
! exists 'C:\TAVIN\Vk900\Brem.Sym' || fail "Brem.Sym not deleted"
! exists 'C:\TAVIN\Vk900\Sim.Sym' || fail "Sim.Sym not deleted"
[ ! -e "$c/INJECTED.txt" ] || fail "the folder name ran a command"
expect_link "$desktop/Vk900.Lnk"
expect_settings '[System]' 'Tavin=Fadolin' 'Language=French' '[Files]' 'TavinTemp=C:\TAVIN\TEMP\'
echo "run 1 passed: fresh install, French"

# ---- run 2: an older installation with its own settings and desktop folders --------------
rm -f "$desktop/Vk900.Lnk" "$(resolve 'C:\TAVIN\Vk900\Vk900.Exe')"
mkdir -p "$desktop/TR4400" "$desktop/Tavin" "$c/Tavin/ma-typ/BREM"
touch "$desktop/TR4400/Garnwerker.Pif" "$desktop/Tavin/Tavin.Pif" "$c/Tavin/ma-typ/BREM/Vk948.d10"
printf '[System]\r\nLanguage=english\r\nTavin=Elsewhere\r\n[Files]\r\nSymbolSim=1\r\nExportMaTyp=2\r\n' \
  >"$(resolve 'C:\Tavin\Vk900\Vk900.Ini')"
start_setup
expect_checked 2 "\"english\" in lower case selects English"
drive click-row 5 flag; expect_checked 5 "click on the flag of row 5"
import -window root -crop "${w}x${h}+${x}+${y}" "$shots/setup_main_window_spanish.png"
finish_install "" "Installation finished"

expect_unpacked
expect_link "$desktop/TR4400/Vk900.Lnk"
expect_link "$desktop/Tavin/Vk900.Lnk"
[ ! -e "$desktop/Vk900.Lnk" ] || fail "a shortcut was made on the desktop beside the two folders"
expect_settings '[System]' 'Language=Spanish' 'Tavin=Elsewhere' '[Files]' 'TavinTemp=C:\TAVIN\TEMP\' \
  '[Export]' 'MaTyp=C:\tavin\ma-typ\BREM\Vk948.d10'
echo "run 2 passed: update beside older installations, Spanish"

# ---- run 3: "Cancel" installs nothing -------------------------------------------------------
before=$(settings_lines)
rm -f "$(resolve 'C:\TAVIN\Vk900\Vk900.Exe')"
printf '[System]\r\nLanguage=Gaelic\r\n' >"$(resolve 'C:\Tavin\Vk900\Vk900.Ini')"
start_setup
expect_checked 1 "an unknown language selects German"
drive cancel >/dev/null
drive wait-gone || fail "Setup did not end after Cancel"
for _ in $(seq 100); do kill -0 "$setup_pid" 2>/dev/null || break; sleep 0.1; done
setup_pid=""
! exists 'C:\TAVIN\Vk900\Vk900.Exe' || fail "Cancel unpacked files"
expect_settings '[System]' 'Language=Gaelic'
echo "run 3 passed: Cancel"

# Runs 4 and 5 start from a machine without the program, its settings and older installations.
installed_files() {
  local name
  for name in 'C:\TAVIN\Vk900\'{Vk900.Exe,Kastorim.Exe,Wortab.Txt,Brem.Pal,Memshare.Dll} \
              'C:\TAVIN\Vk900\Temp\Tausch.D14' 'C:\windows\system32\Corvalin.Dll'; do
    echo "$name"
  done
}
clean_machine() {
  local name
  while read -r name; do
    if exists "$name"; then rm -rf "$(resolve "$name")"; fi
  done < <(installed_files; echo 'C:\Tavin\Vk900\Vk900.Ini')
  rm -rf "$desktop/TR4400" "$desktop/Tavin" "$desktop/Vk900.Lnk" "$c/Tavin/ma-typ"
}
all_files=(Vk900.Exe Kastorim.Exe Wortab.Txt Brem.Pal Tausch.D14 Corvalin.Dll Memshare.Dll)

# ---- run 4: no archive beside Setup: every unpack fails and is named -----------------------
clean_machine
mv "$media/Vk900.Zip" "$work/Vk900.Zip.away"
start_setup
drive click-row 4 radio; expect_checked 4 "click on the radio button of row 4"
errors=(); for name in "${all_files[@]}"; do errors+=("Error: $name"); done
finish_install setup_incomplete_message.png "${errors[@]}" "Installation incomplete"
while read -r name; do
  ! exists "$name" || fail "$name exists without an archive"
done < <(installed_files)
# The steps after the unpacking still ran.
expect_link "$desktop/Vk900.Lnk"
expect_settings '[System]' 'Tavin=Fadolin' 'Language=Italian' '[Files]' 'TavinTemp=C:\TAVIN\TEMP\'
mv "$work/Vk900.Zip.away" "$media/Vk900.Zip"
echo "run 4 passed: missing archive, Italian"

# ---- run 5: an archive without Wortab.Txt, and Brem.Pal's place taken by a folder ----------
clean_machine
rm -rf "$work/expected_part"
python3 "$here/make_test_archive.py" "${archive_dll[@]}" "$media/Vk900.Zip" "$work/expected_part" Wortab.Txt
mkdir -p "$c/Tavin/Vk900/Brem.Pal"
start_setup
finish_install "" "Error: Wortab.Txt" "Error: Brem.Pal" "Installation incomplete"
for name in Vk900.Exe Kastorim.Exe Memshare.Dll; do
  cmp -s "$(resolve 'C:\TAVIN\Vk900\'"$name")" "$work/expected_part/$name" ||
    fail "$name not unpacked beside the failures"
done
cmp -s "$(resolve 'C:\TAVIN\Vk900\Temp\Tausch.D14')" "$work/expected_part/Tausch.D14" ||
  fail "Tausch.D14 not unpacked beside the failures"
cmp -s "$(resolve 'C:\windows\system32\Corvalin.Dll')" "$work/expected_part/Corvalin.Dll" ||
  fail "Corvalin.Dll not unpacked beside the failures"
! exists 'C:\TAVIN\Vk900\Wortab.Txt' || fail "Wortab.Txt appeared"
[ -d "$c/Tavin/Vk900/Brem.Pal" ] || fail "the folder Brem.Pal was replaced"
[ -z "$(find "$c/Tavin/Vk900" -maxdepth 1 -name '*.$$$')" ] || fail "a temporary file was left"
expect_link "$desktop/Vk900.Lnk"
expect_settings '[System]' 'Tavin=Fadolin' 'Language=English' '[Files]' 'TavinTemp=C:\TAVIN\TEMP\'
echo "run 5 passed: archive without a file, target not writable"
echo "screenshots in $shots"
