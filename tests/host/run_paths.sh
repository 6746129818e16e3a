#!/usr/bin/env bash
# Paths that a program names stay inside the program's folder, or inside the folder named by
# --params or --output: a machine parameter file or an output anywhere else, in a knitting
# program file or a knitout header, is refused at its line before anything is read or written;
# paths on the command line are the person's own.
# Usage: run_paths.sh EMULATOR HOST LIBRARY OUTDIR   (EMULATOR and LIBRARY may be "")
set -uo pipefail
emu=$1 host=$2 lib=$3 out=$4
top=$(cd "$(dirname "$0")/../.." && pwd)
run() { if [ -n "$emu" ]; then "$emu" "$@"; else "$@"; fi; }
libarg=()
[ -n "$lib" ] && libarg=(--library "$lib")
rm -rf "$out" && mkdir -p "$out"
out=$(cd "$out" && pwd)

# A knitting program of two rows whose job names `machine` and `output` (either may be empty).
kpf() {
  {
    printf 'job\n  needles = 12\n  left_margin = 2\n  machine_name = "BREMWALDE VK1"\n'
    [ -n "$1" ] && printf '  machine_file = "%s"\n' "$1"
    [ -n "${2:-}" ] && printf '  output = "%s"\n' "$2"
    printf 'defaults\n  speed = 600\n  takedown = "W10"\n  density_front1 = 1100 N11\n  front = .*2 M*8 .*\n'
    printf 'row >\n  carrier rail=1 slot=1 from=-2 to=9\nrow <\n  carrier rail=1 slot=1 from=-2 to=9\n'
  }
}
knitout() {
  printf ';!knitout-2\n;;Machine: BREMWALDE VK1\n;;Carriers: 1\n;;X-Machine-File: %s\n' "$1"
  printf 'inhook 1\nknit + f0 1\nknit + f1 1\nknit - f1 1\nknit - f0 1\nreleasehook 1\n'
}

mkdir -p "$out/p/sub" "$out/params" "$out/elsewhere"
cp "$top/samples/params/VK1.D10" "$top/samples/params/VK1.D45" "$out/p/"
cp "$top/samples/params/VK1.D10" "$top/samples/params/VK1.D45" "$out/params/"
cp "$top/samples/params/VK1.D10" "$out/elsewhere/SECRET.D10"
ln -s "$out/elsewhere" "$out/p/link"

# name | program file (in O/p/) | the call that writes it | host arguments (O = the output
# folder) | exit | text expected in the output | a file that must exist afterwards, or !file that
# must not
cases=(
  "an absolute machine file|abs.kpf|kpf /etc/hostname||1|abs.kpf:5:18: the machine parameter file \"/etc/hostname\" must be named from the program's folder O/p: an absolute path|!O/p/out/ABS.IDX"
  "'..' out of the folder|up.kpf|kpf ../../../../../../etc/hostname||1|up.kpf:5:18: the machine parameter file \"../../../../../../etc/hostname\" must be named from the program's folder O/p: '..' leads out of the folder|"
  "a link out of the folder|link.kpf|kpf link/SECRET.D10||1|the machine parameter file \"link/SECRET.D10\" must be named from the program's folder O/p: a link leads out of the folder|"
  "a drive|drive.kpf|kpf C:/params/VK1.D10||1|a drive, a device or a stream|"
  "a device|device.kpf|kpf NUL.D10||1|\"NUL.D10\" names a device|"
  "a knitout header out of the folder|up.k|knitout ../../../../../../etc/hostname||1|up.k:4: the machine parameter file \"../../../../../../etc/hostname\" must be named from the program's folder O/p: '..' leads out of the folder|"
  "an absolute output|out.kpf|kpf '' O/abs/OUT.IDX||1|out.kpf:5:12: the output \"O/abs/OUT.IDX\" must be named from the program's folder O/p: an absolute path|!O/abs/OUT.IDX"
  "an output out of the folder|up-out.kpf|kpf '' sub/../../UP.IDX||1|the output \"sub/../../UP.IDX\" must be named from the program's folder O/p: '..' leads out of the folder|!O/UP.IDX"
  "an output through a link|link-out.kpf|kpf '' link/L.IDX||1|a link leads out of the folder|!O/elsewhere/L.IDX"
  "'..' out of the --params folder|params-up.kpf|kpf ../elsewhere/SECRET.D10|--params O/params|1|must be named from the --params folder O/params: '..' leads out of the folder|"
  "'..' out of the --output folder|output-up.kpf|kpf '' ../ESCAPE.IDX|--output O/elsewhere/|1|must be named from the --output folder O/elsewhere/: '..' leads out of the folder|!O/ESCAPE.IDX"
  "beside the program|beside.kpf|kpf VK1.D10 sub/BESIDE.IDX||0|machine files:|O/p/sub/BESIDE.D10"
  "from the --params folder|params.kpf|kpf VK1.D10|--params O/params --output O/params-set/P.IDX|0|machine files:|O/params-set/P.D45"
  "a knitout header beside the program|beside.k|knitout VK1.D10|--output O/k/K.IDX|0|machine files:|O/k/K.D10"
  "the program's output in the --output folder|in-output.kpf|kpf '' NAMED.IDX|--output O/folder/|0|machine files:|O/folder/NAMED.IDX"
  "the command line names any path|any.kpf|kpf VK1.D10 O/never/X.IDX|--output O/elsewhere/CMD.IDX|0|machine files:|O/elsewhere/CMD.D45"
)
failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r name file writer args status expected after <<<"$c"
  eval "${writer//O\//$out/}" >"$out/p/$file"
  read -r -a argv <<<"${args//O\//$out/}"
  log=$(run "$host" run "$out/p/$file" "${libarg[@]}" --no-picture --quiet ${argv[@]+"${argv[@]}"} 2>&1)
  rc=$?
  expected=${expected//O\//$out/}
  after=${after//O\//$out/}
  problem=""
  if [ $rc -ne "$status" ]; then
    problem="exit $rc, expected $status"
  elif [ -n "$expected" ] && ! grep -qF -- "$expected" <<<"$log"; then
    problem="no line with: $expected"
  elif [ -n "$after" ] && [ "${after#!}" != "$after" ] && [ -e "${after#!}" ]; then
    problem="${after#!} was written"
  elif [ -n "$after" ] && [ "${after#!}" = "$after" ] && [ ! -s "$after" ]; then
    problem="$after was not written"
  fi
  if [ -n "$problem" ]; then
    echo "FAIL: $name: $problem"; echo "$log" | sed 's/^/  | /'; failed=1
  else
    echo "ok: $name"
  fi
done
[ $failed -eq 0 ] && echo PASS
exit $failed
