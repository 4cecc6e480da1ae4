// The hero's specials: the big bomb, the time stop and the score keys.
#include "game/texts.h"
#include "game/world.h"
#include "platform/draw.h"

void launch_bomb(World& w) {
  if (w.sp_p < 800 || w.bomb_active != 0) return;
  w.bomb_active = 1;
  add_to(w.sp_p, -800);
  w.bomb_x = saturate(int64_t{w.hero_x} + 15);
  w.bomb_y = w.hero_y;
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
  const int64_t bx = w.bomb_x, by = w.bomb_y;
  for (int r = 0; r < grid_rows; ++r) {
    for (int c = 0; c < grid_columns; ++c) {
      if (w.invader_hp[c][r] < 1) continue;
      const InvaderKind& kind = w.kind_table[w.invader_kind[c][r]];
      const int64_t ix = w.invader_x[c][r], iy = w.invader_y[c][r];
      if (ix - 50 <= bx && bx <= ix + kind.width + 50 && iy - 80 <= by &&
          by <= iy + kind.height + 80) {
        add_to(w.invader_hp[c][r], -1);
        w.invader_burst[c][r] = 20;
        add_to(w.score, 13);
        add_to(w.sp_p, 13);
      }
    }
  }
  if (bx >= 50 && bx <= 550 && by >= 380 && by <= 430) {
    w.bunker_cells[(bx - 50) / 10][(by - 380) / 10] = 0;
  }
  if (w.bomb_y <= 0) w.bomb_active = 0;
}

// ufo_was_up: whether the UFO was flying before this frame's shots were
// tested. Normal and versus modes test the UFO once for shots and bomb alike,
// so a UFO just shot down can be hit by the blast as well.
void bomb_hits_ufo(World& w, bool ufo_was_up) {
  if (w.bomb_active != 1) return;
  const bool ufo_up = w.mode == mode_invader ? w.ufo_active == 1 : ufo_was_up;
  const int64_t ux = w.ufo_x;
  if (ufo_up && ux - 50 <= w.bomb_x && w.bomb_x <= ux + 107 && -70 <= w.bomb_y &&
      w.bomb_y <= 124) {
    w.ufo_active = 0;
    w.ufo_burst = 70;
    add_to(w.score, 500);
    add_to(w.sp_p, 500);
  }
}

void start_time_stop(World& w) {
  if (held(w, key_return) && w.time_stop == 0) {
    w.time_stop = 1;
    w.time_stop_frames = 0;
  }
}

void time_stop_upkeep(World& w) {
  if (w.time_stop == 1) {
    add_to(w.sp_p, -30);
    add_to(w.time_stop_frames, 1);
    draw_text(back_surface, 220, 444, texts::the_world, 255, 255, 255);
  }
  if (w.sp_p <= 0) {
    w.sp_p = 0;
    w.time_stop = 0;
  }
  if (w.time_stop_frames >= 45) w.time_stop = 0;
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
