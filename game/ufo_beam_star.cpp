// The UFO, its beam and the invaders' steerable star.
#include <cmath>
#include <cstdlib>

#include "game/frame_events.h"
#include "game/rules.h"
#include "game/star_headings.h"
#include "game/world.h"

namespace {

void start_beam(World& w) {
  w.beam_active = 1;
  w.beam_x = w.ufo_x;
  w.beam_y = 40;
  note_event(event_beam_launched);
}

// A hit leaves beam_active set, unlike the star's, so the beam flies on.
void beam_hit_test(World& w) {
  if (!strikes_hero(w, w.beam_x, w.beam_y, beam_reach)) return;
  hit_hero(w, 3, 300);
  note_event(event_beam_hit);
}

void star_hit_test(World& w) {
  if (strikes_hero(w, w.star_x, w.star_y, star_reach)) {
    w.star_active = 0;
    note_event(event_star_hit);
    // The damage is the whole part of the root: a boost of 2 or 3 costs 1 hp, 4 to 8 costs 2, and
    // 9 costs 3.
    const int32_t d = trunc_to_int(std::sqrt(static_cast<double>(w.star_boost)));
    hit_hero(w, d, 100 * d);
  }
}

void steer_star(World& w) {
  // A turn needs 10 points in hand, but they are paid only when the sixth turn wraps the heading
  // to 0. Clearing the latch makes one key press one turn.
  if (w.latch_s != 1 || w.enemy_score < 10) return;
  add_to(w.star_boost, 1);
  add_to(w.star_heading, 1);
  note_event(event_star_steered);
  w.latch_s = 0;
  if (w.star_heading >= 6) {
    w.star_heading = 0;
    add_to(w.enemy_score, -10);
  }
}

}  // namespace

void update_ufo(World& w) {
  add_to(w.ufo_timer, 1);
  if (w.mode == mode_normal) {
    if (w.ufo_timer >= 180) {
      if (w.ufo_active == 0) note_event(event_ufo_flying);
      w.ufo_active = 1;
      w.ufo_burst = 0;
      w.beam_active = 0;
    }
  } else if (w.ufo_timer > 180) {
    if (w.ufo_active == 0) note_event(event_ufo_flying);
    w.ufo_active = 1;
    w.ufo_x = 0;
  }
  if (w.ufo_active == 1) {
    // Held at zero during the flight, so the wait for the next UFO starts when this one ends.
    w.ufo_timer = 0;
    add_to(w.ufo_x, 4);
    if (w.ufo_x >= 640) {
      w.ufo_active = 0;
      note_event(event_ufo_gone);
    }
    if (w.mode == mode_normal) ufo_auto_beam(w);
    return;
  }
  if (w.ufo_burst > 0) add_to(w.ufo_burst, -1);
  // ufo_x keeps its place until the burst has counted down, then returns to the start for the next
  // flight.
  if (w.ufo_burst <= 0) w.ufo_x = 0;
}

void ufo_auto_beam(World& w) {
  // With the hero at 80, ufo_x must lie between 45 and 75. The sum is widened to 64 bits so it
  // cannot overflow.
  if (w.beam_active == 0 && std::llabs(int64_t{w.ufo_x} + 20 - w.hero_x) <= 15) start_beam(w);
}

void launch_beam(World& w) {
  if (held(w, key_d) && w.beam_active == 0 && w.ufo_active == 1 && w.enemy_score >= 100) {
    add_to(w.enemy_score, -100);
    start_beam(w);
  }
}

void update_beam(World& w) {
  if (w.mode == mode_normal) {
    // Tested before the move, so a beam that passes 640 is retired on the next call; the other
    // modes retire it at once.
    if (w.beam_y >= 640) {
      w.beam_active = 0;
      return;
    }
    if (w.beam_active != 1) return;
    add_to(w.beam_y, 16);
    beam_hit_test(w);
    return;
  }
  if (w.beam_active != 1) return;
  add_to(w.beam_y, 26);
  if (w.beam_y >= 640) w.beam_active = 0;
  beam_hit_test(w);
}

void launch_star(World& w) {
  if (w.star_active != 0 || w.enemy_score < 50 || w.latch_s != 1) return;
  add_to(w.enemy_score, -50);
  // Uses up the key press, so steer_star cannot take the same one as a turn.
  w.latch_s = 0;
  w.star_active = 1;
  w.star_x = 100;
  w.star_y = 40;
  w.star_dx = 0;
  w.star_dy = 3;
  w.star_heading = 0;
  w.star_boost = 2;
  note_event(event_star_launched);
}

// Moves with the step stored last time, then steers, so a new heading takes effect on the next
// call. From y = 40 with boost 2, the first move gives 40 + 3 * 1.41, cut to 44.
void update_star(World& w) {
  if (w.star_active != 1) return;
  const double f = std::sqrt(static_cast<double>(w.star_boost));
  w.star_x = trunc_to_int(w.star_x + w.star_dx * f);
  w.star_y = trunc_to_int(w.star_y + w.star_dy * f);
  steer_star(w);
  if (w.star_heading >= 0 && w.star_heading < 6) {
    w.star_dx = star_heading_steps[w.star_heading].dx;
    w.star_dy = star_heading_steps[w.star_heading].dy;
  }
  if (w.star_x >= 940 || w.star_x <= -300 || w.star_y >= 980 || w.star_y <= -500) {
    w.star_active = 0;
    return;
  }
  star_hit_test(w);
}
