// The invader formation: the march of normal mode and the steering of the
// player modes. Every pass visits rows 0 to 5, and in each row columns 0 to 10.
#include <cmath>

#include "game/frame_events.h"
#include "game/rules.h"
#include "game/world.h"

namespace {

// Lowers every living invader; one whose top reaches y 440 ends the hero.
void descend(World& w, int32_t amount) {
  for (int r = 0; r < grid_rows; ++r) {
    for (int c = 0; c < grid_columns; ++c) {
      if (!alive(w, c, r)) continue;
      add_to(w.invader_y[c][r], amount);
      if (w.invader_y[c][r] >= 440) {
        if (w.hp > 0) note_event(event_hero_destroyed);
        w.hp = 0;
      }
    }
  }
}

// One step of one pixel. A contact turns the march at the invader that makes
// it, so invaders already visited in the pass have moved the old way.
void march_step(World& w) {
  for (int r = 0; r < grid_rows; ++r) {
    for (int c = 0; c < grid_columns; ++c) {
      if (!alive(w, c, r)) continue;
      const int32_t x = w.invader_x[c][r];
      if (x >= 600) {
        w.march_dir = -1;
        w.march_drop = 8;
      }
      if (x <= 10) {
        w.march_dir = 1;
        w.march_drop = 8;
        add_to(w.march_speed, 1);
      }
      add_to(w.invader_x[c][r], w.march_dir);
    }
  }
  if (w.march_drop >= 1) {
    descend(w, w.march_drop);
    add_to(w.march_drop, -1);
  }
}

// The leader after the revival is the first living invader in the visiting
// order; it is new when it was dead when the frame began, not killed in it.
void revive_invaders(World& w) {
  bool lead_seen = false;
  for (int r = 0; r < grid_rows; ++r) {
    for (int c = 0; c < grid_columns; ++c) {
      if (!alive(w, c, r) && w.enemy_score >= 26) {
        w.invader_hp[c][r] = 1;
        add_to(w.enemy_score, -26);
        if (!lead_seen && (static_cast<uint32_t>(frame_events.fallen[c]) >> r & 1u) == 0) frame_events.lead_revived = 1;
      }
      lead_seen |= alive(w, c, r);
    }
  }
}

int32_t count_living(const World& w) {
  int32_t living = 0;
  for (int r = 0; r < grid_rows; ++r)
    for (int c = 0; c < grid_columns; ++c) living += alive(w, c, r) ? 1 : 0;
  return living;
}

// The first living invader, rows before columns.
bool find_lead(const World& w, int& column, int& row) {
  for (int r = 0; r < grid_rows; ++r) {
    for (int c = 0; c < grid_columns; ++c) {
      if (alive(w, c, r)) {
        column = c;
        row = r;
        return true;
      }
    }
  }
  return false;
}

void buy_descent(World& w) {
  add_to(w.bullet_slots, 2);
  if (w.bullet_slots > 95) w.bullet_slots = 95;
  add_to(w.enemy_score, -200);
  add_to(w.march_speed, 10);
  descend(w, 20);
}

bool at_edge(const World& w) {
  const bool right = w.march_dir == 1, left = w.march_dir == -1;
  if (!right && !left) return false;
  bool any = false;
  for (int r = 0; r < grid_rows; ++r) {
    for (int c = 0; c < grid_columns; ++c) {
      const int32_t x = w.invader_x[c][r];
      const bool living = alive(w, c, r), beyond = right ? x >= 600 : x <= 10;
      any |= living & beyond;
    }
  }
  return any;
}

// Moves by 1.2 times the square root of march_speed, the sum truncated toward zero.
void glide(World& w) {
  const double step = std::sqrt(static_cast<double>(w.march_speed)) * w.march_dir * 1.2;
  // Adding a zero step gives back every x.
  if (step == 0.0) return;
  int lead_c = 0, lead_r = 0;
  if (find_lead(w, lead_c, lead_r) && frame_events.lead_revived == 0) {
    note_event(event_formation_glided);
    frame_events.lead = 1;
    frame_events.lead_from_x = w.invader_x[lead_c][lead_r];
    frame_events.lead_to_x = trunc_to_int(w.invader_x[lead_c][lead_r] + step);
    frame_events.invaders_left = count_living(w);
  }
  for (int r = 0; r < grid_rows; ++r) {
    for (int c = 0; c < grid_columns; ++c) {
      const int32_t moved = trunc_to_int(w.invader_x[c][r] + step);
      w.invader_x[c][r] = alive(w, c, r) ? moved : w.invader_x[c][r];
    }
  }
}

}  // namespace

void march_formation(World& w) {
  if (w.march_timer >= 1) add_to(w.march_timer, -int64_t{w.march_speed});
  if (w.march_timer <= 0) {
    // A step moves every living invader and kills none: the leader stays.
    int c = 0, r = 0;
    frame_events.lead = find_lead(w, c, r) ? 1 : 0;
    frame_events.lead_from_x = w.invader_x[c][r];
    march_step(w);
    w.march_timer = 25;
    note_event(event_march_step);
    frame_events.lead_to_x = w.invader_x[c][r];
    frame_events.invaders_left = count_living(w);
  }
}

void steer_formation(World& w) {
  w.march_dir = 0;
  if (held(w, key_z)) w.march_dir = -1;
  if (held(w, key_c)) w.march_dir = 1;
  add_to(w.enemy_score, 1);
  if (held(w, key_a)) revive_invaders(w);
  if (w.enemy_score >= 200 && w.latch_space == 1) buy_descent(w);
  w.latch_space = 0;
  if (at_edge(w)) w.march_dir = 0;
  glide(w);
}
