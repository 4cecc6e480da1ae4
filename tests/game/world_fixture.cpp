/*
 * Brings the one shared World to a known point by writing its fields directly, so that a test can
 * run a single frame from there. A fresh World comes first, then the play set-up built on it, then
 * single pieces placed on top; another fresh World wipes them all, even through older references.
 * The generator helpers repeat the random rule apart from the game and also run it backwards.
 */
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
  // Two rows share a kind: rows 0 to 5 give 0, 0, 1, 1, 2, 2.
  w.invader_kind[column][row] = row / 2;
}

void clear_bunkers(World& w) {
  for (auto& column : w.bunker_cells) {
    for (auto& cell : column) cell = 0;
  }
}

void add_shot(World& w, int slot, int32_t x, int32_t y) {
  w.shot_active[slot] = 1;
  w.shot_x[slot] = x;
  w.shot_y[slot] = y;
}

void add_bullet(World& w, int slot, int32_t x, int32_t y) {
  w.bullet_active[slot] = 1;
  w.bullet_x[slot] = x;
  w.bullet_y[slot] = y;
}

void fly_ufo(World& w, int32_t x) {
  w.ufo_active = 1;
  w.ufo_x = x;
}

void fly_star(World& w, int32_t x, int32_t y, int32_t heading, int32_t boost) {
  // The heading indexes both tables unchecked, so it must be 0 to 5.
  const int32_t dx_of_heading[6] = {0, 2, 2, 0, -2, -2};
  const int32_t dy_of_heading[6] = {3, 1, -1, -3, -1, 1};
  w.star_active = 1;
  w.star_x = x;
  w.star_y = y;
  w.star_heading = heading;
  w.star_dx = dx_of_heading[heading];
  w.star_dy = dy_of_heading[heading];
  w.star_boost = boost;
}

void still_star(World& w, int32_t x, int32_t y, int32_t boost) {
  // Must come first, as it writes the steps zeroed below.
  fly_star(w, x, y, 0, boost);
  w.star_dx = 0;
  w.star_dy = 0;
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
  // An odd number is its own inverse modulo 8, so 3 bits are right at the start, then 6, 12, 24
  // and 48.
  for (int i = 0; i < 5; ++i) inverse *= 2u - multiplier * inverse;
  // Puts the value in bits 16 to 30, so it must be 0 to 32767.
  const uint32_t wanted = static_cast<uint32_t>(value) << 16;
  return (wanted - 2531011u) * inverse;
}
