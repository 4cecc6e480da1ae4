// The game core alone, on a display that does nothing: frames a second on one
// core in every mode, both sides pressing keys, and in the heavy frames of 95
// hero shots and 50 invader bullets.
#include <cstdio>

#include "bench/bench_scenes.h"
#include "bench/bench_table.h"
#include "game/world.h"
#include "platform/draw.h"

Surface* front_surface = nullptr;
Surface* back_surface = nullptr;
Surface* sprite_surface = nullptr;
Surface* backdrop_surface = nullptr;
Palette* palette = nullptr;
PaletteEntry palette_entries[256];
void blit_sprite(Surface*, int32_t, int32_t, int32_t, int32_t, Surface*, int32_t, int32_t, uint8_t) {}
void fill_rect(Surface*, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void draw_text(Surface*, int32_t, int32_t, const char*, int32_t, int32_t, int32_t) {}
void flip_frame() {}

namespace {

World world;
World scene_world;
uint32_t frame = 0;

// Holds a key for `length` frames out of every `period`, from `phase` on.
void pulse(uint32_t period, uint32_t phase, uint32_t length, uint8_t key) {
  if (frame % period == phase) key_event_down(world, key);
  if (frame % period == (phase + length) % period) key_event_up(world, key);
}

// One frame of a game in `mode`, both sides busy; a game that went back to
// the title screen picks the mode again.
void busy_frame(int32_t mode) {
  if (world.state == state_title) key_event_down(world, world.mode < mode ? key_right : key_up);
  pulse(74, 0, 37, key_left);
  pulse(74, 37, 37, key_right);
  pulse(9, 0, 4, key_up);
  pulse(300, 10, 1, key_shift);
  pulse(1000, 500, 200, key_3);
  pulse(1000, 800, 2, key_return);
  pulse(50, 20, 1, key_down);
  pulse(90, 5, 30, key_z);
  pulse(90, 50, 30, key_c);
  pulse(20, 3, 5, key_x);
  pulse(400, 100, 3, key_a);
  pulse(250, 40, 1, key_space);
  pulse(250, 60, 1, key_d);
  pulse(35, 7, 1, key_s);
  pulse(700, 200, 20, key_1);
  frame_step(world, 30u * frame);
  ++frame;
}

void report(const char* measure, double seconds_per_frame) {
  const double per_second = 1.0 / seconds_per_frame;
  char figure[64];
  std::snprintf(figure, sizeof figure, "%.0f frames/s", per_second);
  bench::row(measure, "-", ">= 1,000,000 frames/s", figure, per_second >= 1e6);
}

double per_frame(void (*step)(), int batches, uint64_t frames_per_batch) {
  std::vector<double> times;
  for (int b = 0; b < batches; ++b) {
    const double start = bench::seconds_now();
    for (uint64_t i = 0; i < frames_per_batch; ++i) step();
    times.push_back((bench::seconds_now() - start) / static_cast<double>(frames_per_batch));
  }
  return bench::median(times);
}

int32_t current_mode = mode_normal;
void busy_frame_of_mode() { busy_frame(current_mode); }

// Eight frames from the heavy scene, the World restored first (counted).
void eight_heavy_frames() {
  world = scene_world;
  for (int i = 0; i < 8; ++i) frame_step(world, 30u * static_cast<uint32_t>(i));
}

}  // namespace

int main() {
  const struct {
    int32_t mode;
    const char* measure;
  } modes[] = {{mode_normal, "core alone, normal mode, 300,000 frames"},
               {mode_invader, "core alone, invader mode, 300,000 frames"},
               {mode_versus, "core alone, versus mode, 300,000 frames"}};
  for (const auto& m : modes) {
    init_world(world);
    frame = 0;
    current_mode = m.mode;
    report(m.measure, per_frame(busy_frame_of_mode, 5, 60000));
  }
  bench::build_scene(scene_world, bench::Scene::shots);
  report("core alone, 95 shots and 50 bullets", per_frame(eight_heavy_frames, 9, 20000) / 8);
  return 0;
}
