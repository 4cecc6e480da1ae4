// The costs of rollback on the SDL display, with the real drawing:
//   snapshot          one copy of the World (a snapshot taken every frame)
//   rollback_8        restoring a snapshot and simulating 8 frames again
//   play_second_150ms one second of a versus match (33 frames) for both sides
//                     of a session whose packets take 150 ms (5 frames) each
//                     way: every frame the newest inputs of the other side
//                     arrive 5 frames late, so a side rolls back whenever
//                     they differ from the prediction. Reported per side.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>

#include "game/texts.h"
#include "game/world.h"
#include "common/net_protocol.h"
#include "common/rollback.h"
#include "sdl/assets.h"
#include "sdl/display.h"

namespace {

Rollback sides[2];
World copy;

void set_up_display() {
  static bool done = false;
  if (done) return;
  char error[256];
  if (!init_display(texts::all, texts::count, error, sizeof error) || !load_assets(GRELMONT_ASSET_DIR, error, sizeof error)) {
    std::fprintf(stderr, "%s\n", error);
    std::exit(1);
  }
  done = true;
}

// A side in the middle of a versus stage, with its history full.
void start_in_play(Rollback& r, Side side) {
  rollback_start(r, side, 0);
  r.world.state = state_title;
  r.world.mode = mode_versus;
  key_event_down(r.world, key_up);
  for (int f = 0; f < 40; ++f) {
    rollback_add_local(r, FrameInput{});
    rollback_add_remote(r, static_cast<uint32_t>(f), FrameInput{});
    rollback_advance(r);
  }
}

void snapshot(benchmark::State& state) {
  set_up_display();
  start_in_play(sides[0], Side::hero);
  for (auto _ : state) {
    copy = sides[0].world;
    benchmark::DoNotOptimize(copy);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sizeof(World)));
}
BENCHMARK(snapshot);

void rollback_8(benchmark::State& state) {
  set_up_display();
  Rollback& r = sides[0];
  start_in_play(r, Side::hero);
  for (auto _ : state) {
    rollback_force(r, rollback_limit);
    rollback_settle(r);
  }
  if (r.stats.longest_rollback != rollback_limit) state.SkipWithError("the rollback was not 8 frames");
}
BENCHMARK(rollback_8)->Unit(benchmark::kMicrosecond);

void play_second_150ms(benchmark::State& state) {
  set_up_display();
  constexpr uint32_t latency = 5;
  std::mt19937 random(4);
  uint8_t held[2][256] = {};
  std::deque<FrameInput> in_flight[2];  // inputs of side i on their way to the other
  for (int i = 0; i < 2; ++i) start_in_play(sides[i], i == 0 ? Side::hero : Side::invaders);
  const uint8_t keys[2][4] = {{key_left, key_right, key_up, key_shift}, {key_z, key_c, key_x, key_s}};
  uint64_t rollbacks_before = sides[0].stats.rollbacks + sides[1].stats.rollbacks;
  for (auto _ : state) {
    for (int frame = 0; frame < 33; ++frame) {
      for (int i = 0; i < 2; ++i) {
        Rollback& r = sides[i];
        FrameInput input{};
        for (uint8_t key : keys[i]) {
          if (random() % 100 < 8) {
            held[i][key] ^= 1;
            add_key_event(input, key, held[i][key] != 0);
          }
        }
        rollback_add_local(r, input);
        in_flight[i].push_back(input);
        if (in_flight[i].size() > latency) {
          Rollback& other = sides[1 - i];
          rollback_add_remote(other, rollback_next_input(other, other_side(other.local_side)), in_flight[i].front());
          in_flight[i].pop_front();
        }
        rollback_advance(r);
      }
    }
  }
  const uint64_t rollbacks = sides[0].stats.rollbacks + sides[1].stats.rollbacks - rollbacks_before;
  state.counters["rollbacks_per_side_second"] =
      benchmark::Counter(static_cast<double>(rollbacks) / 2.0 / static_cast<double>(state.iterations()));
  // Seconds of processor time a side spends on one second of play.
  state.counters["cpu_s_per_side_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 2.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(play_second_150ms)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
