#!/usr/bin/env bash
# The DLL exports exactly the 25 procedures, undecorated, and imports system DLLs only.
set -euo pipefail
dll=${1:?usage: check_dll_exports.sh Corvalin.dll}
dump=$(i686-w64-mingw32-objdump -p "$dll")

expected="P_DllAddFf P_DllAddFsDynamisch P_DllAddNZeile P_DllAddNeueZeile P_DllAddSelektion
P_DllBeginnWs P_DllCrashTesten P_DllEndeWs P_DllFfEinAus P_DllFfEndPosChg P_DllGetKommentar
P_DllGetSimExtras P_DllGetSimFfInfo P_DllGetSimHoehe P_DllGetSimInfo P_DllGetSimSym
P_DllInfoEnde P_DllInit P_DllMschnBild P_DllNListeEnde P_DllSetFfBar P_DllShowJacquard
P_DllSpeicherFrei P_DllVersNummer P_DllZeileFertig"
expected=$(tr ' \n' '\n\n' <<<"$expected" | grep . | sort)

actual=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | grep -oE '^\s+\[ *[0-9]+\] [A-Za-z_@0-9]+' | sed -E 's/.*\] //' | sort)
if [ "$actual" != "$expected" ]; then
  echo "export table differs:"; diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi

imports=$(grep -oE 'DLL Name: [^ ]+' <<<"$dump" | cut -d' ' -f3 | tr 'A-Z' 'a-z' | sort -u)
for dll_name in $imports; do
  case "$dll_name" in
    kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll|ntdll.dll|api-ms-win-*) ;;
    *) echo "imports a non-system DLL: $dll_name"; exit 1 ;;
  esac
done
echo "25 exports, imports: $(echo $imports)"
