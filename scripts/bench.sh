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
    /"cpu_ratio"/ { ratio = $2 + 0 }
    /"cpu_ratio_low"/ { low = $2 + 0 }
    /"cpu_ratio_high"/ { high = $2 + 0 }
    /"pairs"/ { pairs = $2 + 0 }
    /"with_sound_cpu_ms_per_s"/ { with = $2 + 0 }
    /"without_cpu_ms_per_s"/ { without = $2 + 0 }
    /"muted_cpu_ms_per_s"/ { muted = $2 + 0 }
    /"wake_ups_cpu_ms_per_s"/ { wake_ups = $2 + 0 }
    /"wake_ups_cpu_ms_per_s_low"/ { wake_low = $2 + 0 }
    /"wake_ups_cpu_ms_per_s_high"/ { wake_high = $2 + 0 }
    /"wake_ups_alone_cpu_ms_per_s"/ { wake_alone = $2 + 0 }
    /"buffer_frames"/ { buffer = $2 + 0 }
    /"wake_period_ms"/ { period = $2 + 0 }
    /"added_cpu_ms_per_s"/ { added = $2 + 0 }
    /"added_cpu_ms_per_s_low"/ { added_low = $2 + 0 }
    /"added_cpu_ms_per_s_high"/ { added_high = $2 + 0 }
    /"audio_thread_cpu_ms_per_s"/ { audio = $2 + 0 }
    /"audio_thread_cpu_ms_per_s_low"/ { audio_low = $2 + 0 }
    /"audio_thread_cpu_ms_per_s_high"/ { audio_high = $2 + 0 }
    END {
      if (ratio == 0 || wake_ups == 0) exit 1
      # Where the wake-ups alone cost more than a tenth, the cost of the
      # sound is held against a bare thread that wakes as often: the larger
      # of what it adds (the median difference of the pairs, which the load
      # of the machine blurs) and the own time of its audio thread.
      wake_bound = wake_ups / without > 0.1
      cost = added > audio ? added : audio
      met = ratio <= 1.1 || (wake_bound && cost <= 1.1 * wake_ups)
      printf "desktop program with sound, %d pairs of 6 s in turns, %.1f ms/s\twithout sound, in turns, %.1f ms/s\t<= 1.1 x, or the sound (the larger of what it adds and its audio thread) <= 1.1 x the bare thread\t%.3f x (pairs: %.3f to %.3f); the sound adds %.2f ms/s (pairs: %.2f to %.2f), %.2f x the bare thread; its audio thread %.2f ms/s (%.2f to %.2f), %.2f x the bare thread\t%s\n",
        pairs, with, without, ratio, low, high, added, added_low, added_high, added / wake_ups,
        audio, audio_low, audio_high, audio / wake_ups, met ? "met" : "NOT MET"
      printf "sound muted (the audio thread mixing silence), 6 s\t-\t-\t%.1f ms/s, %.3f x without\t-\n",
        muted, muted / without
      printf "a bare thread waking every %d ms as the audio thread does (%d-frame buffers on the disk driver), beside each run without sound\t-\t-\t%.2f ms/s (%.2f to %.2f), %.3f x without; alone, 10 s: %.2f ms/s\t-\n",
        period, buffer, wake_ups, wake_low, wake_high, wake_ups / without, wake_alone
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
