#include "world_fixture.h"

World& fresh_world() {
  static World world;
  init_world(world);
  reset_display();
  return world;
}

World& play_world(int32_t mode) {
  World& w = fresh_world();
  w.state = state_stage_setup;
  w.mode = mode;
  w.carry_over = 0;
  w.hero_x = 0;
  w.hero_y = 450;
  stage_setup(w);
  clear_recording();
  return w;
}

void kill_all_invaders(World& w) {
  for (int c = 0; c < grid_columns; ++c) {
    for (int r = 0; r < grid_rows; ++r) {
      w.invader_hp[c][r] = 0;
      w.invader_burst[c][r] = 0;
    }
  }
}

void place_invader(World& w, int column, int row, int32_t x, int32_t y) {
  w.invader_hp[column][row] = 1;
  w.invader_x[column][row] = x;
  w.invader_y[column][row] = y;
  w.invader_burst[column][row] = 0;
  w.invader_kind[column][row] = row / 2;
}

void clear_bunkers(World& w) {
  for (auto& column : w.bunker_cells) {
    for (auto& cell : column) cell = 0;
  }
}

void hold(World& w, uint8_t key) { w.key_down[key] = 1; }
void release(World& w, uint8_t key) { w.key_down[key] = 0; }

void release_all_keys(World& w) {
  for (auto& entry : w.key_down) entry = 0;
}

uint32_t next_random_state(uint32_t state) { return state * 214013u + 2531011u; }

int32_t random_value_of_state(uint32_t state) {
  return static_cast<int32_t>((state >> 16) & 0x7FFFu);
}

uint32_t state_before_value(int32_t value) {
  // The multiplier is odd, so it has an inverse modulo 2^32 (Newton's iteration).
  const uint32_t multiplier = 214013u;
  uint32_t inverse = multiplier;
  for (int i = 0; i < 5; ++i) inverse *= 2u - multiplier * inverse;
  const uint32_t wanted = static_cast<uint32_t>(value) << 16;
  return (wanted - 2531011u) * inverse;
}
