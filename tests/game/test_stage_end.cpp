// Level-ups, the end of a stage in each mode, and what a play frame shows of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "world_fixture.h"

namespace {

// A level-up is due while score / 1000 is above level_ups. It adds one hp and one shot slot, the
// slots stopping at 95, or at 28 in invader mode. At that cap the hp and the level count still
// rise.
TEST(level_up_check, one_level_up_per_thousand_and_per_frame) {
  const struct {
    int32_t mode;
    int32_t score, level_ups, slots;
    bool levels_up;
    int32_t slots_after;
  } cases[] = {
      {mode_normal, 999, 0, 3, false, 3},   {mode_normal, 1000, 0, 3, true, 4},
      {mode_normal, 1999, 1, 4, false, 4},  {mode_normal, 5000, 1, 4, true, 5},
      {mode_normal, 99000, 90, 94, true, 95}, {mode_normal, 99000, 90, 95, true, 95},
      {mode_versus, 99000, 90, 95, true, 95}, {mode_invader, 30000, 20, 27, true, 28},
      {mode_invader, 30000, 25, 28, true, 28}, {mode_invader, 30000, 30, 28, false, 28},
  };
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " score " << c.score
                                    << " level_ups " << c.level_ups << " slots " << c.slots);
    World& w = play_world(c.mode);
    w.score = c.score;
    w.level_ups = c.level_ups;
    w.shot_slots = c.slots;
    w.hp = 5;
    level_up_check(w);
    EXPECT_EQ(w.level_ups, c.level_ups + (c.levels_up ? 1 : 0));
    EXPECT_EQ(w.hp, c.levels_up ? 6 : 5);
    EXPECT_EQ(w.shot_slots, c.slots_after);
  }
}

// 3500 points are worth three level-ups. Each call pays one at most, and the fourth finds 3500 /
// 1000 = 3 already paid.
TEST(level_up_check, several_thousands_are_paid_over_several_frames) {
  World& w = play_world(mode_normal);
  w.score = 3500;
  for (int32_t expected : {1, 2, 3, 3}) {
    level_up_check(w);
    EXPECT_EQ(w.level_ups, expected);
  }
  EXPECT_EQ(w.hp, 9);
  EXPECT_EQ(w.shot_slots, 6);
}

// Within a frame the level-up check runs before the shots score. The UFO's 500 points lift 600 to
// 1100 too late for this frame, so the level-up comes one frame later.
TEST(level_up_check, points_won_after_it_count_from_the_next_frame) {
  World& w = play_world(mode_normal);
  w.score = 600;
  fly_ufo(w, 0);
  // Left of every invader; at y 30 after this frame's move, inside the UFO's box.
  add_shot(w, 0, 20, 42);
  w.hero_x = 600;
  frame_step(w, 0);
  EXPECT_EQ(w.score, 1100);
  EXPECT_EQ(w.level_ups, 0);
  frame_step(w, 0);
  EXPECT_EQ(w.level_ups, 1);
  EXPECT_EQ(w.hp, 7);
}

// ---- stage_end_check ----

struct Outcome {
  int32_t mode;
  bool wiped;
  bool beaten;
  const char* text;  // nullptr: the stage goes on
  int32_t r, g, b;
  int32_t state;
  // 1 or 0 is the value the outcome must write, and -1 means that the field must keep what it had.
  int32_t carry_over;
  bool defeat;  // high score, score 0 and the title cursor
  int32_t score_reward;
  int32_t enemy_reward;
};

