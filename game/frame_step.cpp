// The state machine, the title and waiting screens and the order of a play frame.
#include "game/frame_events.h"
#include "game/sprite_sheet.h"
#include "game/texts.h"
#include "game/world.h"
#include "draw/draw.h"

namespace {

void draw_white(Surface* surface, int32_t x, int32_t y, const char* text) {
  draw_text(surface, x, y, text, 255, 255, 255);
}

// The waiting screens draw their prompt on the front surface and then call this, so both buffers
// hold the same picture whichever one a flip shows.
void copy_front_to_back() {
  blit_sprite(back_surface, 0, 0, screen_width, screen_height, front_surface, 0, 0, 0);
}

// Draws nothing; the title appears with the next frame_step.
void reset_step(World& w) {
  w.state = state_title;
  w.mode = mode_normal;
}

// The hero side of normal mode; versus mode runs it too.
void player_hero_side(World& w) {
  // Counted down before firing: a single shot sets 3, so with the key held the next one can leave
  // three frames later.
  if (w.shot_cooldown >= 1) add_to(w.shot_cooldown, -1);
  move_hero_by_keys(w);
  hero_score_key(w);
  start_time_stop(w);
  if (held(w, key_up)) fire_shot(w);
  if (held(w, key_shift)) launch_bomb(w);
  // Runs after fire_shot, so a new shot already moves in the frame it is fired.
  update_shots(w, 12);
  update_bomb(w, 20);
  level_up_check(w);
  // Tells the bomb's test whether the UFO was up before the shots were tested, as a hit here
  // clears ufo_active.
  bool ufo_was_up = shots_hit_ufo(w);
  bomb_hits_ufo(w, ufo_was_up);
}

void auto_hero_side(World& w) {
  if (w.shot_cooldown >= 1) add_to(w.shot_cooldown, -1);
  move_hero_auto(w);
  // Fires only with a living invader within 10 pixels of hero_x.
  if (hero_has_target(w)) fire_shot(w);
  random_bomb_launch(w);
  update_shots(w, 10);
  update_bomb(w, 10);
  level_up_check(w);
  bool ufo_was_up = shots_hit_ufo(w);
  bomb_hits_ufo(w, ufo_was_up);
  invader_score_keys(w);
}

// Runs only while time_stop is 0, so march_timer stands still during a stop.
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

// Draws once both sides have moved. The upkeep of the time stop comes last, so whatever it does to
// time_stop cannot affect this frame's earlier tests.
void common_tail(World& w) {
  draw_play_frame(w);
  advance_animation(w);
  if (w.time_stop == 0) stage_end_check(w);
  time_stop_upkeep(w);
}

// The hero's position serves as the cursor: hero_x moves by 200 with each mode, matching the
// spacing of the three labels. Keys are read after drawing, so a move shows in the next frame.
void title_step(World& w) {
  const int32_t mode_before = w.mode;
  blit_sprite(back_surface, 0, 0, screen_width, screen_height, backdrop_surface, 0, 0, 0);
  draw_white(back_surface, 50, 250, texts::normal_mode);
  draw_white(back_surface, 250, 250, texts::invader_mode);
  draw_white(back_surface, 450, 250, texts::versus_mode);
  const Sprite& cursor = sprite_sheet::hero;
  blit_sprite(back_surface, w.hero_x, w.hero_y, cursor.width, cursor.height, sprite_surface,
              cursor.sheet_x, cursor.sheet_y, 1);
  draw_white(back_surface, 150, 0, texts::select_prompt);

  if ((held(w, key_z) || held(w, key_left)) && w.mode >= 1) {
    add_to(w.mode, -1);
    add_to(w.hero_x, -200);
    // Clearing the keys makes one press move the cursor one place instead of one place each frame.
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
    // Puts the hero at its starting place, as hero_x and hero_y held the cursor until now.
    w.hero_x = 0;
    w.hero_y = 450;
    w.state = state_stage_setup;
    note_event(event_game_started);
  }
  // Compares with the mode at the start: left and right together in the middle mode cancel out and
  // note no event.
  if (w.mode != mode_before) note_event(event_cursor_moved);
}

void stage_over_step(World& w) {
  draw_white(front_surface, 150, 10, texts::stage_over_prompt);
  copy_front_to_back();
  if (held(w, key_down) || held(w, key_space)) {
    // The stage setup follows only when carry_over is 1; otherwise the game returns to the title.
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
      // Tested after the hero side, so a stop that start_time_stop sets there holds the invaders
      // in the same frame.
      if (w.time_stop == 0) normal_invader_side(w);
      break;
    case mode_invader:
      auto_hero_side(w);
      if (w.time_stop == 0) player_invader_side(w);
      break;
    case mode_versus:
      player_hero_side(w);
      // Outside the time_stop test, so these keys are handled during a stop too.
      invader_score_keys(w);
      if (w.time_stop == 0) player_invader_side(w);
      break;
    default:
      break;
  }
  common_tail(w);
}

}  // namespace

// Runs one state per call: a state set by a step takes effect at the next call, so choosing a mode
// on the title runs stage_setup one frame later.
void frame_step(World& w, uint32_t clock_ms) {
  w.frame_start_ms = clock_ms;
  frame_events = FrameEvents{};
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
