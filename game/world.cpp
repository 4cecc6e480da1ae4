// The ground of the core: the World's start values, the random source and the
// key events.
#include <cstring>

#include "game/frame_events.h"
#include "game/rules.h"
#include "game/sprite_sheet.h"
#include "game/world.h"

GRELMONT_PER_THREAD FrameEvents frame_events{};

namespace {

// The hit boxes are the rules' sizes; the sheet's places. Then the offsets of
// the kind's place in the formation.
constexpr InvaderKind kind_of(int k, int32_t x_offset, int32_t y_offset) {
  const Sprite& s = sprite_sheet::invaders[k];
  const BoxSize& box = invader_boxes[k];
  return {box.width, box.height, s.sheet_x, s.sheet_y, x_offset, y_offset};
}

constexpr InvaderKind start_kind_table[3] = {kind_of(0, 5, 5), kind_of(1, 1, 2), kind_of(2, 0, 2)};

// The sprites drawn over hit boxes must have the boxes' sizes, so that what is
// seen is what is hit; a sheet that moves a box fails here.
constexpr bool same_size(const Sprite& s, BoxSize box) {
  return s.width == box.width && s.height == box.height;
}
static_assert(same_size(sprite_sheet::invaders[0], invader_boxes[0]));
static_assert(same_size(sprite_sheet::invaders[1], invader_boxes[1]));
static_assert(same_size(sprite_sheet::invaders[2], invader_boxes[2]));
static_assert(same_size(sprite_sheet::hero, hero_box));
// The UFO's box leaves out the sprite's bottom row.
static_assert(same_size(sprite_sheet::ufo, {ufo_box.width, ufo_box.height + 1}));
static_assert(same_size(sprite_sheet::big_bomb, {2 * blast_reach_x, 2 * blast_reach_y}));

}  // namespace

void init_world(World& w) {
  std::memset(&w, 0, sizeof w);
  w.state = state_reset;
  w.mode = mode_normal;
  w.hero_x = 80;
  w.hero_y = 280;
  w.march_speed = 20;
  w.bullet_slots = 1;
  w.fire_cooldown = 1;
  w.random_state = 1;
  std::memcpy(w.kind_table, start_kind_table, sizeof w.kind_table);
}

int32_t random15(World& w) {
  w.random_state = w.random_state * 214013u + 2531011u;
  return static_cast<int32_t>((w.random_state >> 16) & 0x7FFFu);
}

void key_event_down(World& w, uint8_t key) {
  if (key == key_s) w.latch_s = 1;
  else if (key == key_space) w.latch_space = 1;
  w.key_down[key] = 1;
}

void key_event_up(World& w, uint8_t key) { w.key_down[key] = 0; }
