// The hero cannon and its shots.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "game/rules.h"
#include "game/world.h"

namespace {

constexpr int32_t triple_threshold = 12;

// A box that holds the widened boxes of a formation row's living invaders;
// a shot outside it hits none of them. Hits only remove invaders during the
// shots' update, so a box taken at its start stays large enough.
struct RowBox {
  int64_t left, right, top, bottom;
};

// Row boxes, and after them the box of all rows. Each box reaches as far as
// the widest and tallest kind from its invaders' corners: a little larger at
// times, never too small, and taken in one pass down the columns, whose
// cells lie side by side, without looking up each invader's kind.
void take_row_boxes(const World& w, RowBox (&boxes)[grid_rows + 1]) {
  int64_t widest = INT64_MIN, tallest = INT64_MIN;
  for (const InvaderKind& kind : w.kind_table) {
    widest = std::max<int64_t>(widest, kind.width);
    tallest = std::max<int64_t>(tallest, kind.height);
  }
  int32_t least_x[grid_rows], most_x[grid_rows], least_y[grid_rows], most_y[grid_rows];
  std::fill_n(least_x, grid_rows, INT32_MAX);
  std::fill_n(least_y, grid_rows, INT32_MAX);
  std::fill_n(most_x, grid_rows, INT32_MIN);
  std::fill_n(most_y, grid_rows, INT32_MIN);
  for (int c = 0; c < grid_columns; ++c) {
    for (int r = 0; r < grid_rows; ++r) {
      const bool living = alive(w, c, r);
      const int32_t x = w.invader_x[c][r], y = w.invader_y[c][r];
      least_x[r] = std::min(least_x[r], living ? x : INT32_MAX);
      most_x[r] = std::max(most_x[r], living ? x : INT32_MIN);
      least_y[r] = std::min(least_y[r], living ? y : INT32_MAX);
      most_y[r] = std::max(most_y[r], living ? y : INT32_MIN);
    }
  }
  RowBox all{INT64_MAX, INT64_MIN, INT64_MAX, INT64_MIN};
  for (int r = 0; r < grid_rows; ++r) {
    RowBox box{INT64_MAX, INT64_MIN, INT64_MAX, INT64_MIN};
    if (least_x[r] <= most_x[r]) {
      box = RowBox{int64_t{least_x[r]} - shot_margin_x, most_x[r] + widest + shot_margin_x,
                   int64_t{least_y[r]} - shot_margin_y, most_y[r] + tallest + shot_margin_y};
    }
    boxes[r] = box;
    all = RowBox{std::min(all.left, box.left), std::max(all.right, box.right), std::min(all.top, box.top),
                 std::max(all.bottom, box.bottom)};
  }
  boxes[grid_rows] = all;
}

bool outside(const RowBox& box, int64_t x, int64_t y) {
  return (y < box.top) | (y > box.bottom) | (x < box.left) | (x > box.right);
}

// The first living invader, rows before columns, whose widened box holds the shot.
bool shot_hits_invader(World& w, int i, const RowBox (&boxes)[grid_rows + 1]) {
  if (outside(boxes[grid_rows], w.shot_x[i], w.shot_y[i])) return false;
  for (int r = 0; r < grid_rows; ++r) {
    if (outside(boxes[r], w.shot_x[i], w.shot_y[i])) continue;
    for (int c = 0; c < grid_columns; ++c) {
      if (!alive(w, c, r)) continue;
      const InvaderKind& kind = w.kind_table[w.invader_kind[c][r]];
      if (point_in_box(w.shot_x[i], w.shot_y[i], w.invader_x[c][r], w.invader_y[c][r],
                       {kind.width, kind.height}, shot_margin_x, shot_margin_y)) {
        kill_invader(w, c, r);
        return true;
      }
    }
  }
  return false;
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
      if (alive(w, c, r) && std::llabs(int64_t{w.invader_x[c][r]} - w.hero_x) <= 10) {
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
  RowBox boxes[grid_rows + 1];
  bool boxes_taken = false;
  // No hit changes the number of slots.
  const int slots = std::min(w.shot_slots, slot_room);
  for (int i = 0; i < slots; ++i) {
    if (w.shot_active[i] != 0) {
      add_to(w.shot_y[i], -int64_t{speed});
      if (!boxes_taken) take_row_boxes(w, boxes);
      boxes_taken = true;
      if (shot_hits_invader(w, i, boxes) || wear_bunker(w, w.shot_x[i], w.shot_y[i])) {
        w.shot_active[i] = 0;
      }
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
    if (ufo_up && point_in_box(w.shot_x[i], w.shot_y[i], w.ufo_x, ufo_flight_y, ufo_box, 0, 0)) {
      w.shot_active[i] = 0;
      add_to(w.score, 500);
      add_to(w.sp_p, 500);
      w.ufo_active = 0;
      w.ufo_burst = 50;
    }
  }
  return ufo_was_up;
}
