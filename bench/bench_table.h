// What every benchmark program shares: timing two measures in turns in one
// process, and the rows of the one benchmark table.
//
// A row goes to stdout as five tab-separated fields: measure, the peer or
// floor measured in the same run, the target, the figure, met or not.
// scripts/bench.sh gathers the rows of every program into one table.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace bench {

inline double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

// Seconds per call of `run` over a batch of `calls` calls.
template <class Run>
double time_batch(Run& run, uint64_t calls) {
  const double start = seconds_now();
  for (uint64_t i = 0; i < calls; ++i) run();
  return (seconds_now() - start) / static_cast<double>(calls);
}

// Enough calls for a batch of about `batch_seconds`.
template <class Run>
uint64_t calls_for(Run& run, double batch_seconds) {
  uint64_t calls = 1;
  for (;;) {
    const double per_call = time_batch(run, calls);
    if (per_call * static_cast<double>(calls) >= batch_seconds / 8 || calls >= (uint64_t{1} << 40)) {
      const double wanted = batch_seconds / std::max(per_call, 1e-12);
      return std::max<uint64_t>(1, static_cast<uint64_t>(wanted));
    }
    calls *= 4;
  }
}

struct Pair {
  double ours;   // median seconds per call
  double peer;   // median seconds per call
  double ratio;  // median over the repetitions of peer / ours
};

// Runs `ours` and `peer` in turns, a batch of each per repetition, so that
// both see the same state of a busy machine; medians of the repetitions.
template <class Ours, class Peer>
Pair interleave(Ours ours, Peer peer, int repetitions = 21, double batch_seconds = 0.004) {
  const uint64_t ours_calls = calls_for(ours, batch_seconds);
  const uint64_t peer_calls = calls_for(peer, batch_seconds);
  std::vector<double> ours_times, peer_times, ratios;
  for (int r = 0; r < repetitions; ++r) {
    const double a = time_batch(ours, ours_calls);
    const double b = time_batch(peer, peer_calls);
    ours_times.push_back(a);
    peer_times.push_back(b);
    ratios.push_back(b / a);
  }
  return {median(ours_times), median(peer_times), median(ratios)};
}

inline void row(const char* measure, const char* peer, const char* target, const char* figure, bool met) {
  std::printf("%s\t%s\t%s\t%s\t%s\n", measure, peer, target, figure, met ? "met" : "NOT MET");
  std::fflush(stdout);
}

// "12.3 us" and the like, for the peer and figure fields.
inline const char* microseconds(double seconds, char* text, std::size_t size) {
  std::snprintf(text, size, "%.2f us", seconds * 1e6);
  return text;
}

}  // namespace bench
