// The picture of a play frame, the HUD and the sprite animation.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "game/palette_roles.h"
#include "game/rules.h"
#include "game/sprite_sheet.h"
#include "game/texts.h"
#include "game/world.h"
#include "draw/draw.h"

namespace {

using namespace sprite_sheet;

// An animated sprite in column `frame` of the sheet.
void draw_animated(const Sprite& s, int32_t frame, int32_t x, int32_t y, uint8_t keyed = 1) {
  blit_sprite(back_surface, x, y, s.width, s.height, sprite_surface,
              s.sheet_x + animation_column_width * frame, s.sheet_y, keyed);
}

void draw_star(const World& w, int32_t frame) {
  if (w.star_active != 1) return;
  draw_animated(star_body, frame, w.star_x, w.star_y);
  if (w.star_heading >= 0 && w.star_heading < 6) {
    draw_animated(star_headings[w.star_heading], frame, w.star_x, w.star_y);
  }
}

// Bit k set where byte k is 1 (every byte 0 or 1): eight bytes at a time, a
// multiply gathering their low bits into its top byte.
uint64_t bits_of_flags(const uint8_t (&flags)[64]) {
  uint64_t bits = 0;
  for (int group = 0; group < 8; ++group) {
    uint64_t eight = 0;
    std::memcpy(&eight, flags + 8 * group, 8);
    bits |= (eight * 0x0102040810204080ull) >> 56 << 8 * group;
  }
  return bits;
}

// Bit k set for each of `count` entries (at most 64) that pass the test:
// taken without a branch or a shift per entry, then walked bit by bit in
// order, so that an irregular pattern costs no mispredicted branches.
template <class Test>
uint64_t entries_where(int count, Test test) {
  uint8_t passed[64] = {};
  for (int k = 0; k < count; ++k) passed[k] = test(k) ? 1 : 0;
  return bits_of_flags(passed);
}

// Each standing cell shows as a bar over the top half of its square. The
// rows' masks are taken in one pass down the columns, whose cells lie side by
// side, then each row is drawn left to right.
void draw_bunkers(const World& w) {
  static_assert(bunker_columns <= 64);
  uint8_t standing[bunker_rows][64] = {};
  for (int c = 0; c < bunker_columns; ++c) {
    for (int r = 0; r < bunker_rows; ++r) standing[r][c] = w.bunker_cells[c][r] >= 1 ? 1 : 0;
  }
  for (int r = 0; r < bunker_rows; ++r) {
    int32_t x[bunker_columns], y[bunker_columns];
    int32_t count = 0;
    for (uint64_t bars = bits_of_flags(standing[r]); bars != 0; bars &= bars - 1) {
      x[count] = bunker_cell_x(std::countr_zero(bars));
      y[count] = bunker_cell_y(r);
      ++count;
    }
    fill_rect_each(back_surface, x, y, count, bunker_cell_size, bunker_cell_size / 2, palette_role::bunker);
  }
}

// Calls draw(i) for each slot i below `slots` (at most slot_room) whose flag is 1, in order.
template <class Draw>
void for_active_slots(const int32_t* active, int32_t slots, Draw draw) {
  const int count = slots < slot_room ? slots : slot_room;
  for (int base = 0; base < count; base += 64) {
    const int span = count - base < 64 ? count - base : 64;
    for (uint64_t on = entries_where(span, [&](int k) { return active[base + k] == 1; }); on != 0;
         on &= on - 1) {
      draw(base + std::countr_zero(on));
    }
  }
}

// Copies of one animated sprite gathered to go to the display together, in
// the order they were added.
struct SpriteRun {
  Sprite sprite;
  int32_t count;
  int32_t x[grid_columns * grid_rows > slot_room ? grid_columns * grid_rows : slot_room];
  int32_t y[grid_columns * grid_rows > slot_room ? grid_columns * grid_rows : slot_room];
};

bool same_sprite(const Sprite& a, const Sprite& b) {
  return a.sheet_x == b.sheet_x && a.sheet_y == b.sheet_y && a.width == b.width && a.height == b.height;
}

void draw_run(SpriteRun& run, int32_t frame) {
  if (run.count == 0) return;
  const Sprite& s = run.sprite;
  blit_sprite_to_each(back_surface, run.x, run.y, run.count, s.width, s.height, sprite_surface,
                      s.sheet_x + animation_column_width * frame, s.sheet_y, 1);
  run.count = 0;
}

// Adds a copy of the sprite; the run drawn so far goes first when it is of another.
void add_to_run(SpriteRun& run, const Sprite& s, int32_t frame, int32_t x, int32_t y) {
  if (run.count != 0 && !same_sprite(run.sprite, s)) draw_run(run, frame);
  run.sprite = s;
  run.x[run.count] = x;
  run.y[run.count] = y;
  ++run.count;
}

// Living invaders, and the explosions of destroyed ones; those of one kind
// after each other (a row) go to the display together.
void draw_invaders(const World& w, int32_t frame) {
  SpriteRun run;
  run.count = 0;
  for (int r = 0; r < grid_rows; ++r) {
    for (int c = 0; c < grid_columns; ++c) {
      const int32_t x = w.invader_x[c][r], y = w.invader_y[c][r];
      if (alive(w, c, r)) {
        const InvaderKind& kind = w.kind_table[w.invader_kind[c][r]];
        add_to_run(run, Sprite{kind.atlas_x, kind.atlas_y, kind.width, kind.height}, frame, x, y);
      } else if (w.invader_burst[c][r] >= 1) {
        add_to_run(run, explosion, frame, x, y);
      }
    }
  }
  draw_run(run, frame);
}

// What drawing a play frame counts down, drawn or not: the explosions of
// destroyed invaders (only while time runs) and the hero's.
void count_down_explosions(World& w) {
  if (w.time_stop == 0) {
    for (int r = 0; r < grid_rows; ++r) {
      for (int c = 0; c < grid_columns; ++c) {
        if (!alive(w, c, r) && w.invader_burst[c][r] >= 1) add_to(w.invader_burst[c][r], -1);
      }
    }
  }
  if (w.hero_burst_timer >= 1) add_to(w.hero_burst_timer, -1);
}

// The bullets go to the display together, in slot order.
void draw_bullets(const World& w, int32_t frame) {
  SpriteRun run;
  run.count = 0;
  for_active_slots(w.bullet_active, w.bullet_slots, [&](int i) {
    add_to_run(run, invader_bullet, frame, saturate(int64_t{w.bullet_x[i]} - 5), saturate(int64_t{w.bullet_y[i]} - 5));
  });
  draw_run(run, frame);
}

void draw_ufo_and_beam(const World& w, int32_t frame) {
  if (w.ufo_active == 1) draw_animated(ufo, frame, w.ufo_x, ufo_flight_y);
  else if (w.ufo_burst > 0) draw_animated(ufo_burst_and_beam, frame, w.ufo_x, ufo_flight_y);
  if (w.beam_active == 1) draw_animated(ufo_burst_and_beam, frame, w.beam_x, w.beam_y);
}

void draw_hero(const World& w, int32_t frame) {
  blit_sprite(back_surface, w.hero_x, w.hero_y, hero.width, hero.height, sprite_surface,
              hero.sheet_x, hero.sheet_y, 1);
  if (w.hero_burst_timer >= 1) draw_animated(explosion, frame, w.hero_burst_x, 420);
}

// The shots go to the display together, in slot order.
void draw_shots(const World& w, int32_t frame) {
  int32_t x[slot_room], y[slot_room];
  int32_t count = 0;
  for_active_slots(w.shot_active, w.shot_slots, [&](int i) {
    x[count] = w.shot_x[i];
    y[count] = w.shot_y[i];
    ++count;
  });
  blit_sprite_to_each(back_surface, x, y, count, hero_shot.width, hero_shot.height, sprite_surface,
                      hero_shot.sheet_x + animation_column_width * frame, hero_shot.sheet_y, 0);
}

// Writes prefix, the value right-aligned in a field of at least `width`
// characters (a minus sign for negative values, wider values in full) and
// suffix, as printf's %Nd would, without its per-call work. The texts'
// lengths are known where they are written, so they copy whole.
template <std::size_t prefix_size, std::size_t suffix_size>
void format_hud_line(char* out, const char (&prefix)[prefix_size], int32_t value, int32_t width,
                     const char (&suffix)[suffix_size]) {
  char digits[12];
  int32_t count = 0;
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[count++] = '-';
  std::memcpy(out, prefix, prefix_size - 1);
  out += prefix_size - 1;
  for (int32_t pad = width - count; pad > 0; --pad) *out++ = ' ';
  while (count > 0) *out++ = digits[--count];
  std::memcpy(out, suffix, suffix_size);
}

template <std::size_t prefix_size, std::size_t suffix_size>
void draw_hud_line(int32_t x, const char (&prefix)[prefix_size], int32_t value, int32_t width,
                   const char (&suffix)[suffix_size]) {
  char text[256];
  format_hud_line(text, prefix, value, width, suffix);
  draw_text(back_surface, x, 460, text, 255, 255, 255);
}

// "[sp_p=%5d ]", "[HP=%2d]", "[SCORE=%7d ]", then "[ENEMY SCORE=%7d ]" or "[HIGH SCORE=%7d ]".
void draw_hud(const World& w) {
  draw_hud_line(150, "[sp_p=", w.sp_p, 5, " ]");
  draw_hud_line(300, "[HP=", w.hp, 2, "]");
  draw_hud_line(10, "[SCORE=", w.score, 7, " ]");
  if (player_mode(w)) draw_hud_line(400, "[ENEMY SCORE=", w.enemy_score, 7, " ]");
  else draw_hud_line(400, "[HIGH SCORE=", w.high_score, 7, " ]");
}

void draw_play_picture(const World& w) {
  const int32_t frame = w.anim_frame;
  fill_rect(back_surface, 0, 0, screen_width, screen_height, palette_role::black);
  draw_star(w, frame);
  draw_bunkers(w);
  draw_invaders(w, frame);
  draw_bullets(w, frame);
  draw_ufo_and_beam(w, frame);
  draw_hero(w, frame);
  draw_shots(w, frame);
  if (w.bomb_active == 1) {
    draw_animated(big_bomb, frame, saturate(int64_t{w.bomb_x} - blast_reach_x),
                  saturate(int64_t{w.bomb_y} - blast_reach_y));
  }
  draw_hud(w);
}

}  // namespace

void draw_play_frame(World& w) {
  if (drawing_on) draw_play_picture(w);
  count_down_explosions(w);
}

void draw_time_stop_caption() {
  draw_text(back_surface, 220, 444, texts::the_world, 255, 255, 255);
}

void draw_stage_end_message(const char* text, bool red) {
  draw_text(back_surface, 320, 240, text, 255, red ? 0 : 255, red ? 0 : 255);
}

void advance_animation(World& w) {
  add_to(w.anim_tick, 1);
  if (w.anim_tick >= 6) {
    w.anim_tick = 0;
    w.anim_frame = (w.anim_frame + 1) % 3;
  }
}
