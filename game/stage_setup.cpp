// Stage setup: the counters of the mode, the formation, the slots and the bunkers.
#include "game/frame_events.h"
#include "game/world.h"

namespace {

// Leaves high_score alone, so it outlasts the game being reset.
void reset_game_scores(World& w) {
  w.score = 0;
  w.sp_p = 0;
  w.level_ups = 0;
}

// The beam and the star restart at every stage of the player modes.
void reset_player_specials(World& w) {
  w.beam_active = 0;
  w.beam_x = 0;
  w.beam_y = 0;
  w.star_active = 0;
  w.star_x = 0;
  w.star_y = 0;
  w.star_dx = 0;
  w.star_dy = 0;
  w.star_heading = 0;
}

// With carry_over nonzero, the score, hp, slots and march speed pass into the new stage; the lines
// after the block run either way.
void set_normal_counters(World& w) {
  if (w.carry_over == 0) {
    reset_game_scores(w);
    w.hp = 6;
    w.shot_slots = 3;
    w.shot_cooldown = 0;
    w.bomb_active = 0;
    w.bullet_slots = 3;
    w.march_speed = 10;
  }
  w.fire_cooldown = 60;
  w.march_dir = 1;
  w.march_drop = 0;
  w.ufo_active = 0;
  w.ufo_timer = 0;
  w.beam_active = 0;
}

// enemy_score survives a carried-over stage, while hp returns to 20 each time. ufo_active and
// ufo_timer are not touched, so a UFO in flight stays in flight.
void set_invader_counters(World& w) {
  if (w.carry_over == 0) {
    reset_game_scores(w);
    w.enemy_score = 0;
    w.shot_slots = 2;
    w.bullet_slots = 6;
    w.march_dir = 1;
    w.march_drop = 0;
    w.march_speed = 10;
  }
  w.hp = 20;
  w.shot_cooldown = 20;
  w.bomb_active = 0;
  w.fire_cooldown = 1;
  w.aim_column = 999;
  w.aim_row = 5;
  w.hero_x = 80;
  w.hero_ai_dir = 1;
  reset_player_specials(w);
}

void set_versus_counters(World& w) {
  if (w.carry_over == 0) {
    reset_game_scores(w);
    w.shot_slots = 2;
    w.bullet_slots = 6;
    w.fire_cooldown = 1;
    w.march_dir = 1;
    w.march_drop = 0;
    w.aim_column = 999;
    w.aim_row = 5;
  }
  w.enemy_score = 0;
  w.hp = 60;
  w.shot_cooldown = 0;
  w.bomb_active = 0;
  w.march_speed = 10;
  w.ufo_active = 0;
  w.ufo_timer = 0;
  reset_player_specials(w);
}

void place_formation(World& w) {
  for (int r = 0; r < grid_rows; ++r) {
    for (int c = 0; c < grid_columns; ++c) {
      // Rows pair up into kinds 0, 0, 1, 1, 2, 2. Column 2, row 3 is kind 1 with offsets 1 and 2:
      // x = 50 + 1 + 80 = 131, y = 30 + 2 + 75 = 107.
      const int k = r / 2;
      const InvaderKind& kind = w.kind_table[k];
      w.invader_kind[c][r] = k;
      w.invader_x[c][r] = 50 + kind.x_offset + 40 * c;
      w.invader_y[c][r] = 30 + kind.y_offset + 25 * r;
      w.invader_hp[c][r] = 1;
      w.invader_burst[c][r] = 0;
    }
  }
}

// count must not exceed slot_room; positions are left as they were.
void clear_slots(World& w, int count) {
  for (int i = 0; i < count; ++i) {
    w.shot_active[i] = 0;
    w.bullet_active[i] = 0;
  }
}

// Five arches, each six cells wide and five high with a four-cell opening in
// its bottom row.
void build_bunkers(World& w) {
  for (int a = 0; a < 5; ++a) {
    for (int r = 0; r < 4; ++r) {
      // Arch 1 takes columns 10 to 15, and 16 to 19 stay a gap. Only ones are written here, so
      // gaps and openings rely on already being zero.
      for (int c = 10 * a; c <= 10 * a + 5; ++c) w.bunker_cells[c][r] = 1;
    }
    w.bunker_cells[10 * a][4] = 1;
    w.bunker_cells[10 * a + 5][4] = 1;
  }
}

}  // namespace

void stage_setup(World& w) {
  switch (w.mode) {
    case mode_normal: set_normal_counters(w); break;
    case mode_invader: set_invader_counters(w); break;
    case mode_versus: set_versus_counters(w); break;
    default: break;
  }
  place_formation(w);
  if (w.mode == mode_normal) {
    // A fresh game gets 3 + 2 = 5; a carried-over stage adds 2 to the count it inherits.
    add_to(w.bullet_slots, 2);
    if (w.bullet_slots > 50) w.bullet_slots = 50;
  }
  clear_slots(w, w.mode == mode_invader ? 95 : 30);
  build_bunkers(w);
  w.state = state_play;
  // Normal and versus setup have just zeroed ufo_active. In invader mode a UFO may still be
  // flying, and update_ufo notes the event only on take-off.
  if (w.ufo_active == 1) note_event(event_ufo_flying);
}
