#!/usr/bin/env bash
# The owner check on a small tree: every kind of write into another folder's part is reported
# with its line, the owner's writes and all reads pass, and a part missing from the table fails.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fixture=$here/data/owners
out=$(perl "$here/check_owners.pl" "$fixture/owners.txt" "$fixture/lib/job/job_state.h" "$fixture/lib" 2>&1)
status=$?
faults=0
expect() { grep -qF -- "$1" <<<"$out" || { echo "not reported: $1"; faults=$((faults + 1)); }; }
[[ $status -eq 1 ]] || { echo "exit $status, expected 1"; faults=$((faults + 1)); }
for line in 3 4 5 6 7 8 9 10 11; do
  expect "lib/model/writes.cc:$line: model/ writes the job state's Sim part, owned by job/, sim/"
done
expect "lib/model/writes.cc:12: model/ writes the job state's Settings part, owned by job/"
if grep -q "writes.cc:13\|own.cc" <<<"$out"; then
  echo "an owner's write or a read was reported:"; echo "$out"; faults=$((faults + 1))
fi
reported=$(grep -c "writes the job state" <<<"$out")
[[ $reported -eq 10 ]] || { echo "$reported writes reported, expected 10:"; echo "$out"; faults=$((faults + 1)); }

table=$(mktemp)
trap 'rm -f "$table"' EXIT
grep -v '^Model' "$fixture/owners.txt" >"$table"
echo "Extra: job" >>"$table"
out=$(perl "$here/check_owners.pl" "$table" "$fixture/lib/job/job_state.h" "$fixture/lib" 2>&1)
expect "no row for the part Model"
expect "Extra is not a part of JobState"
exit $((faults > 0))
