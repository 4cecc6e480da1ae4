#!/usr/bin/env bash
# The soak: the sanitizer build's headless runner replays random scripts of
# every mode for FRAMES frames each (default 1,000,000) without a report.
#   ./scripts/soak.sh [FRAMES] [SEED]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
frames=${1:-1000000}
seed=${2:-$RANDOM}
build=$root/build-sanitize
. "$root/scripts/deps.sh"
ensure_packages "${build_packages[@]}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DGRELMONT_SANITIZE=ON >/dev/null
cmake --build "$build" -j4 --target grelmont-replay random_script assets >/dev/null
exec "$root/tests/soak_test.sh" "$build/runner/grelmont-replay" "$build/tools/random_script" \
  "$build/assets" "$frames" "$seed"
