#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default
# 60), from the seed corpus in tests/fuzz/seeds; what they find new goes to
# build-fuzz/corpus, a crash's input to build-fuzz/crashes.
#   ./scripts/fuzz.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${2:-$root/build-fuzz}
. "$root/scripts/deps.sh"
ensure_packages "${build_packages[@]}" clang libclang-rt-14-dev

cmake -S "$root/tests/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j4 >/dev/null
mkdir -p "$build/crashes"
status=0
for target in bitmap_check palette_file script_parser net_message net_peer hall_submission; do
  mkdir -p "$build/corpus/$target"
  echo "fuzz_$target: $seconds s"
  if ! "$build/fuzz_$target" -max_total_time="$seconds" -max_len=8192 -rss_limit_mb=1024 -print_final_stats=1 \
    -artifact_prefix="$build/crashes/$target-" "$build/corpus/$target" "$root/tests/fuzz/seeds/$target" \
    >"$build/fuzz_$target.log" 2>&1; then
    echo "FAIL: fuzz_$target found a fault; see $build/fuzz_$target.log and $build/crashes" >&2
    tail -n 30 "$build/fuzz_$target.log" >&2
    status=1
  fi
  grep -E '^stat::number_of_executed_units' "$build/fuzz_$target.log" || true
done
exit "$status"
