// Rules that several areas of the core share: who is alive, who plays the
// invaders, the bunker band, the hit boxes, and what a hit on an invader or on
// the hero does.
#pragma once

#include <cstdint>

#include "game/frame_events.h"
#include "game/world.h"

// An invader is present while its hp is 1 or more.
inline bool alive(const World& w, int c, int r) { return w.invader_hp[c][r] >= 1; }

// Invader and versus modes, in which a player commands the invaders and earns
// enemy_score.
inline bool player_mode(const World& w) { return w.mode != mode_normal; }

// ---- The bunker band ----

// Cell (c, r) is the 10 x 10 square at (bunker_left + 10c, bunker_top + 10r).
inline constexpr int32_t bunker_left = 50;
inline constexpr int32_t bunker_top = 380;
inline constexpr int32_t bunker_cell_size = 10;
inline constexpr int32_t bunker_right = bunker_left + bunker_cell_size * bunker_columns;  // 550
inline constexpr int32_t bunker_bottom = bunker_top + bunker_cell_size * bunker_rows;    // 430

inline constexpr int32_t bunker_cell_x(int c) { return bunker_left + bunker_cell_size * c; }
inline constexpr int32_t bunker_cell_y(int r) { return bunker_top + bunker_cell_size * r; }

// The band's test includes its right and bottom edges, so x = 550 and y = 430
// map to column 50 and row 5, one past the cells in use. The room has that
// column and row to spare, and no stage setup writes them, so a point on
// those edges reads a cell that is always gone and hits nothing.
static_assert(bunker_columns < bunker_room_columns && bunker_rows < bunker_room_rows);

// The cell under the point (x, y), or nullptr outside the band.
inline int32_t* bunker_cell_at(World& w, int64_t x, int64_t y) {
  // One branch for the four edges: most points tested are far from the band.
  if ((y < bunker_top) | (y > bunker_bottom) | (x < bunker_left) | (x > bunker_right)) return nullptr;
  return &w.bunker_cells[(x - bunker_left) / bunker_cell_size][(y - bunker_top) / bunker_cell_size];
}

// Clears a standing cell under the point; returns whether there was one.
inline bool wear_bunker(World& w, int64_t x, int64_t y) {
  int32_t* cell = bunker_cell_at(w, x, y);
  if (cell == nullptr || *cell < 1) return false;
  *cell = 0;
  return true;
}

// ---- Slots ----

// One past the last of the first `slots` entries that is not 0: the loops
// over shots or bullets end there, since free slots at the top take no part.
// Firing fills the lowest free slots, so the ones in flight gather low.
// The free slots above are passed over sixteen at a time.
inline int slots_to_last_taken(const int32_t* active, int slots) {
  constexpr int block = 16;
  while (slots >= block) {
    int32_t any = 0;
    for (int k = 1; k <= block; ++k) any |= active[slots - k];
    if (any != 0) break;
    slots -= block;
  }
  while (slots > 0 && active[slots - 1] == 0) --slots;
  return slots;
}

// ---- Quick tests ----

// The 32-bit values from `low` to `low + span`, tested by one unsigned
// comparison. Where low + span passes INT32_MAX the test wraps around and
// holds more values, so a Span only marks the candidates of a full test.
struct Span {
  int32_t low;
  uint32_t span;
};

inline bool within(Span s, int32_t v) {
  return static_cast<uint32_t>(v) - static_cast<uint32_t>(s.low) <= s.span;
}

// A Span that holds every 32-bit value from low to high.
inline Span span_between(int64_t low, int64_t high) {
  const int32_t from = saturate(low);
  return {from, static_cast<uint32_t>(saturate(high)) - static_cast<uint32_t>(from)};
}

inline constexpr Span bunker_band_xs{bunker_left, bunker_right - bunker_left};
inline constexpr Span bunker_band_ys{bunker_top, bunker_bottom - bunker_top};

// ---- Hit boxes ----
//
// These sizes are rules of the game, not sprite sizes: world.cpp checks that
// the sprite sheet fits them, so a new sheet cannot move a hit box.

struct BoxSize {
  int32_t width;
  int32_t height;
};

// By invader kind; kind_table carries them.
inline constexpr BoxSize invader_boxes[3] = {{30, 30}, {38, 36}, {40, 36}};

// As wide as the widest kind of kind_table and as tall as the tallest.
inline BoxSize largest_kind_box(const World& w) {
  BoxSize largest{INT32_MIN, INT32_MIN};
  for (const InvaderKind& kind : w.kind_table) {
    if (kind.width > largest.width) largest.width = kind.width;
    if (kind.height > largest.height) largest.height = kind.height;
  }
  return largest;
}
inline constexpr BoxSize hero_box{34, 20};
// The UFO flies at y 10; its box is one pixel shorter than its 57 x 35 sprite.
inline constexpr int32_t ufo_flight_y = 10;
inline constexpr BoxSize ufo_box{57, 34};

// How far a hit widens a box on each side: a shot's, and the big bomb's blast
// (half its 100 x 160 picture, which is centred on bomb_x, bomb_y).
inline constexpr int32_t shot_margin_x = 2;
inline constexpr int32_t shot_margin_y = 5;
inline constexpr int32_t blast_reach_x = 50;
inline constexpr int32_t blast_reach_y = 80;

// The inclusive test of shots, bullets and the bomb: the point (x, y) within
// the box at (left, top), widened by the margins on every side.
inline bool point_in_box(int64_t x, int64_t y, int64_t left, int64_t top, BoxSize box,
                         int32_t margin_x, int32_t margin_y) {
  return (top - margin_y <= y) & (y <= top + box.height + margin_y) & (left - margin_x <= x) &
         (x <= left + box.width + margin_x);
}

// The strict test of the beam and the star, whose corner is (x, y): the hero's
// corner lies strictly between x - strike_left and x + reach, and strictly
// between y and y + reach.
inline constexpr int32_t strike_left = 30;
inline constexpr int32_t beam_reach = 80;
inline constexpr int32_t star_reach = 55;

inline bool strikes_hero(const World& w, int64_t x, int64_t y, int32_t reach) {
  return y < w.hero_y && w.hero_y < y + reach && x - strike_left < w.hero_x &&
         w.hero_x < x + reach;
}

// ---- Hits ----

// A hit by a shot or the bomb on a living invader: it dies, its explosion
// starts, and the hero's side is paid.
inline void kill_invader(World& w, int c, int r) {
  add_to(w.invader_hp[c][r], -1);
  w.invader_burst[c][r] = 20;
  note_event(event_invader_destroyed);
  frame_events.fallen[c] = static_cast<uint16_t>(frame_events.fallen[c] | 1u << r);
  add_to(w.score, 13);
  add_to(w.sp_p, 13);
}

// A hit on the hero by a bullet, the beam or the star; in the player modes the
// invader player earns the reward.
inline void hit_hero(World& w, int32_t damage, int32_t reward) {
  const bool was_standing = w.hp > 0;
  add_to(w.hp, -int64_t{damage});
  note_event(event_hero_hit);
  if (was_standing && w.hp <= 0) note_event(event_hero_destroyed);
  if (player_mode(w)) add_to(w.enemy_score, reward);
  w.hero_burst_timer = 50;
  w.hero_burst_x = w.hero_x;
}
