#!/usr/bin/env bash
# Two runs of the host writing the same output path at once, TRIES times: the folder must end
# up holding exactly the set of one of them and nothing beside it, a run that exits 0 must be
# one whose set that is or was on disk, and a run that exits 3 must say that another program
# was writing. Then a third process (flock) holds the set's lock for longer than the library
# waits: the run gives up after its wait with exit 3 and the older set stays.
# Usage: run_two_writers.sh EMULATOR HOST LIBRARY OUTDIR [TRIES]   (EMULATOR and LIBRARY may be "")
set -uo pipefail
emu=$1 host=$2 lib=$3 out=$4 tries=${5:-10}
top=$(cd "$(dirname "$0")/../.." && pwd)
run() { if [ -n "$emu" ]; then "$emu" "$@"; else "$@"; fi; }
fail() { echo "FAIL: $*" >&2; exit 1; }
libarg=()
[ -n "$lib" ] && libarg=(--library "$lib")

rm -rf "$out" && mkdir -p "$out/ref-a" "$out/ref-b" "$out/set"
# Two programs whose sets differ in every image file; each job's end takes long enough that
# two started together write at the same time.
"$top/scripts/gen-program.sh" 3000 600 --name A >"$out/a.kpf"
"$top/scripts/gen-program.sh" 3000 602 --name B >"$out/b.kpf"
for p in a b; do
  run "$host" run "$out/$p.kpf" "${libarg[@]}" --output "$out/ref-$p/X.IDX" --no-picture --quiet >"$out/ref-$p.log" 2>&1 ||
    fail "the run of $p.kpf alone exited $?: $(tail -5 "$out/ref-$p.log")"
done
same_set() { diff -r -q "$1" "$2" >/dev/null; }
same_set "$out/ref-a" "$out/ref-b" && fail "the two programs write the same set"

both_ok=0 one_waited_out=0
for try in $(seq 1 "$tries"); do
  rm -rf "$out/set" && mkdir -p "$out/set"
  run "$host" run "$out/a.kpf" "${libarg[@]}" --output "$out/set/X.IDX" --no-picture --quiet >"$out/try-a.log" 2>&1 &
  pa=$!
  run "$host" run "$out/b.kpf" "${libarg[@]}" --output "$out/set/X.IDX" --no-picture --quiet >"$out/try-b.log" 2>&1 &
  pb=$!
  wait $pa; ra=$?
  wait $pb; rb=$?
  for p in a b; do
    r=$([ $p = a ] && echo $ra || echo $rb)
    case $r in
      0) ;;
      3) grep -q "Machine files are being written by another program: $out/set/X.IDX" "$out/try-$p.log" ||
           fail "try $try: $p exited 3 without naming the other writer: $(cat "$out/try-$p.log")" ;;
      *) fail "try $try: $p exited $r: $(tail -5 "$out/try-$p.log")" ;;
    esac
  done
  [ $ra -eq 0 ] || [ $rb -eq 0 ] || fail "try $try: neither run wrote its set"
  if same_set "$out/set" "$out/ref-a"; then
    [ $ra -eq 0 ] || fail "try $try: the folder holds the set of a, which exited $ra"
  elif same_set "$out/set" "$out/ref-b"; then
    [ $rb -eq 0 ] || fail "try $try: the folder holds the set of b, which exited $rb"
  else
    echo "folder after try $try:" >&2; ls -l "$out/set" >&2
    fail "try $try: the folder holds neither set whole (exits $ra, $rb)"
  fi
  run "$host" inspect "$out/set/X.IDX" >/dev/null 2>"$out/inspect.log" || fail "try $try: inspect: $(cat "$out/inspect.log")"
  if [ $ra -eq 0 ] && [ $rb -eq 0 ]; then both_ok=$((both_ok + 1)); else one_waited_out=$((one_waited_out + 1)); fi
  echo "try $try: exits $ra and $rb, one whole set"
done
echo "$tries tries: $both_ok with both sets written in turn, $one_waited_out with one run giving up"

# A lock held by another process for longer than the library waits (5 seconds).
if command -v flock >/dev/null; then
  cp -r "$out/set" "$out/before"
  flock -o "$out/set/X.LOCK" sleep 9 &
  holder=$!
  sleep 0.5
  start=$(date +%s)
  run "$host" run "$out/a.kpf" "${libarg[@]}" --output "$out/set/X.IDX" --no-picture --quiet >"$out/held.log" 2>&1
  r=$?
  waited=$(($(date +%s) - start))
  kill $holder 2>/dev/null; wait $holder 2>/dev/null
  [ $r -eq 3 ] || fail "a run against a held lock exited $r: $(tail -5 "$out/held.log")"
  grep -q "Machine files are being written by another program: $out/set/X.IDX" "$out/held.log" ||
    fail "the run did not name the other writer: $(cat "$out/held.log")"
  [ $waited -ge 5 ] || fail "the run gave up after $waited s, before its 5 s wait"
  rm -f "$out/set/X.LOCK"
  same_set "$out/set" "$out/before" || fail "the older set changed under a held lock"
  echo "held lock: exit 3 after $waited s, the older set as it was"
else
  echo "no flock program here: the held-lock case is left out"
fi
echo PASS
