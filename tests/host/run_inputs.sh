#!/usr/bin/env bash
# What a first hour with the host runs into: --help, a library that is missing or is no
# library, program files with a byte-order mark, UTF-8 text and a character Windows-1252 lacks.
# Usage: run_inputs.sh EMULATOR HOST LIBRARY OUTDIR   (EMULATOR may be "")
set -uo pipefail
emu=$1 host=$2 lib=$3 out=$4
run() { if [ -n "$emu" ]; then "$emu" "$@"; else "$@"; fi; }
rm -rf "$out" && mkdir -p "$out"

printf '\xEF\xBB\xBFjob\n  needles = 4\nrow >\n' >"$out/bom.kpf"
printf '# Gr\xC3\xBC\xC3\x9Fe\njob\n  needles = 4\n  program_name = "M\xC3\x9CTZE"\nrow >\n' >"$out/utf8.kpf"
printf 'job\n  needles = 4\n  program_name = "\xE2\x88\x9E"\nrow >\n' >"$out/infinity.kpf"
printf 'job\n  needles = 4\nrow >\n' >"$out/plain.kpf"
echo "not a library" >"$out/text.so"

# name | arguments (O = the output folder) | exit status | text expected in the output
cases=(
  "help|--help|0|usage:"
  "a missing library|run O/plain.kpf --library O/missing.so --no-picture|1|cannot load O/missing.so: "
  "a missing library, the system's reason|run O/plain.kpf --library O/missing.so --no-picture|1|No such file or directory"
  "a text file as library|run O/plain.kpf --library O/text.so --no-picture|1|cannot load O/text.so: "
  "a byte-order mark|run O/bom.kpf --library $lib --output O/bom/BOM.IDX --no-picture --quiet|0|1 rows sent"
  "UTF-8 text|run O/utf8.kpf --library $lib --output O/utf8/U.IDX --no-picture --quiet|0|1 rows sent"
  "no Windows-1252 form|run O/infinity.kpf --library $lib --no-picture|1|infinity.kpf:3:19: the character U+221E"
  "UTF-8 text becomes Windows-1252|convert O/utf8.kpf -o O/converted.kpf|0|written to"
)
failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r name args status expected <<<"$c"
  read -r -a argv <<<"${args//O\//$out/}"
  log=$(run "$host" "${argv[@]}" 2>&1)
  rc=$?
  expected=${expected//O\//$out/}
  if [ $rc -ne "$status" ]; then
    echo "FAIL: $name: exit $rc, expected $status"; echo "$log" | sed 's/^/  | /'; failed=1
  elif [ -n "$expected" ] && ! grep -qF -- "$expected" <<<"$log"; then
    echo "FAIL: $name: no line with: $expected"; echo "$log" | sed 's/^/  | /'; failed=1
  else
    echo "ok: $name"
  fi
done
# The converted program keeps the name as the library gets it: "MÜTZE" with the byte 0xDC.
if ! grep -qF 'program_name = "M\xDCTZE"' "$out/converted.kpf"; then
  echo "FAIL: the UTF-8 name did not become Windows-1252:"; grep program_name "$out/converted.kpf"; failed=1
fi
[ $failed -eq 0 ] && echo PASS
exit $failed
