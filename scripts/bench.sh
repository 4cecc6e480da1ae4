#!/usr/bin/env bash
# Builds the benchmarks in an optimised build and prints one table: every
# measure, the peer or floor measured in the same run, the target, the figure
# and whether it is met. Exits 1 when a benchmark fails to run.
#   ./scripts/bench.sh [draw|core|mix|runner|video|web|desktop|sound|net|hall|server|nat ...]   (default: all but nat)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
ensure_packages "${build_packages[@]}" libbenchmark-dev xvfb xdotool
build=$root/build-bench
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGRELMONT_BENCH=ON -DGRELMONT_TESTS=OFF >/dev/null
cmake --build "$build" -j4 >/dev/null

parts=("$@")
[ ${#parts[@]} -eq 0 ] && parts=(draw core mix runner video web desktop sound net hall server)
rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
status=0
# sound_bench is a Google Benchmark program: its counters become one row.
sound_row() {
  local json
  json=$("$build/bench/sound_bench" --benchmark_format=json 2>/dev/null) || return 1
  printf '%s\n' "$json" | awk -F': ' '
    # "name": value, as v["name"]
    /^ *"[a-z_]+": [-0-9.e+]+,?$/ { key = $1; gsub(/[ "]/, "", key); v[key] = $2 + 0 }
    END {
      if (v["cpu_ratio"] == 0 || v["peer_ratio"] == 0) exit 1
      # Where the wake-ups alone (the peer: the program without sound with a
      # bare thread that wakes as often) cost more than a tenth, the program
      # with sound is held against the peer.
      met = v["cpu_ratio"] <= 1.1 || (v["peer_ratio"] > 1.1 && v["sound_over_peer"] <= 1.1)
      printf "desktop program with sound, %d rounds of 6 s side by side, %.1f ms/s\tthe program without sound, beside it, %.1f ms/s; with a bare thread that wakes as often, beside it, %.1f ms/s\t<= 1.1 x without, or <= 1.1 x with the bare thread where that costs > 1.1 x without\t%.3f x with the bare thread (rounds: %.3f to %.3f); %.3f x without (%.3f to %.3f), the bare thread %.3f x without (%.3f to %.3f)\t%s\n",
        v["rounds"], v["with_sound_cpu_ms_per_s"], v["without_cpu_ms_per_s"], v["peer_cpu_ms_per_s"],
        v["sound_over_peer"], v["sound_over_peer_low"], v["sound_over_peer_high"],
        v["cpu_ratio"], v["cpu_ratio_low"], v["cpu_ratio_high"],
        v["peer_ratio"], v["peer_ratio_low"], v["peer_ratio_high"], met ? "met" : "NOT MET"
      # What the sound adds to the program against what the bare thread adds.
      added = v["peer_ratio"] > 1 ? sprintf("%.2f x", (v["cpu_ratio"] - 1) / (v["peer_ratio"] - 1)) : "- (the bare thread added nothing)"
      printf "what the sound adds to the program, and its audio thread alone\twhat the bare thread adds, and the bare thread alone, waking every %d ms (%d-frame buffers on the disk driver)\t-\tthe sound adds %s what the bare thread adds; the audio thread %.2f ms/s (%.2f to %.2f) against the bare thread %.2f ms/s (%.2f to %.2f): %.3f x (rounds: %.3f to %.3f)\t-\n",
        v["wake_period_ms"], v["buffer_frames"], added,
        v["audio_thread_cpu_ms_per_s"], v["audio_thread_cpu_ms_per_s_low"], v["audio_thread_cpu_ms_per_s_high"],
        v["wake_thread_cpu_ms_per_s"], v["wake_thread_cpu_ms_per_s_low"], v["wake_thread_cpu_ms_per_s_high"],
        v["audio_over_wake"], v["audio_over_wake_low"], v["audio_over_wake_high"]
    }'
}

# net_bench (Google Benchmark too) measures times without a target: a row each.
net_rows() {
  local json
  json=$("$build/bench/net_bench" --benchmark_format=json 2>/dev/null) || return 1
  printf '%s\n' "$json" | awk -F': ' '
    /"name"/ { gsub(/[",]/, "", $2); name = $2 }
    /"real_time"/ { gsub(/,/, "", $2); time = $2 + 0 }
    /"time_unit"/ {
      gsub(/[",]/, "", $2)
      printf "online play: %s\t-\t-\t%.2f %s\t-\n", name, time, $2
      found = 1
    }
    END { if (!found) exit 1 }'
}

for part in "${parts[@]}"; do
  if [ "$part" = sound ]; then
    sound_row >>"$rows" || { echo "sound_bench failed" >&2; status=1; }
  elif [ "$part" = web ]; then
    # The web module in headless Chromium (puppeteer-core, as the browser
    # tests) against the native runner; only where the web build is made.
    if [ -f "$build/web/grelmont.wasm" ]; then
      ensure_packages chromium
      ensure_npm_packages "${npm_test_packages[@]}"
      NODE_PATH=$(npm_config_logs_max=0 npm root -g) node "$root/bench/web_speed_bench.mjs" "$build/web" \
        "$build/runner/grelmont-replay" "$build/tools/random_script" "$build/assets" >>"$rows" ||
        { echo "web_speed_bench failed" >&2; status=1; }
    else
      echo "web: no web build (emcc missing), skipped" >&2
    fi
  elif [ "$part" = nat ]; then
    # Network namespaces, NAT routers and a relay: root only.
    "$root/tests/netns_test.sh" bench "$build/desktop/grelmont" "$build/runner/grelmont-replay" \
      "$build/tools/random_script" "$build/server/grelmont-server" "$build/assets" | grep -P '\t' >>"$rows" ||
      { echo "the NAT benchmark failed (it needs root)" >&2; status=1; }
  elif [ "$part" = net ]; then
    net_rows >>"$rows" || { echo "net_bench failed" >&2; status=1; }
  else
    "$build/bench/${part}_bench" >>"$rows" || { echo "${part}_bench failed" >&2; status=1; }
  fi
done
awk -F'\t' '
  { for (i = 1; i <= 5; ++i) { cell[NR, i] = $i; if (length($i) > width[i]) width[i] = length($i) } }
  END {
    split("measure|peer or floor (same run)|target|figure|met", head, "|")
    for (i = 1; i <= 5; ++i) if (length(head[i]) > width[i]) width[i] = length(head[i])
    line = ""
    for (i = 1; i <= 5; ++i) line = line sprintf("%-" width[i] "s  ", head[i])
    print line
    for (r = 1; r <= NR; ++r) {
      line = ""
      for (i = 1; i <= 5; ++i) line = line sprintf("%-" width[i] "s  ", cell[r, i])
      print line
    }
  }' "$rows"
exit $status
