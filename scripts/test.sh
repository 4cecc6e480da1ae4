#!/usr/bin/env bash
# Builds everything and runs every test, twice: in an optimised build and in a
# build with AddressSanitizer and UndefinedBehaviorSanitizer. The suite includes
# the desktop program under Xvfb and the Windows program under Wine; each test
# starts the display server and the Wine prefix it needs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
ensure_packages "${build_packages[@]}" "${test_packages[@]}"
jobs=$(nproc)

run_suite() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs"
}

run_suite "$root/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_suite "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DGRELMONT_SANITIZE=ON
