#!/usr/bin/env bash
# Records every command's output and every written byte of a host, for comparing two builds of
# it: each sample and each program of ../shared/knitout-corpus through run (the picture, the
# row listing, the viewer page; with jacquard views, a scale, a row range, German texts), check,
# convert, inspect (summary, raw, pictures) and diff, and a handful of bad command lines.
# usage (from the top folder): scripts/record-host-outputs.sh HOST OUTDIR
# Each case leaves OUTDIR/CASE.out, .err and .rc, its files under OUTDIR/files. The outputs name
# OUTDIR, so record both builds into the same OUTDIR, moving the first away, then `diff -r`.
set -uo pipefail
host=$(realpath "$1") out=$2
top=$(pwd)
rm -rf "$out"; mkdir -p "$out"
out=$(realpath "$out")
corpus=$top/../shared/knitout-corpus
cd "$top"
case_() {  # NAME COMMAND...
  local name=$1; shift
  "$@" >"$out/$name.out" 2>"$out/$name.err" </dev/null
  echo $? >"$out/$name.rc"
}
# The samples' machine parameter sets, where the host has --params.
params=()
if "$host" --help 2>/dev/null | grep -q -- "--params"; then params=(--params "$top/samples/params"); fi
progs=()
for p in samples/programs/*.kpf; do progs+=("$p"); done
for p in samples/knitout/*.k; do progs+=("$p"); done
for p in "$corpus"/*.k; do progs+=("$p"); done
for p in "${progs[@]}"; do
  stem=$(basename "$p"); stem=${stem%.*}; kind=${p##*.}
  n=$kind-$stem
  d=$out/files/$n; mkdir -p "$d"
  args=()
  if [ "$kind" = kpf ]; then
    line=$(grep -m1 '^#! args' "$p" || true); [ -n "$line" ] && read -ra args <<<"${line#*=}"
  fi
  case_ "$n.run" "$host" run "$p" --output "$d/run/OUT.IDX" --rows "$d/run/rows.txt" --html "$d/run/view.html" \
    --quiet "${params[@]}" "${args[@]}"
  case_ "$n.runjf" "$host" run "$p" --output "$d/jf/OUT.IDX" --rows "$d/jf/rows.txt" --html "$d/jf/view.html" \
    --jacquard front --scale 2 --quiet "${params[@]}"
  case_ "$n.runjb" "$host" run "$p" --output "$d/jb/OUT.IDX" --jacquard back --rows-from 2 --rows-to 5 \
    --rows "$d/jb/rows.txt" --lang de --quiet "${params[@]}"
  case_ "$n.check" "$host" check "$p"
  case_ "$n.convert" "$host" convert "$p" -o "$d/conv.kpf"
  [ -f "$d/run/OUT.IDX" ] && {
    case_ "$n.inspect" "$host" inspect "$d/run/OUT.IDX"
    case_ "$n.raw" "$host" inspect "$d/run/OUT.IDX" --raw --pictures "$d/pics"
    case_ "$n.kpics" "$host" inspect "$d/run/OUT.IDX" --pictures "$d/kpics"
    case_ "$n.diffself" "$host" diff "$d/run/OUT.IDX" "$d/jf/OUT.IDX"
    case_ "$n.diffother" "$host" diff "$d/run/OUT.IDX" "$out/files/kpf-rib/run/OUT.IDX"
  }
done
s=samples/programs/rib.kpf t=$out/bad
case_ bad-none "$host"
case_ bad-help "$host" --help
case_ bad-cmd "$host" frobnicate
case_ bad-outptu "$host" run $s --outptu $t/x.IDX
case_ bad-scale9 "$host" run $s --scale 9 --output $t/a.IDX
case_ bad-scale0 "$host" run $s --scale x --output $t/a.IDX
case_ bad-langfr "$host" run $s --lang fr --output $t/a.IDX
case_ bad-jacq "$host" run $s --jacquard side --output $t/a.IDX
case_ bad-rowsfrom "$host" run $s --rows-from 0 --output $t/a.IDX
case_ bad-rowsorder "$host" run $s --rows-from 5 --rows-to 2 --output $t/a.IDX
case_ bad-novalue "$host" run $s --output
case_ bad-noprog "$host" run
case_ bad-twoprogs "$host" run $s $s
case_ bad-nopicpic "$host" run $s --no-picture --picture $t/p.png
case_ bad-missing "$host" run $t/none.kpf
case_ bad-checkdist "$host" check $s --distance 300
case_ bad-checkpairs "$host" check $s --pairs maybe
case_ bad-checkopt "$host" check $s --fast
case_ bad-convnoo "$host" convert $s
case_ bad-convopt "$host" convert $s -o $t/c.kpf --x
case_ bad-inspectopt "$host" inspect $t/none.IDX --rwa
case_ bad-inspectnone "$host" inspect
case_ bad-diffone "$host" diff $t/a.IDX
case_ bad-diffmissing "$host" diff $t/a.IDX $t/b.IDX
case_ bad-version "$host" --version a b
case_ ok-version "$host" --version
case_ ok-nopic "$host" run $s --no-picture --output $t/np/NP.IDX --quiet
case_ ok-rowsfrom-far "$host" run $s --rows-from 999 --output $t/rf/RF.IDX --rows $t/rf/rows.txt --html $t/rf/v.html --quiet
# The paths of the files written: the same in both runs (under OUTDIR).
(cd "$out" && find . -type f | LC_ALL=C sort >"$out/.files")
