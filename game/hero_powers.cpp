// The hero's specials: the big bomb, the time stop and the score keys.
#include "game/frame_events.h"
#include "game/rules.h"
#include "game/world.h"

void launch_bomb(World& w) {
  if (w.sp_p < 800 || w.bomb_active != 0) return;
  w.bomb_active = 1;
  add_to(w.sp_p, -800);
  w.bomb_x = saturate(int64_t{w.hero_x} + 15);
  w.bomb_y = w.hero_y;
  note_event(event_bomb_launched);
}

// The automatic hero draws one number in every frame and launches on about
// one frame in a hundred.
void random_bomb_launch(World& w) {
  const int32_t r = random15(w);
  if (r * 100.0 / 32767 > 99) launch_bomb(w);
}

void update_bomb(World& w, int32_t speed) {
  if (w.bomb_active != 1) return;
  add_to(w.bomb_y, -int64_t{speed});
  // The corners of the invaders that the blast may reach, as far as the
  // widest and tallest kind: only those take the full test.
  const BoxSize largest = largest_kind_box(w);
  const Span corner_xs =
      span_between(int64_t{w.bomb_x} - largest.width - blast_reach_x, int64_t{w.bomb_x} + blast_reach_x);
  const Span corner_ys =
      span_between(int64_t{w.bomb_y} - largest.height - blast_reach_y, int64_t{w.bomb_y} + blast_reach_y);
  for (int r = 0; r < grid_rows; ++r) {
    for (int c = 0; c < grid_columns; ++c) {
      const bool living = alive(w, c, r);
      const bool x_near = within(corner_xs, w.invader_x[c][r]), y_near = within(corner_ys, w.invader_y[c][r]);
      if (!(living & x_near & y_near)) continue;
      const InvaderKind& kind = w.kind_table[w.invader_kind[c][r]];
      if (point_in_box(w.bomb_x, w.bomb_y, w.invader_x[c][r], w.invader_y[c][r],
                       {kind.width, kind.height}, blast_reach_x, blast_reach_y)) {
        kill_invader(w, c, r);
      }
    }
  }
  // The blast clears the cell under its centre, standing or not.
  if (int32_t* cell = bunker_cell_at(w, w.bomb_x, w.bomb_y)) *cell = 0;
  if (w.bomb_y <= 0) {
    w.bomb_active = 0;
    note_event(event_bomb_exploded);
  }
}

// ufo_was_up: whether the UFO was flying before this frame's shots were
// tested. Normal and versus modes test the UFO once for shots and bomb alike,
// so a UFO just shot down can be hit by the blast as well.
void bomb_hits_ufo(World& w, bool ufo_was_up) {
  if (w.bomb_active != 1) return;
  const bool ufo_up = w.mode == mode_invader ? w.ufo_active == 1 : ufo_was_up;
  if (ufo_up && point_in_box(w.bomb_x, w.bomb_y, w.ufo_x, ufo_flight_y, ufo_box, blast_reach_x,
                             blast_reach_y)) {
    w.ufo_active = 0;
    w.ufo_burst = 70;
    note_event(event_ufo_destroyed);
    note_event(event_ufo_gone);
    add_to(w.score, 500);
    add_to(w.sp_p, 500);
  }
}

void start_time_stop(World& w) {
  if (held(w, key_return) && w.time_stop == 0) {
    w.time_stop = 1;
    w.time_stop_frames = 0;
    note_event(event_time_stop_started);
  }
}

// A time stop that ends in the frame that began it is not heard at all.
void time_stop_upkeep(World& w) {
  const bool was_stopped = w.time_stop == 1;
  if (w.time_stop == 1) {
    add_to(w.sp_p, -30);
    add_to(w.time_stop_frames, 1);
    draw_time_stop_caption();
  }
  if (w.sp_p <= 0) {
    w.sp_p = 0;
    w.time_stop = 0;
  }
  if (w.time_stop_frames >= 45) w.time_stop = 0;
  if (!was_stopped || w.time_stop == 1) return;
  if (event_noted(frame_events, event_time_stop_started)) unnote_event(event_time_stop_started);
  else note_event(event_time_stop_ended);
}

void hero_score_key(World& w) {
  if (!held(w, key_3)) return;
  add_to(w.score, 13);
  add_to(w.sp_p, 13);
}

void invader_score_keys(World& w) {
  if (held(w, key_1)) add_to(w.enemy_score, 13);
  if (held(w, key_2)) {
    add_to(w.score, 100);
    add_to(w.sp_p, 100);
    add_to(w.enemy_score, 100);
  }
}
