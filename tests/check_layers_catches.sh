#!/usr/bin/env bash
# The layer check on a small tree: every kind of include against the table is reported with its
# file (upward, into the top, without its folder, into the library, from a subfolder), as are a
# folder the table lacks, a README row that says otherwise and a table that runs upward; the
# includes the table allows and those of tests pass.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fixture=$here/data/layers
out=$(bash "$here/check_layers.sh" "$fixture/layers.txt" "$fixture/tree" "$fixture/README.md" "$fixture/lib" 2>&1)
status=$?
faults=0
expect() { grep -qF -- "$1" <<<"$out" || { echo "not reported: $1"; faults=$((faults + 1)); }; }
[[ $status -eq 1 ]] || { echo "exit $status, expected 1"; faults=$((faults + 1)); }
expect 'base/up.h: includes "mid/b.h", but base may not see mid'
expect 'mid/bare.cc: includes "b.h" without its folder'
expect 'mid/top.cc: includes "top/ok.h", but mid may not see top'
expect 'base/deep/nested.h: includes "top/ok.h", but base may not see top'
expect 'mid/lib.cc: includes "store/coding.h", but mid may not see lib'
expect 'tree/stray: not in'
expect 'tree/mid may include "base top"'
expect 'no row for tree/base'
if grep -q "top/ok.cc\|ok_test.cc\|mid/b.h:" <<<"$out"; then
  echo "an allowed include was reported:"; echo "$out"; faults=$((faults + 1))
fi
reported=$(grep -c "includes" <<<"$out")
[[ $reported -eq 5 ]] || { echo "$reported includes reported, expected 5:"; echo "$out"; faults=$((faults + 1)); }

table=$(mktemp)
trap 'rm -f "$table"' EXIT
sed 's/^base:.*/base: top/' "$fixture/layers.txt" >"$table"
out=$(bash "$here/check_layers.sh" "$table" "$fixture/tree" 2>&1)
expect "base may see top, which is not below it"
exit $((faults > 0))