// When both sides fall in the same frame the order of the checks decides. In normal mode the
// beaten hero comes first and the stage is lost, while in the invader and versus modes the
// wiped-out formation comes first.
const Outcome outcomes[] = {
    {mode_normal, false, false, nullptr, 0, 0, 0, 2, -1, false, 0, 0},
    {mode_normal, true, false, text_cleared, 255, 255, 255, 3, 1, false, 500, 0},
    {mode_normal, false, true, "DEAD END", 255, 0, 0, 3, 0, true, 0, 0},
    {mode_normal, true, true, "DEAD END", 255, 0, 0, 3, 0, true, 0, 0},
    {mode_invader, false, false, nullptr, 0, 0, 0, 2, -1, false, 0, 0},
    {mode_invader, true, false, "DEAD END", 255, 255, 255, 3, 0, true, 0, 0},
    {mode_invader, false, true, text_cleared, 255, 0, 0, 3, 1, false, 0, 500},
    {mode_invader, true, true, "DEAD END", 255, 255, 255, 3, 0, true, 0, 0},
    {mode_versus, false, false, nullptr, 0, 0, 0, 2, -1, false, 0, 0},
    {mode_versus, true, false, "HEROES WIN", 255, 255, 255, 4, 1, false, 0, 0},
    {mode_versus, false, true, "INVADER WIN", 255, 0, 0, 4, 1, false, 0, 0},
    {mode_versus, true, true, "HEROES WIN", 255, 255, 255, 4, 1, false, 0, 0},
};

TEST(stage_end_check, outcomes_per_mode) {
  for (const Outcome& o : outcomes) {
    // One high score lies below the 1234 points and one above, so a defeat must raise the first
    // and leave the second alone.
    for (int32_t high : {1000, 5000}) {
      SCOPED_TRACE(testing::Message() << "mode " << o.mode << " wiped " << o.wiped << " beaten "
                                      << o.beaten << " high " << high);
      World& w = play_world(o.mode);
      if (o.wiped) kill_all_invaders(w);
      w.hp = o.beaten ? 0 : 1;
      w.score = 1234;
      w.sp_p = 777;
      w.enemy_score = 50;
      w.high_score = high;
      w.bomb_active = 1;
      w.hero_x = 300;
      // Starts from the opposite of the expected value, so a missing write to carry_over cannot
      // pass unnoticed.
      const int32_t carry_before = o.carry_over == 1 ? 0 : 1;
      w.carry_over = o.carry_over < 0 ? 1 : carry_before;
      stage_end_check(w);
      if (o.text == nullptr) {
        EXPECT_EQ(recorded_count, 0);
        EXPECT_EQ(w.state, 2);
        EXPECT_EQ(w.score, 1234);
        EXPECT_EQ(w.bomb_active, 1);
        EXPECT_EQ(w.carry_over, 1);
        continue;
      }
      EXPECT_EQ(recorded_lines(),
                (std::vector<std::string>{text_line("back", 320, 240, o.text, o.r, o.g, o.b)}));
      EXPECT_EQ(w.state, o.state);
      EXPECT_EQ(w.carry_over, o.carry_over);
      EXPECT_EQ(w.mode, o.mode);
      if (o.defeat) {
        EXPECT_EQ(w.score, 0);
        // The score has to be compared with the high score before it is set to 0, otherwise the
        // 1234 points would be lost.
        EXPECT_EQ(w.high_score, high < 1234 ? 1234 : high);
        // A defeat moves the hero to the title's cursor place for the current mode, with 200
        // pixels between modes. The other outcomes leave him where he stood.
        EXPECT_EQ(w.hero_x, 80 + 200 * o.mode);
        EXPECT_EQ(w.hero_y, 280);
      } else {
        EXPECT_EQ(w.score, 1234 + o.score_reward);
        EXPECT_EQ(w.high_score, high);
        EXPECT_EQ(w.hero_x, 300);
        EXPECT_EQ(w.hero_y, 450);
      }
      // The 500 points for a cleared stage go to sp_p as well as to the score. A defeat costs the
      // score but not sp_p.
      EXPECT_EQ(w.sp_p, 777 + o.score_reward);
      EXPECT_EQ(w.enemy_score, 50 + o.enemy_reward);
      if (o.mode == mode_normal) {
        EXPECT_EQ(w.bomb_active, 0);
      }
    }
  }
}

