// The hero cannon and its shots.
#include <cstdlib>

#include "game/world.h"

namespace {

constexpr int32_t triple_threshold = 12;

// Pays a hit on a living invader: it dies and its explosion starts.
void kill_invader(World& w, int c, int r) {
  add_to(w.invader_hp[c][r], -1);
  w.invader_burst[c][r] = 20;
  add_to(w.score, 13);
  add_to(w.sp_p, 13);
}

// The first living invader, rows before columns, whose widened box holds the shot.
bool shot_hits_invader(World& w, int i) {
  const int64_t x = w.shot_x[i], y = w.shot_y[i];
  for (int r = 0; r < grid_rows; ++r) {
    for (int c = 0; c < grid_columns; ++c) {
      if (w.invader_hp[c][r] < 1) continue;
      const InvaderKind& kind = w.kind_table[w.invader_kind[c][r]];
      const int64_t ix = w.invader_x[c][r], iy = w.invader_y[c][r];
      if (ix - 2 <= x && x <= ix + kind.width + 2 && iy - 5 <= y && y <= iy + kind.height + 5) {
        kill_invader(w, c, r);
        return true;
      }
    }
  }
  return false;
}

bool shot_hits_bunker(World& w, int i) {
  const int32_t x = w.shot_x[i], y = w.shot_y[i];
  if (x < 50 || x > 550 || y < 380 || y > 430) return false;
  int32_t& cell = w.bunker_cells[(x - 50) / 10][(y - 380) / 10];
  if (cell < 1) return false;
  cell = 0;
  return true;
}

// A shot at (hero_x + dx, hero_y + dy).
void place_shot(World& w, int i, int32_t dx, int32_t dy) {
  w.shot_active[i] = 1;
  w.shot_x[i] = saturate(int64_t{w.hero_x} + dx);
  w.shot_y[i] = saturate(int64_t{w.hero_y} + dy);
}

void fire_single(World& w) {
  for (int i = 0; i < w.shot_slots && i < slot_room; ++i) {
    if (w.shot_active[i] != 0) continue;
    if (w.shot_cooldown <= 0) {
      place_shot(w, i, 15, 0);
      w.shot_cooldown = 3;
    }
    return;
  }
}

void fire_triple(World& w) {
  for (int i = 0; i + 2 < w.shot_slots && i + 2 < slot_room; ++i) {
    if (w.shot_active[i] != 0 || w.shot_active[i + 1] != 0 || w.shot_active[i + 2] != 0) continue;
    if (w.shot_cooldown <= 0) {
      place_shot(w, i, 0, -11);
      place_shot(w, i + 1, 15, 0);
      place_shot(w, i + 2, 30, 11);
      w.shot_cooldown = 4;
    }
    return;
  }
}

}  // namespace

void move_hero_by_keys(World& w) {
  if (held(w, key_left)) {
    add_to(w.hero_x, -8);
    if (w.hero_x <= 0) w.hero_x = 0;
  }
  if (held(w, key_right)) {
    add_to(w.hero_x, 8);
    if (w.hero_x >= 600) w.hero_x = 600;
  }
}

void move_hero_auto(World& w) {
  if (w.hero_x <= 620 && w.hero_ai_dir == 1) {
    add_to(w.hero_x, 3);
    if (w.hero_x > 620) w.hero_ai_dir = -1;
  }
  if (w.hero_x >= 0 && w.hero_ai_dir == -1) {
    add_to(w.hero_x, -3);
    if (w.hero_x < 0) w.hero_ai_dir = 1;
  }
}

bool hero_has_target(const World& w) {
  for (int r = 0; r < grid_rows; ++r) {
    for (int c = 0; c < grid_columns; ++c) {
      if (w.invader_hp[c][r] > 0 &&
          std::llabs(int64_t{w.invader_x[c][r]} - w.hero_x) <= 10) {
        return true;
      }
    }
  }
  return false;
}

void fire_shot(World& w) {
  if (w.shot_slots > triple_threshold) fire_triple(w);
  else fire_single(w);
}

void update_shots(World& w, int32_t speed) {
  for (int i = 0; i < w.shot_slots && i < slot_room; ++i) {
    if (w.shot_active[i] != 0) {
      add_to(w.shot_y[i], -int64_t{speed});
      if (shot_hits_invader(w, i) || shot_hits_bunker(w, i)) w.shot_active[i] = 0;
    }
    if (w.shot_y[i] <= 0) w.shot_active[i] = 0;
  }
}

bool shots_hit_ufo(World& w) {
  const bool tested_once = w.mode != mode_invader;
  const bool ufo_was_up = w.ufo_active == 1;
  for (int i = 0; i < w.shot_slots && i < slot_room; ++i) {
    if (w.shot_active[i] == 0) continue;
    const bool ufo_up = tested_once ? ufo_was_up : w.ufo_active == 1;
    const int64_t x = w.shot_x[i], y = w.shot_y[i];
    if (ufo_up && w.ufo_x <= x && x <= int64_t{w.ufo_x} + 57 && 10 <= y && y <= 44) {
      w.shot_active[i] = 0;
      add_to(w.score, 500);
      add_to(w.sp_p, 500);
      w.ufo_active = 0;
      w.ufo_burst = 50;
    }
  }
  return ufo_was_up;
}
