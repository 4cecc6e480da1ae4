// The World's start values, the state machine, the title and waiting screens
// and the order of a play frame.
#include <cstring>

#include "game/sprite_sheet.h"
#include "game/texts.h"
#include "game/world.h"
#include "platform/draw.h"

namespace {

// Sizes and sheet places from the sprite sheet; then the offsets of the
// kind's place in the formation.
constexpr InvaderKind kind_of(const Sprite& s, int32_t x_offset, int32_t y_offset) {
  return {s.width, s.height, s.sheet_x, s.sheet_y, x_offset, y_offset};
}

constexpr InvaderKind start_kind_table[3] = {
    kind_of(sprite_sheet::invaders[0], 5, 5),
    kind_of(sprite_sheet::invaders[1], 1, 2),
    kind_of(sprite_sheet::invaders[2], 0, 2),
};

void draw_white(Surface* surface, int32_t x, int32_t y, const char* text) {
  draw_text(surface, x, y, text, 255, 255, 255);
}

void copy_front_to_back() {
  blit_sprite(back_surface, 0, 0, screen_width, screen_height, front_surface, 0, 0, 0);
}

void reset_step(World& w) {
  w.state = state_title;
  w.mode = mode_normal;
}

// The hero side of normal mode; versus mode runs it too.
void player_hero_side(World& w) {
  if (w.shot_cooldown >= 1) add_to(w.shot_cooldown, -1);
  move_hero_by_keys(w);
  hero_score_key(w);
  start_time_stop(w);
  if (held(w, key_up)) fire_shot(w);
  if (held(w, key_shift)) launch_bomb(w);
  update_shots(w, 12);
  update_bomb(w, 20);
  level_up_check(w);
  bool ufo_was_up = shots_hit_ufo(w);
  bomb_hits_ufo(w, ufo_was_up);
}

void auto_hero_side(World& w) {
  if (w.shot_cooldown >= 1) add_to(w.shot_cooldown, -1);
  move_hero_auto(w);
  if (hero_has_target(w)) fire_shot(w);
  random_bomb_launch(w);
  update_shots(w, 10);
  update_bomb(w, 10);
  level_up_check(w);
  bool ufo_was_up = shots_hit_ufo(w);
  bomb_hits_ufo(w, ufo_was_up);
  invader_score_keys(w);
}

void normal_invader_side(World& w) {
  tick_fire_cooldown(w);
  march_formation(w);
  fire_invader_bullets(w);
  move_invader_bullets(w);
  update_ufo(w);
  update_beam(w);
}

// The invader side of invader and versus modes.
void player_invader_side(World& w) {
  tick_fire_cooldown(w);
  steer_formation(w);
  if (held(w, key_x)) fire_player_bullet(w);
  move_invader_bullets(w);
  launch_beam(w);
  update_ufo(w);
  update_beam(w);
  launch_star(w);
  update_star(w);
}

void common_tail(World& w) {
  draw_play_frame(w);
  advance_animation(w);
  if (w.time_stop == 0) stage_end_check(w);
  time_stop_upkeep(w);
}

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

void frame_step(World& w, uint32_t clock_ms) {
  w.frame_start_ms = clock_ms;
  switch (w.state) {
    case state_reset: reset_step(w); break;
    case state_title: title_step(w); break;
    case state_stage_setup: stage_setup(w); break;
    case state_play: play_step(w); break;
    case state_stage_over: stage_over_step(w); break;
    case state_match_over: match_over_step(w); break;
    default: break;
  }
}

void title_step(World& w) {
  blit_sprite(back_surface, 0, 0, screen_width, screen_height, backdrop_surface, 0, 0, 0);
  draw_white(back_surface, 50, 250, texts::normal_mode);
  draw_white(back_surface, 250, 250, texts::invader_mode);
  draw_white(back_surface, 450, 250, texts::versus_mode);
  blit_sprite(back_surface, w.hero_x, w.hero_y, sprite_sheet::hero.width, sprite_sheet::hero.height, sprite_surface,
              sprite_sheet::hero.sheet_x, sprite_sheet::hero.sheet_y, 1);
  draw_white(back_surface, 150, 0, texts::select_prompt);

  if ((held(w, key_z) || held(w, key_left)) && w.mode >= 1) {
    add_to(w.mode, -1);
    add_to(w.hero_x, -200);
    w.key_down[key_z] = 0;
    w.key_down[key_left] = 0;
  }
  if ((held(w, key_c) || held(w, key_right)) && w.mode <= 1) {
    add_to(w.mode, 1);
    add_to(w.hero_x, 200);
    w.key_down[key_c] = 0;
    w.key_down[key_right] = 0;
  }
  if (held(w, key_x) || held(w, key_up)) {
    w.hero_x = 0;
    w.hero_y = 450;
    w.state = state_stage_setup;
  }
}

void stage_over_step(World& w) {
  draw_white(front_surface, 150, 10, texts::stage_over_prompt);
  copy_front_to_back();
  if (held(w, key_down) || held(w, key_space)) {
    w.state = w.carry_over == 1 ? state_stage_setup : state_title;
  }
}

void match_over_step(World& w) {
  draw_white(front_surface, 150, 20, texts::match_over_prompt);
  copy_front_to_back();
  if (held(w, key_down)) w.state = state_stage_setup;
}

void play_step(World& w) {
  switch (w.mode) {
    case mode_normal:
      player_hero_side(w);
      if (w.time_stop == 0) normal_invader_side(w);
      break;
    case mode_invader:
      auto_hero_side(w);
      if (w.time_stop == 0) player_invader_side(w);
      break;
    case mode_versus:
      player_hero_side(w);
      invader_score_keys(w);
      if (w.time_stop == 0) player_invader_side(w);
      break;
    default:
      break;
  }
  common_tail(w);
}