// An invader counts as living from hp 1 upward, and its explosion does not hold up the end of the
// stage. The hero is beaten at 0 or below.
TEST(stage_end_check, what_counts_as_gone_and_as_beaten) {
  struct Case {
    const char* name;
    int32_t last_hp;     // hp of the one invader not killed
    int32_t last_burst;
    int32_t hero_hp;
    int32_t state_after;
  };
  const Case cases[] = {
      {"an explosion still showing is gone", 0, 15, 1, 3},
      {"negative hp is gone", -1, 0, 1, 3},
      {"one living invader", 1, 0, 1, 2},
      {"hp 1 is not beaten", 1, 0, 1, 2},
      {"negative hero hp is beaten", 1, 0, -3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World& w = play_world(mode_normal);
    kill_all_invaders(w);
    // The far corner of the formation, so a scan that stopped short of the last column or row
    // would end the stage too early.
    w.invader_hp[10][5] = c.last_hp;
    w.invader_burst[10][5] = c.last_burst;
    w.hp = c.hero_hp;
    stage_end_check(w);
    EXPECT_EQ(w.state, c.state_after);
  }
}

TEST(stage_end_check, rewards_saturate) {
  // The cleared stage pays score and sp_p, the invader player's win enemy_score.
  const struct {
    int32_t mode;
    bool wiped;
    int32_t score, sp_p, enemy_score;
  } cases[] = {{mode_normal, true, 2147483400, 2147483147, 0},
               {mode_invader, false, 0, 0, 2147483200}};
  for (auto c : cases) {
    SCOPED_TRACE(c.mode);
    World& w = play_world(c.mode);
    if (c.wiped) kill_all_invaders(w);
    else w.hp = 0;
    w.score = c.score;
    w.sp_p = c.sp_p;
    w.enemy_score = c.enemy_score;
    stage_end_check(w);
    EXPECT_EQ(w.state, state_stage_over);
    EXPECT_EQ(w.score, c.wiped ? 2147483647 : c.score);
    EXPECT_EQ(w.sp_p, c.wiped ? 2147483647 : c.sp_p);
    EXPECT_EQ(w.enemy_score, c.wiped ? c.enemy_score : 2147483647);
  }
}

// ---- the last frame of a stage ----

TEST(stage_end_frame, hud_shows_the_counters_before_the_reward_then_the_message) {
  World& w = play_world(mode_normal);
  kill_all_invaders(w);
  w.score = 100;
  w.sp_p = 40;
  frame_step(w, 0);
  const std::vector<std::string> texts = recorded_lines(op_text);
  const std::vector<std::string> expected = {
      text_line("back", 150, 460, "[sp_p=   40 ]", 255, 255, 255),
      text_line("back", 300, 460, "[HP= 6]", 255, 255, 255),
      text_line("back", 10, 460, "[SCORE=    100 ]", 255, 255, 255),
      text_line("back", 400, 460, "[HIGH SCORE=      0 ]", 255, 255, 255),
      text_line("back", 320, 240, text_cleared, 255, 255, 255),
  };
  EXPECT_EQ(texts, expected);
  EXPECT_EQ(w.score, 600);
  EXPECT_EQ(w.state, 3);

  // Down leads through the stage setup to the next stage, whose HUD has the +500.
  flip_frame();
  hold(w, key_down);
  frame_step(w, 0);
  EXPECT_EQ(w.state, 1);
  // Down has done its work in leaving the stage-over screen. The setup state lasts one frame and
  // goes on to play without a key.
  release(w, key_down);
  frame_step(w, 0);
  EXPECT_EQ(w.state, 2);
  // Drops the texts of the earlier frames, so the two searches below can only find what the new
  // stage draws.
  clear_recording();
  frame_step(w, 0);
  EXPECT_NE(find_text("[SCORE=    600 ]"), nullptr);
  EXPECT_NE(find_text("[sp_p=  540 ]"), nullptr);
}

TEST(stage_end_frame, a_defeat_in_normal_mode_returns_to_the_title_under_its_label) {
  // Runs the whole way from the lost stage over the waiting screen to the title, where blit 1 is
  // the hero's sprite serving as the cursor at (80, 280).
  World& w = play_world(mode_normal);
  w.hp = 0;
  w.score = 300;
  frame_step(w, 0);
  EXPECT_EQ(w.state, 3);
  EXPECT_EQ(w.high_score, 300);
  hold(w, key_space);
  frame_step(w, 0);
  EXPECT_EQ(w.state, 0);
  release(w, key_space);
  clear_recording();
  frame_step(w, 0);
  EXPECT_EQ(w.mode, 0);
  EXPECT_EQ(recorded_lines(op_blit)[1], blit_line("back", 80, 280, 34, 20, "sprite", 63, 50, 1));
}

TEST(stage_end_frame, versus_goes_on_through_the_match_over_screen) {
  World& w = play_world(mode_versus);
  w.hp = 0;
  w.score = 4000;
  // Matches the 4000 points. With fewer level-ups noted, the check would pay one in this frame and
  // raise hp from 0 to 1.
  w.level_ups = 4;
  w.high_score = 10;
  frame_step(w, 0);
  EXPECT_EQ(w.state, 4);
  EXPECT_NE(find_text("INVADER WIN"), nullptr);
  hold(w, key_down);
  frame_step(w, 0);
  EXPECT_EQ(w.state, 1);
  frame_step(w, 0);
  EXPECT_EQ(w.state, 2);
  // The next match starts with a full 60 hp but keeps the score, and the 4000 points never reach
  // high_score because versus mode does not record one.
  EXPECT_EQ(w.hp, 60);
  EXPECT_EQ(w.score, 4000);
  EXPECT_EQ(w.high_score, 10);
}

TEST(stage_end_frame, space_that_leaves_the_stage_over_screen_buys_a_descent_at_once) {
  World& w = play_world(mode_invader);
  w.hp = 0;
  w.enemy_score = 0;
  frame_step(w, 0);  // the frame's income, then the invader player's win: +500
  ASSERT_EQ(w.state, 3);
  ASSERT_EQ(w.enemy_score, 501);
  // The key event also sets latch_space, which outlives both the release of the key and the setup
  // frame. The first play frame then spends it as a purchase of 200 and clears it, so one press
  // does two things.
  key_event_down(w, key_space);
  frame_step(w, 0);
  EXPECT_EQ(w.state, 1);
  key_event_up(w, key_space);
  frame_step(w, 0);
  EXPECT_EQ(w.state, 2);
  EXPECT_EQ(w.latch_space, 1);
  frame_step(w, 0);
  EXPECT_EQ(w.latch_space, 0);
  EXPECT_EQ(w.enemy_score, 302);  // 501 + 1 - 200
  EXPECT_EQ(w.bullet_slots, 8);
  EXPECT_EQ(w.march_speed, 20);
  EXPECT_EQ(w.invader_y[0][0], 55);
}

TEST(stage_end_frame, waiting_screen_writes_over_the_last_play_picture) {
  World& w = play_world(mode_normal);
  w.hp = 0;
  frame_step(w, 0);
  ASSERT_EQ(w.state, 3);
  // Remembers which of the two buffers received the play picture, because the names front and back
  // change places at the flip.
  const int32_t drawn_into = recorded_calls[0].destination_buffer;
  flip_frame();
  clear_recording();
  frame_step(w, 0);
  // The waiting screen makes just two calls, the prompt and the copy, and does not clear the
  // screen. A clear would wipe out the play picture that should stay visible behind the prompt.
  ASSERT_EQ(recorded_count, 2);
  // The prompt goes onto the buffer now on screen, which holds the last play
  // frame, and the whole of it is copied behind.
  EXPECT_EQ(recorded_calls[0].destination_buffer, drawn_into);
  EXPECT_STREQ(recorded_calls[0].destination, "front");
  EXPECT_STREQ(recorded_calls[1].destination, "back");
  // After the copy both buffers hold the picture with the prompt, so later flips show the same
  // image.
  EXPECT_NE(recorded_calls[1].destination_buffer, drawn_into);
  EXPECT_STREQ(recorded_calls[1].source, "front");
}

}  // namespace
