// The invaders' bullets: the fire of normal mode and of the invader player,
// and the fall, drift and hits of every bullet.
#include <algorithm>
#include <cstdlib>

#include "game/frame_events.h"
#include "game/rules.h"
#include "game/world.h"

namespace {

// The lowest living invader of a column, or -1.
int lowest_living_row(const World& w, int c) {
  for (int r = grid_rows - 1; r >= 0; --r) {
    if (alive(w, c, r)) return r;
  }
  return -1;
}

void launch_bullet(World& w, int i, int c, int r) {
  w.bullet_active[i] = 1;
  w.bullet_x[i] = saturate(int64_t{w.invader_x[c][r]} + 10);
  w.bullet_y[i] = saturate(int64_t{w.invader_y[c][r]} + 15);
  note_event(event_invader_bullet);
}

// Chooses aim_column and aim_row: per column from the bottom, the first living
// invader no farther from the hero than the best so far. Returns whether an aim
// was chosen in this search.
bool aim_search(World& w) {
  int64_t best = 999;
  bool chosen = false;
  for (int c = 0; c < grid_columns; ++c) {
    for (int r = grid_rows - 1; r >= 0; --r) {
      if (!alive(w, c, r)) continue;
      const int64_t d = std::llabs(int64_t{w.hero_x} - w.invader_x[c][r]);
      if (d <= best) {
        w.aim_column = c;
        w.aim_row = r;
        best = d;
        chosen = true;
        break;
      }
    }
  }
  return chosen;
}

int32_t normal_cooldown(const World& w) { return trunc_to_int(60.0 / w.bullet_slots); }

// Up to 11 random columns; the first that holds a living invader fires.
void random_shot(World& w, int i) {
  for (int tries = 0; tries < 11; ++tries) {
    const int32_t c = (11 * random15(w) - 11) / 32767;
    const int r = lowest_living_row(w, c);
    if (r >= 0) {
      launch_bullet(w, i, c, r);
      return;
    }
  }
}

double drift(const World& w, int i) {
  if (!player_mode(w)) {
    return i == 0 ? 0.0 : (2 * i - int64_t{w.bullet_slots}) * 0.6;
  }
  if (i % 3 == 0) return 0.0;
  return (i % 2 == 0 ? i : -i) * 0.2;
}

// Truncation toward zero, saturating, of a value that is never NaN: in
// WebAssembly one saturating conversion, elsewhere a clamp that vectorises.
int32_t trunc_finite(double value) {
#if defined(__wasm_nontrapping_fptoint__)
  return __builtin_wasm_trunc_saturate_s_i32_f64(value);
#else
  return static_cast<int32_t>(std::min(std::max(value, -2147483648.0), 2147483647.0));
#endif
}

bool bullet_hits_hero(World& w, int i) {
  if (!point_in_box(w.bullet_x[i], w.bullet_y[i], w.hero_x, w.hero_y, hero_box, 0, 0)) {
    return false;
  }
  hit_hero(w, 1, 100);
  return true;
}

bool bullet_hits_bunker(World& w, int i) {
  if (!wear_bunker(w, w.bullet_x[i], w.bullet_y[i])) return false;
  if (player_mode(w)) add_to(w.enemy_score, 13);
  return true;
}

}  // namespace

void tick_fire_cooldown(World& w) {
  if (w.fire_cooldown >= 1) add_to(w.fire_cooldown, -1);
}

void fire_invader_bullets(World& w) {
  const bool aimed = aim_search(w);
  if (w.bullet_active[0] == 0 && w.fire_cooldown <= 0 && aimed) {
    launch_bullet(w, 0, w.aim_column, w.aim_row);
    w.fire_cooldown = normal_cooldown(w);
  }
  // While the cooldown runs no slot fires, and nothing else here sets it.
  for (int i = 1; i < w.bullet_slots && i < slot_room; ++i) {
    if (w.fire_cooldown > 0) return;
    if (w.bullet_active[i] != 0) continue;
    random_shot(w, i);
    w.fire_cooldown = normal_cooldown(w);
  }
}

void fire_player_bullet(World& w) {
  // While the cooldown runs no slot fires, and nothing else here sets it.
  for (int i = 0; i < w.bullet_slots && i < slot_room; ++i) {
    if (w.fire_cooldown > 0) return;
    if (w.bullet_active[i] != 0) continue;
    add_to(w.aim_column, 1);
    if (w.aim_column >= 11) w.aim_column = 0;
    // aim_row is the search cursor: it ends on the firing row, or -1.
    for (w.aim_row = grid_rows - 1; w.aim_row >= 0; --w.aim_row) {
      if (alive(w, w.aim_column, w.aim_row)) break;
    }
    if (w.aim_row >= 0) {
      launch_bullet(w, i, w.aim_column, w.aim_row);
      w.fire_cooldown = trunc_to_int(60.0 / w.bullet_slots + 1);
    }
  }
}

void move_invader_bullets(World& w) {
  // No hit changes the number of slots.
  const int slots = slots_to_last_taken(w.bullet_active, std::min(w.bullet_slots, slot_room));
  // Each bullet's new x first, in a loop of its own: the conversions from
  // floating point keep the loop below in 32-bit integers.
  int32_t new_xs[slot_room];
  for (int i = 0; i < slots; ++i) {
    const int32_t x = w.bullet_x[i];
    new_xs[i] = w.bullet_active[i] == 1 ? trunc_finite(x + drift(w, i)) : x;
  }
  // No hit moves the hero, so his box holds for every bullet.
  const Span hero_xs = span_between(w.hero_x, int64_t{w.hero_x} + hero_box.width);
  const Span hero_ys = span_between(w.hero_y, int64_t{w.hero_y} + hero_box.height);
  // Every bullet moves first, and those that may meet the hero or a bunker
  // cell are marked: what a bullet hits depends on its own place and on the
  // cells that earlier bullets cleared, never on later bullets' places.
  int32_t near[slot_room];
  int32_t any_near = 0;
  for (int i = 0; i < slots; ++i) {
    const bool active = w.bullet_active[i] == 1;
    const int32_t y_before = w.bullet_y[i];
    const int32_t x = new_xs[i];
    const int32_t y = active ? (y_before > INT32_MAX - 8 ? INT32_MAX : y_before + 8) : y_before;
    w.bullet_x[i] = x;
    w.bullet_y[i] = y;
    const bool hero_x_near = within(hero_xs, x), hero_y_near = within(hero_ys, y);
    const bool band_x_near = within(bunker_band_xs, x), band_y_near = within(bunker_band_ys, y);
    near[i] = active & ((hero_x_near & hero_y_near) | (band_x_near & band_y_near));
    any_near |= near[i];
    const bool fallen = active & (near[i] == 0) & (y >= 620);
    w.bullet_active[i] = fallen ? 0 : w.bullet_active[i];
  }
  if (any_near == 0) return;
  for (int i = 0; i < slots; ++i) {
    if (near[i] != 0 && (bullet_hits_hero(w, i) || bullet_hits_bunker(w, i) || w.bullet_y[i] >= 620)) {
      w.bullet_active[i] = 0;
    }
  }
}
