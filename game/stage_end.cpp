// Level-ups and the end of a stage: its message, rewards and the next state.
#include "game/frame_events.h"
#include "game/rules.h"
#include "game/texts.h"
#include "game/world.h"

namespace {

bool formation_wiped_out(const World& w) {
  for (int r = 0; r < grid_rows; ++r) {
    for (int c = 0; c < grid_columns; ++c) {
      if (alive(w, c, r)) return false;
    }
  }
  return true;
}

// A lost game: the high score, and the title cursor under the mode just played.
void end_game(World& w) {
  w.state = state_stage_over;
  // A mode of 1, for example, puts the cursor at x 280.
  w.hero_x = 80 + 200 * w.mode;
  w.hero_y = 280;
  w.carry_over = 0;
  // The score is compared before it is cleared below; the other way round no finished game could
  // raise the high score.
  if (w.score > w.high_score) w.high_score = w.score;
  w.score = 0;
}

// The hero's death is tested first, so if he falls in the same frame as the last invader the game
// is lost, not cleared.
void normal_stage_end(World& w) {
  if (w.hp <= 0) {
    draw_stage_end_message(texts::dead_end, true);
    end_game(w);
    w.bomb_active = 0;
  } else if (formation_wiped_out(w)) {
    draw_stage_end_message(texts::cleared, false);
    add_to(w.score, 500);
    add_to(w.sp_p, 500);
    w.state = state_stage_over;
    w.carry_over = 1;
    w.bomb_active = 0;
  }
}

// Here the wiped-out formation is tested first, so a frame that ends both sides goes against the
// invader player.
void invader_stage_end(World& w) {
  if (formation_wiped_out(w)) {
    draw_stage_end_message(texts::dead_end, false);
    end_game(w);
  } else if (w.hp <= 0) {
    draw_stage_end_message(texts::cleared, true);
    add_to(w.enemy_score, 500);
    w.state = state_stage_over;
    w.carry_over = 1;
  }
}

void versus_stage_end(World& w) {
  if (formation_wiped_out(w)) {
    draw_stage_end_message(texts::heroes_win, false);
  } else if (w.hp <= 0) {
    draw_stage_end_message(texts::invader_win, true);
  } else {
    return;
  }
  // Both outcomes come here with carry_over 1, so stage_end_check notes event_stage_cleared
  // whichever side won.
  w.state = state_match_over;
  w.carry_over = 1;
}

}  // namespace

void level_up_check(World& w) {
  // Whole thousands of score against levels already given: at 2999 with level_ups 1, 2 exceeds 1
  // and one level is granted. Each call grants at most one, so a larger jump in score is paid over
  // several calls.
  if (w.level_ups >= w.score / 1000) return;
  add_to(w.hp, 1);
  add_to(w.level_ups, 1);
  note_event(event_level_up);
  add_to(w.shot_slots, 1);
  const int32_t cap = w.mode == mode_invader ? 28 : 95;
  // Only the shot slots are capped; hp and level_ups go on rising.
  if (w.shot_slots >= cap) w.shot_slots = cap;
}

void stage_end_check(World& w) {
  switch (w.mode) {
    case mode_normal: normal_stage_end(w); break;
    case mode_invader: invader_stage_end(w); break;
    case mode_versus: versus_stage_end(w); break;
    default: break;
  }
  if (w.state == state_play) return;
  note_event(w.carry_over == 1 ? event_stage_cleared : event_dead_end);
  // A UFO that came up in this very frame was never heard.
  if (w.ufo_active != 1) return;
  if (event_noted(frame_events, event_ufo_flying)) unnote_event(event_ufo_flying);
  else note_event(event_ufo_gone);
}
