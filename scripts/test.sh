#!/usr/bin/env bash
# Builds everything and runs every test, twice: in an optimised build and in a
# build with AddressSanitizer and UndefinedBehaviorSanitizer. The suite includes
# the desktop program under Xvfb, the Windows program under Wine and the web
# build in headless Chromium; each test starts the display server, the Wine
# prefix or the browser it needs. Tests labelled
# "once" (whole programs built apart from this build, such as the Windows
# program under Wine) run only in the first suite. The first suite also
# compiles the benchmarks, so that they keep building, and runs the quick
# ones once (bench_share: their rows, no targets).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
ensure_test_dependencies
jobs=$(nproc)

# run_suite DIR CTEST_ARGS -- CMAKE_ARGS
run_suite() {
  local dir=$1 ctest_args=()
  shift
  while [ "$1" != -- ]; do ctest_args+=("$1"); shift; done
  shift
  cmake -S "$root" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" "${ctest_args[@]}"
}

run_suite "$root/build-test" -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRELMONT_BENCH=ON
run_suite "$root/build-sanitize" -LE once -- -DCMAKE_BUILD_TYPE=Debug -DGRELMONT_SANITIZE=ON
