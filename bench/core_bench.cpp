// The game core alone, on a display that does nothing: frames a second on one
// core in every mode, both sides pressing keys, and in the heavy frames of 95
// hero shots and 50 invader bullets.
//
// With --script FILE --frames N it plays an input script instead, its events
// read into memory first, and prints the seconds a frame of the best of
// three plays: the core alone on the script the runner benchmark plays.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/bench_scenes.h"
#include "bench/bench_table.h"
#include "game/frame_period.h"
#include "common/session_script.h"
#include "game/world.h"

namespace {

// Each measure plays its own World, so that the measures can take turns.
struct Measure {
  const char* name;
  int32_t mode;  // -1: the heavy scene
  World world;
  uint32_t frame;
  std::vector<double> seconds_per_frame;
};

Measure measures[] = {
    {"core alone, normal mode", mode_normal, {}, 0, {}},
    {"core alone, invader mode", mode_invader, {}, 0, {}},
    {"core alone, versus mode", mode_versus, {}, 0, {}},
    {"core alone, 95 shots and 50 bullets", -1, {}, 0, {}},
};
World scene_world;

// Holds a key for `length` frames out of every `period`, from `phase` on.
void pulse(Measure& m, uint32_t period, uint32_t phase, uint32_t length, uint8_t key) {
  if (m.frame % period == phase) key_event_down(m.world, key);
  if (m.frame % period == (phase + length) % period) key_event_up(m.world, key);
}

// On the title screen only the key that moves the cursor toward the
// measure's mode, or once there Up, which starts it, is held: the keys of
// play would move the cursor too.
void pick_mode(Measure& m) {
  World& w = m.world;
  for (int key = 0; key < 256; ++key) key_event_up(w, static_cast<uint8_t>(key));
  key_event_down(w, w.mode < m.mode ? key_right : w.mode > m.mode ? key_left : key_up);
  frame_step(w, frame_period_ms * m.frame);
  ++m.frame;
}

// One frame of a game in the measure's mode, both sides busy; a game that
// went back to the title screen picks the mode again.
void busy_frame(Measure& m) {
  World& w = m.world;
  if (w.state == state_title) {
    pick_mode(m);
    return;
  }
  pulse(m, 74, 0, 37, key_left);
  pulse(m, 74, 37, 37, key_right);
  pulse(m, 9, 0, 4, key_up);
  pulse(m, 300, 10, 1, key_shift);
  pulse(m, 1000, 500, 200, key_3);
  pulse(m, 1000, 800, 2, key_return);
  pulse(m, 50, 20, 1, key_down);
  pulse(m, 90, 5, 30, key_z);
  pulse(m, 90, 50, 30, key_c);
  pulse(m, 20, 3, 5, key_x);
  pulse(m, 400, 100, 3, key_a);
  pulse(m, 250, 40, 1, key_space);
  pulse(m, 250, 60, 1, key_d);
  pulse(m, 35, 7, 1, key_s);
  pulse(m, 700, 200, 20, key_1);
  frame_step(w, frame_period_ms * m.frame);
  ++m.frame;
}

// Eight frames from the heavy scene, the World restored first (counted).
void eight_heavy_frames(Measure& m) {
  m.world = scene_world;
  for (uint32_t i = 0; i < 8; ++i) frame_step(m.world, frame_period_ms * i);
}

void batch(Measure& m) {
  constexpr uint32_t frames = 20000;
  const double start = bench::seconds_now();
  if (m.mode < 0) {
    for (uint32_t i = 0; i < frames / 8; ++i) eight_heavy_frames(m);
  } else {
    for (uint32_t i = 0; i < frames; ++i) busy_frame(m);
  }
  m.seconds_per_frame.push_back((bench::seconds_now() - start) / frames);
}

// The script's frames on the core alone, events delivered as the runner does.
double script_seconds_per_frame(const std::vector<ScriptEvent>& events, int32_t high_score, uint32_t frames) {
  static World w;
  init_world(w);
  w.high_score = high_score;
  std::size_t next = 0;
  const double start = bench::seconds_now();
  for (uint32_t frame = 0; frame < frames; ++frame) {
    for (; next < events.size() && events[next].frame == frame; ++next) {
      const ScriptEvent& e = events[next];
      if (e.down && (e.key == key_escape || e.key == key_pause)) return (bench::seconds_now() - start) / frame;
      if (e.down) key_event_down(w, e.key);
      else key_event_up(w, e.key);
    }
    frame_step(w, 30u * frame);
  }
  __asm__ volatile("" : : "r"(&w) : "memory");
  return (bench::seconds_now() - start) / frames;
}

int play_script(const char* path, uint32_t frames) {
  std::vector<ScriptEvent> events;
  ScriptStart start{};
  char error[512];
  if (!read_script(path, events, error, sizeof error, &start)) {
    std::fprintf(stderr, "core_bench: %s\n", error);
    return 1;
  }
  double best = 1e9;
  for (int r = 0; r < 3; ++r) best = std::min(best, script_seconds_per_frame(events, start.high_score, frames));
  std::printf("%.9f\n", best);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--script") == 0 && std::strcmp(argv[3], "--frames") == 0) {
    return play_script(argv[2], static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)));
  }
  bench::build_scene(scene_world, bench::Scene::shots);
  for (Measure& m : measures) init_world(m.world);
  // The measures take turns, batch by batch, so that they share the machine's moods.
  for (int round = 0; round < 21; ++round) {
    for (Measure& m : measures) batch(m);
  }
  for (const Measure& m : measures) {
    const double per_second = 1.0 / bench::median(m.seconds_per_frame);
    char measure[128], figure[64];
    std::snprintf(measure, sizeof measure, "%s, 21 x 20,000 frames", m.name);
    std::snprintf(figure, sizeof figure, "%.0f frames/s", per_second);
    bench::row(measure, "-", ">= 1,000,000 frames/s", figure, per_second >= 1e6);
  }
  return 0;
}
