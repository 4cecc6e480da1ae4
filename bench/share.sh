#!/usr/bin/env bash
# share.sh BENCH_DIR: the benchmarks' short share in the test command. The
# quick benchmark programs run once each (the rollback's with short
# repetitions) and must end well with rows of the table: a measure, its peer,
# the target, the figure and whether it is met. No target is checked here
# (the figures of a loaded test machine mean little); ./scripts/bench.sh runs
# them all on an optimised build and judges them.
set -u
dir=$1
failed=0
row_check() {  # NAME FILE: every line five cells apart by tabs, at least one line
  awk -F'\t' 'NF != 5 { bad = 1 } END { exit (NR == 0 || bad) }' "$2" ||
    { echo "$1: not rows of the table:"; cat "$2"; failed=1; }
}
out=$(mktemp) || exit 1
trap 'rm -f "$out"' EXIT
for name in core draw mix server; do
  if timeout 300 "$dir/${name}_bench" >"$out"; then
    row_check "${name}_bench" "$out"
    cat "$out"
  else
    echo "${name}_bench failed (exit $?)"
    failed=1
  fi
done
if timeout 300 "$dir/net_bench" --benchmark_min_time=0.05 --benchmark_format=json >"$out"; then
  grep -q '"real_time"' "$out" || { echo "net_bench printed no times:"; cat "$out"; failed=1; }
else
  echo "net_bench failed (exit $?)"
  failed=1
fi
exit $failed
