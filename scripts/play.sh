#!/usr/bin/env bash
# Builds Grelmont and starts it from the folder of its generated pictures.
# Arguments go to the program (for example --window or --scale 2).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
ensure_packages "${build_packages[@]}"
cmake -S "$root" -B "$root/build-play" -DCMAKE_BUILD_TYPE=Release -DGRELMONT_TESTS=OFF >/dev/null
cmake --build "$root/build-play" -j"$(nproc)" --target grelmont assets
cd "$root/build-play/assets"
exec "$root/build-play/desktop/grelmont" "$@"
