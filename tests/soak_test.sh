#!/usr/bin/env bash
# Replays random scripts of every mode (normal, invader, versus, mixed) for
# FRAMES frames each with the trace and the draw log written, and fails on any
# exit other than 0: in the sanitizer build, on any sanitizer report.
#   soak_test.sh GRELMONT_REPLAY RANDOM_SCRIPT ASSET_DIR FRAMES [SEED]
set -euo pipefail
replay=$1
random_script=$2
assets=$3
frames=$4
seed=${5:-1}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for mode in normal invader versus mixed; do
  "$random_script" "$seed" "$frames" "$mode" >"$work/$mode.txt"
  start=$SECONDS
  if ! "$replay" "$work/$mode.txt" --frames "$frames" --assets "$assets" --trace /dev/null \
    --draw-log /dev/null 2>"$work/stderr"; then
    echo "FAIL: $mode mode, seed $seed, $frames frames:" >&2
    head -n 40 "$work/stderr" >&2
    exit 1
  fi
  echo "$mode: $frames frames in $((SECONDS - start)) s"
done
echo "PASS: seed $seed, $frames frames in each mode"
