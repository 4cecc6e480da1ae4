// The hero cannon and its shots.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "game/frame_events.h"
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
// times, never too small, and taken without looking up each invader's kind.
void take_row_boxes(const World& w, RowBox (&boxes)[grid_rows + 1]) {
  const BoxSize largest = largest_kind_box(w);
  RowBox all{INT64_MAX, INT64_MIN, INT64_MAX, INT64_MIN};
  for (int r = 0; r < grid_rows; ++r) {
    int32_t least_x = INT32_MAX, most_x = INT32_MIN, least_y = INT32_MAX, most_y = INT32_MIN;
    for (int c = 0; c < grid_columns; ++c) {
      const bool living = alive(w, c, r);
      const int32_t x = w.invader_x[c][r], y = w.invader_y[c][r];
      least_x = std::min(least_x, living ? x : INT32_MAX);
      most_x = std::max(most_x, living ? x : INT32_MIN);
      least_y = std::min(least_y, living ? y : INT32_MAX);
      most_y = std::max(most_y, living ? y : INT32_MIN);
    }
    RowBox box{INT64_MAX, INT64_MIN, INT64_MAX, INT64_MIN};
    if (least_x <= most_x) {
      box = RowBox{int64_t{least_x} - shot_margin_x, most_x + int64_t{largest.width} + shot_margin_x,
                   int64_t{least_y} - shot_margin_y, most_y + int64_t{largest.height} + shot_margin_y};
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

// Heights that hold every living invader's widened box: those of the box of
// all rows. Shots at other heights hit no invader. With no invader left, the
// one height INT32_MAX stands for none.
Span formation_heights(const RowBox& all) {
  if (all.top > all.bottom) return {INT32_MAX, 0};
  return span_between(all.top, all.bottom);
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
      note_event(event_hero_shot);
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
      note_event(event_hero_shot);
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
  // No hit changes the number of slots.
  const int slots = slots_to_last_taken(w.shot_active, std::min(w.shot_slots, slot_room));
  if (slots <= 0) return;
  RowBox boxes[grid_rows + 1];
  take_row_boxes(w, boxes);
  const Span formation = formation_heights(boxes[grid_rows]);
  // y - speed saturates below `lowest` and above `highest`; the bounds let the
  // loop below work in 32 bits, several shots at a time.
  const int32_t lowest = saturate(int64_t{INT32_MIN} + speed);
  const int32_t highest = saturate(int64_t{INT32_MAX} + speed);
  // Every shot moves first, and those at the heights of the formation or of
  // the bunker band are marked: what a shot hits depends on its own place and
  // on what earlier shots removed, never on later shots' places. The loop
  // has no branch, so that the compiler moves several shots at a time.
  auto all_bits_if = [](bool b) { return -static_cast<int32_t>(b); };
  int32_t near[slot_room];
  int32_t any_near = 0;
  for (int i = 0; i < slots; ++i) {
    const int32_t active = w.shot_active[i];
    const int32_t y_before = w.shot_y[i];
    const int32_t lowered = static_cast<int32_t>(static_cast<uint32_t>(std::clamp(y_before, lowest, highest)) -
                                                 static_cast<uint32_t>(speed));
    const int32_t y = active != 0 ? lowered : y_before;
    w.shot_y[i] = y;
    const int32_t by_formation = within(formation, y), by_band = within(bunker_band_ys, y);
    near[i] = (by_formation | by_band) & all_bits_if(active != 0);
    any_near |= near[i];
    w.shot_active[i] = active & all_bits_if(y > 0);
  }
  if (any_near == 0) return;
  for (int i = 0; i < slots; ++i) {
    if (near[i] != 0 && (shot_hits_invader(w, i, boxes) || wear_bunker(w, w.shot_x[i], w.shot_y[i]))) {
      w.shot_active[i] = 0;
    }
  }
}

bool shots_hit_ufo(World& w) {
  const bool tested_once = w.mode != mode_invader;
  const bool ufo_was_up = w.ufo_active == 1;
  // Only a hit changes ufo_active, and only to 0.
  if (!ufo_was_up) return false;
  const int slots = slots_to_last_taken(w.shot_active, std::min(w.shot_slots, slot_room));
  for (int i = 0; i < slots; ++i) {
    if (w.shot_active[i] == 0) continue;
    const bool ufo_up = tested_once ? ufo_was_up : w.ufo_active == 1;
    if (ufo_up && point_in_box(w.shot_x[i], w.shot_y[i], w.ufo_x, ufo_flight_y, ufo_box, 0, 0)) {
      w.shot_active[i] = 0;
      add_to(w.score, 500);
      add_to(w.sp_p, 500);
      w.ufo_active = 0;
      w.ufo_burst = 50;
      note_event(event_ufo_destroyed);
      note_event(event_ufo_gone);
    }
  }
  return ufo_was_up;
}
