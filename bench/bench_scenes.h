// The play frames the benchmarks measure, built on the game's own stage setup.
#pragma once

#include <cstdint>

#include "game/world.h"

namespace bench {

enum class Scene {
  light,  // a stage's first frame: 66 invaders, the bunkers, the hero
  heavy,  // 66 invaders, 50 bullets, 200 bunker bars, the bomb
  shots,  // the heavy frame with 95 hero shots as well
};

// A World in state play showing the scene; the bullets, shots and the bomb
// are placed where the next eight steps move them without hitting anything.
inline void build_scene(World& w, Scene scene) {
  init_world(w);
  w.state = state_stage_setup;
  w.mode = mode_normal;
  frame_step(w, 0);
  if (scene == Scene::light) return;
  int32_t bars = 0;
  for (int r = 0; r < bunker_rows; ++r) {
    for (int c = 0; c < bunker_columns; ++c) {
      const bool standing = bars < 200 && (c % 5 != 4);
      w.bunker_cells[c][r] = standing ? 1 : 0;
      bars += standing ? 1 : 0;
    }
  }
  w.bullet_slots = 50;
  for (int i = 0; i < 50; ++i) {
    w.bullet_active[i] = 1;
    w.bullet_x[i] = 15 + 12 * i;
    w.bullet_y[i] = 240 + (i % 5) * 10;
  }
  w.fire_cooldown = 1000;
  w.bomb_active = 1;
  w.bomb_x = 600;
  w.bomb_y = 460;
  if (scene != Scene::shots) return;
  w.shot_slots = 95;
  for (int i = 0; i < 95; ++i) {
    w.shot_active[i] = 1;
    w.shot_x[i] = 6 * i;
    w.shot_y[i] = 330 + (i % 4) * 3;
  }
}

}  // namespace bench
