// The formation: the normal-mode march and the invader player's steering.
#include <gtest/gtest.h>

#include "world_fixture.h"

namespace {

// One march step now, whatever the timer holds.
void march_step(World& w) {
  // A timer at 0 steps at any speed, so callers of this helper count steps and not frames.
  w.march_timer = 0;
  march_formation(w);
}

// The speed is taken off first and a result of 0 or less steps: 11 - 10 leaves 1 and waits, 10 -
// 10 steps. The reload is a plain 25 with no remainder carried over, so 5 - 10 also ends at 25 and
// not at 20.
TEST(march_timer, counts_down_by_the_speed_and_steps_at_zero) {
  const struct {
    int32_t timer;
    int32_t speed;
    bool steps;
    int32_t timer_after;
  } cases[] = {
      {25, 10, false, 15}, {15, 10, false, 5}, {5, 10, true, 25},  {10, 10, true, 25},
      {1, 10, true, 25},   {0, 10, true, 25},  {-3, 10, true, 25}, {26, 25, false, 1},
      {25, 25, true, 25},  {11, 10, false, 1},
  };
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << "timer " << c.timer << " speed " << c.speed);
    World& w = fresh_world();
    kill_all_invaders(w);
    place_invader(w, 0, 0, 300, 100);
    w.march_dir = 1;
    w.march_speed = c.speed;
    w.march_timer = c.timer;
    march_formation(w);
    EXPECT_EQ(w.invader_x[0][0], c.steps ? 301 : 300);
    EXPECT_EQ(w.march_timer, c.timer_after);
  }
}

// The period is 25 divided by the speed, rounded up. At speed 12 the timer runs 25, 13, 1 and
// steps on the third frame; at 13 it runs 25, 12 and steps on the second. Above 25 nothing is
// gained, since a frame makes one step at most.
TEST(march_timer, step_period_by_speed) {
  const struct {
    int32_t speed;
    int period;
  } cases[] = {{10, 3}, {12, 3}, {13, 2}, {24, 2}, {25, 1}, {40, 1}};
  for (auto c : cases) {
    SCOPED_TRACE(c.speed);
    World& w = fresh_world();
    kill_all_invaders(w);
    place_invader(w, 0, 0, 300, 100);
    w.march_dir = 1;
    w.march_speed = c.speed;
    w.march_timer = 25;  // as after a step
    int last_step = 0;
    for (int frame = 1; frame <= 12; ++frame) {
      const int32_t x = w.invader_x[0][0];
      march_formation(w);
      if (w.invader_x[0][0] != x) {
        EXPECT_EQ(frame - last_step, c.period) << "frame " << frame;
        last_step = frame;
      }
    }
    // Without a single step the check in the loop would not run and the test would pass emptily.
    EXPECT_GT(last_step, 0);
  }
}

// The timer starts at 0, not 25, so there is no wait before the first step from x 55 to 56.
TEST(march, first_normal_play_frame_steps_at_once) {
  World& w = play_world(mode_normal);
  EXPECT_EQ(w.march_timer, 0);
  march_formation(w);
  EXPECT_EQ(w.invader_x[0][0], 56);
  EXPECT_EQ(w.march_timer, 25);
}

// Column 10 starts at x 455, so 145 steps of one pixel bring it to 600. The threshold is tested
// before an invader moves, which is why reaching 600 does not turn the march until the next step.
TEST(march, first_right_contact_is_the_146th_step) {
  World& w = play_world(mode_normal);
  int32_t home_x[grid_columns][grid_rows];
  int32_t home_y[grid_columns][grid_rows];
  for (int c = 0; c < grid_columns; ++c) {
    for (int r = 0; r < grid_rows; ++r) {
      home_x[c][r] = w.invader_x[c][r];
      home_y[c][r] = w.invader_y[c][r];
    }
  }
  for (int step = 1; step <= 145; ++step) march_step(w);
  EXPECT_EQ(w.march_dir, 1);
  EXPECT_EQ(w.march_drop, 0);
  EXPECT_EQ(w.invader_x[10][0], 600);
  EXPECT_EQ(w.invader_x[10][1], 600);
  EXPECT_EQ(w.invader_y[10][0], home_y[10][0]);

  march_step(w);  // the 146th
  EXPECT_EQ(w.march_dir, -1);
  EXPECT_EQ(w.march_speed, 10);  // the right threshold never speeds up
  EXPECT_EQ(w.march_drop, 7);    // 8 applied in this step
  for (int c = 0; c < grid_columns; ++c) {
    for (int r = 0; r < grid_rows; ++r) {
      SCOPED_TRACE(testing::Message() << "(" << c << ", " << r << ")");
      // Row 0 is visited first, and its columns 0 to 9 still move right, to 146 from home. Invader
      // (10, 0) then turns the march, and it and all visited later go back from 145 to 144. The
      // descent reaches everyone in the same step, including those that moved before the turn.
      const bool before_the_contact = r == 0 && c < 10;
      EXPECT_EQ(w.invader_x[c][r], home_x[c][r] + (before_the_contact ? 146 : 144));
      EXPECT_EQ(w.invader_y[c][r], home_y[c][r] + 8);
    }
  }
}

TEST(march, first_left_contact_adds_two_to_the_speed) {
  World& w = play_world(mode_normal);
  // One count limits both loops, so a march that fails to turn ends in the assertion below instead
  // of hanging.
  int steps = 0;
  // Past the right contact, then on until the march turns right again.
  while (w.march_dir != -1 && steps < 1000) {
    march_step(w);
    ++steps;
  }
  while (w.march_dir != 1 && steps < 1000) {
    march_step(w);
    ++steps;
  }
  ASSERT_LT(steps, 1000);
  // Each of the two contacts adds 1 in the same step. The second counts although the first has
  // already turned the march.
  EXPECT_EQ(w.march_speed, 12);
  EXPECT_EQ(w.march_drop, 7);
  // The two invaders that touched x 10 are the column-0 invaders of rows 4
  // and 5, which then moved right.
  EXPECT_EQ(w.invader_x[0][4], 11);
  EXPECT_EQ(w.invader_x[0][5], 11);
}

TEST(march, contact_turns_at_the_invader_that_causes_it) {
  // Visiting order is row by row: (5, 0) is visited before (2, 1).
  World& w = fresh_world();
  kill_all_invaders(w);
  place_invader(w, 5, 0, 300, 50);
  place_invader(w, 2, 1, 600, 80);
  place_invader(w, 7, 1, 400, 80);
  w.march_dir = 1;
  w.march_speed = 10;
  march_step(w);
  // Visited before the contact, so it still moves right; the invader at 600 and the one after it
  // move left.
  EXPECT_EQ(w.invader_x[5][0], 301);
  EXPECT_EQ(w.invader_x[2][1], 599);
  EXPECT_EQ(w.invader_x[7][1], 399);
  EXPECT_EQ(w.march_dir, -1);
  EXPECT_EQ(w.march_speed, 10);
}

// The invaders at 10 and 8 each add 1 to the speed, 10 to 12, so the threshold is x 10 or less and
// is tested even after the direction has changed. The one at 11 is just outside it.
TEST(march, left_threshold_counts_each_living_invader) {
  World& w = fresh_world();
  kill_all_invaders(w);
  place_invader(w, 0, 0, 10, 50);
  place_invader(w, 0, 1, 8, 80);
  place_invader(w, 0, 2, 11, 110);
  w.invader_hp[0][3] = 0;  // a dead one at the threshold does not count
  w.invader_x[0][3] = 5;
  w.invader_y[0][3] = 140;
  w.march_dir = -1;
  w.march_speed = 10;
  march_step(w);
  EXPECT_EQ(w.march_speed, 12);
  EXPECT_EQ(w.march_dir, 1);
  // (0, 2) was visited after the turn, so it moved right.
  EXPECT_EQ(w.invader_x[0][2], 12);
  EXPECT_EQ(w.invader_x[0][3], 5);
  EXPECT_EQ(w.invader_y[0][3], 140);
}

TEST(march, dead_invaders_are_not_tested_moved_or_lowered) {
  World& w = fresh_world();
  kill_all_invaders(w);
  place_invader(w, 3, 2, 300, 100);
  w.invader_hp[10][0] = 0;
  // Beyond the right threshold of 600: if the dead were tested, this one would turn the march.
  w.invader_x[10][0] = 620;
  w.invader_y[10][0] = 50;
  w.march_dir = 1;
  w.march_drop = 4;
  march_step(w);
  EXPECT_EQ(w.march_dir, 1);
  EXPECT_EQ(w.invader_x[10][0], 620);
  EXPECT_EQ(w.invader_y[10][0], 50);
  EXPECT_EQ(w.invader_x[3][2], 301);
  EXPECT_EQ(w.invader_y[3][2], 104);
}

// The contact at x 600 sets the drop to 8, and each step lowers by the current drop before it
// shrinks by 1. The sum 8 + 7 + ... + 1 is 36, so y ends at 136. The two zeros at the end check
// that the drop stops at 0 and does not go negative.
TEST(march, staircase_descent_after_a_bounce) {
  World& w = fresh_world();
  kill_all_invaders(w);
  place_invader(w, 0, 0, 600, 100);
  w.march_dir = 1;
  const int32_t drops[] = {8, 7, 6, 5, 4, 3, 2, 1, 0, 0};
  int32_t y = 100;
  for (int32_t drop : drops) {
    march_step(w);
    y += drop;
    EXPECT_EQ(w.invader_y[0][0], y) << "drop " << drop;
  }
  EXPECT_EQ(y, 136);
  EXPECT_EQ(w.march_drop, 0);
}

// The test is on y after the descent: 432 + 8 reaches 440 and 431 + 8 stops at 439. The rows with
// drop 0 show that being below the line is not enough; an invader must descend in this step to
// invade.
TEST(march, invasion_at_440_and_not_439) {
  const struct {
    int32_t y;
    int32_t drop;
    bool invades;
  } cases[] = {{432, 8, true}, {431, 8, false}, {439, 1, true}, {438, 1, false},
               {500, 0, false}, {445, 0, false}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << "y " << c.y << " drop " << c.drop);
    World& w = fresh_world();
    kill_all_invaders(w);
    place_invader(w, 4, 0, 300, c.y);
    // A second, higher invader visited later still descends.
    place_invader(w, 5, 5, 340, 200);
    w.hp = 6;
    w.march_dir = 1;
    w.march_drop = c.drop;
    march_step(w);
    EXPECT_EQ(w.hp, c.invades ? 0 : 6);
    // An invasion does not end the pass early: invaders later in the order are still lowered.
    EXPECT_EQ(w.invader_y[5][5], 200 + c.drop);
  }
}

// ---- steering in the player modes ----

struct SteerCase {
  bool z;
  bool c;
  int32_t dir;
  // Starting from x 300; the moves of 3 right and 4 left are those of speed 10 in the table of
  // move_per_frame_by_speed.
  int32_t x_after;
};

TEST(steer, z_and_c_set_the_direction_c_wins) {
  const SteerCase cases[] = {
      {false, false, 0, 300}, {true, false, -1, 296}, {false, true, 1, 303}, {true, true, 1, 303}};
  for (const SteerCase& s : cases) {
    SCOPED_TRACE(testing::Message() << "z " << s.z << " c " << s.c);
    World& w = play_world(mode_invader);
    kill_all_invaders(w);
    place_invader(w, 5, 3, 300, 100);
    w.march_dir = 1;  // steering does not carry the previous direction
    if (s.z) hold(w, key_z);
    if (s.c) hold(w, key_c);
    steer_formation(w);
    EXPECT_EQ(w.march_dir, s.dir);
    EXPECT_EQ(w.invader_x[5][3], s.x_after);
  }
}

// The distance can be fractional, and the new x is cut to a whole number after adding it. At speed
// 10 it lies between 3 and 4, so 300 becomes 303 to the right but 296 to the left. At speed 100 it
// is a whole 12 and both sides agree.
TEST(steer, move_per_frame_by_speed) {
  const struct {
    int32_t speed;
    int32_t right;
    int32_t left;
  } cases[] = {{10, 3, -4}, {20, 5, -6}, {30, 6, -7}, {40, 7, -8}, {50, 8, -9}, {100, 12, -12}};
  for (auto c : cases) {
    for (int32_t dir : {1, -1}) {
      SCOPED_TRACE(testing::Message() << "speed " << c.speed << " dir " << dir);
      World& w = play_world(mode_versus);
      kill_all_invaders(w);
      place_invader(w, 1, 1, 300, 100);
      w.march_speed = c.speed;
      hold(w, dir > 0 ? key_c : key_z);
      steer_formation(w);
      EXPECT_EQ(w.invader_x[1][1], 300 + (dir > 0 ? c.right : c.left));
    }
  }
}

// At speed 90 the exact result lies between -1 and 0 and becomes 0; rounding down would give -1.
// At speed 200 it lies between -6 and -5 and becomes -5.
TEST(steer, truncation_is_toward_zero_left_of_the_screen) {
  const struct {
    int32_t speed;
    int32_t x_after;
  } cases[] = {{90, 0}, {200, -5}};
  for (auto c : cases) {
    SCOPED_TRACE(c.speed);
    World& w = play_world(mode_invader);
    kill_all_invaders(w);
    place_invader(w, 0, 0, 11, 100);
    w.march_speed = c.speed;
    hold(w, key_z);
    steer_formation(w);
    EXPECT_EQ(w.invader_x[0][0], c.x_after);
  }
}

// The edge is tested before moving: 599 is still below 600, so the whole formation moves 3 to the
// right. At 602 one invader past the edge stops all of them, including the one at 562.
TEST(steer, edge_stop_lets_one_move_beyond_the_threshold) {
  World& w = play_world(mode_invader);
  kill_all_invaders(w);
  place_invader(w, 10, 0, 599, 50);
  place_invader(w, 9, 0, 559, 50);
  w.march_speed = 10;
  hold(w, key_c);
  steer_formation(w);
  EXPECT_EQ(w.invader_x[10][0], 602);
  EXPECT_EQ(w.invader_x[9][0], 562);
  steer_formation(w);
  steer_formation(w);
  EXPECT_EQ(w.march_dir, 0);
  EXPECT_EQ(w.invader_x[10][0], 602);
  EXPECT_EQ(w.invader_x[9][0], 562);
  // C wins over Z when both are held, so it must be let go before the formation can steer left.
  release(w, key_c);
  hold(w, key_z);
  steer_formation(w);
  EXPECT_EQ(w.invader_x[10][0], 598);
  EXPECT_EQ(w.invader_x[9][0], 558);
}

// An edge blocks only the way towards it: at x 10 the formation cannot go left but moves right to
// 13. The dead invader at 700 would block that move if it counted.
TEST(steer, edge_stop_at_the_left_and_dead_invaders_do_not_stop) {
  World& w = play_world(mode_versus);
  kill_all_invaders(w);
  place_invader(w, 0, 4, 10, 150);
  place_invader(w, 5, 4, 210, 150);
  w.invader_hp[10][0] = 0;
  w.invader_x[10][0] = 700;  // dead, far right
  hold(w, key_z);
  steer_formation(w);
  EXPECT_EQ(w.march_dir, 0);
  EXPECT_EQ(w.invader_x[0][4], 10);
  release(w, key_z);
  hold(w, key_c);
  steer_formation(w);
  EXPECT_EQ(w.march_dir, 1);
  EXPECT_EQ(w.invader_x[0][4], 13);
  EXPECT_EQ(w.invader_x[10][0], 700);
}

// One point of income is added first, then a revival costs 26 and a descent 200. With 219 the
// purse becomes 220, the revival leaves 194, and the descent is no longer affordable; with 225 it
// goes 226, 200, 0. Three revivals take 78 from 101 and leave 23.
TEST(steer, income_comes_before_revival_and_descent) {
  struct Case {
    const char* name;
    int32_t purse;
    bool a;
    bool space;
    // How many entries of dead_at to kill, taken from its start.
    int dead;
    int32_t purse_after;
    int revived;
    bool descent;
  };
  const Case cases[] = {
      {"income only", 0, false, false, 0, 1, 0, false},
      {"revival with 25 before the income", 25, true, false, 1, 0, 1, false},
      {"revival short", 24, true, false, 1, 25, 0, false},
      {"descent with 199 before the income", 199, false, true, 0, 0, 0, true},
      {"descent short", 198, false, true, 0, 199, 0, false},
      {"revival paid before descent", 219, true, true, 1, 194, 1, false},
      {"revival and descent both paid", 225, true, true, 1, 0, 1, true},
      {"a held and nothing dead", 100, true, false, 0, 101, 0, false},
      {"three revivals in one frame", 100, true, false, 3, 23, 3, false},
      {"revival stops when the purse runs short", 60, true, false, 3, 9, 2, false},
      {"space without a dead invader", 300, true, true, 0, 101, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World& w = play_world(mode_invader);
    // Listed in visiting order, rows 0, 1 and 5, because the check below expects the first ones to
    // be revived first.
    const int dead_at[3][2] = {{4, 0}, {0, 1}, {9, 5}};
    for (int i = 0; i < c.dead; ++i) w.invader_hp[dead_at[i][0]][dead_at[i][1]] = 0;
    w.enemy_score = c.purse;
    w.latch_space = c.space ? 1 : 0;
    if (c.a) hold(w, key_a);
    const int32_t slots = w.bullet_slots;
    const int32_t speed = w.march_speed;
    const int32_t y_of_living = w.invader_y[5][2];
    steer_formation(w);
    EXPECT_EQ(w.enemy_score, c.purse_after);
    int revived = 0;
    for (int i = 0; i < c.dead; ++i) {
      if (w.invader_hp[dead_at[i][0]][dead_at[i][1]] >= 1) ++revived;
    }
    EXPECT_EQ(revived, c.revived);
    // Those revived are the first in the visiting order.
    for (int i = 0; i < c.dead; ++i) {
      EXPECT_EQ(w.invader_hp[dead_at[i][0]][dead_at[i][1]] >= 1, i < c.revived) << i;
    }
    EXPECT_EQ(w.bullet_slots, slots + (c.descent ? 2 : 0));
    EXPECT_EQ(w.march_speed, speed + (c.descent ? 10 : 0));
    EXPECT_EQ(w.invader_y[5][2], y_of_living + (c.descent ? 20 : 0));
    // The latch is cleared even when the purse is too short, so an unpaid press does not buy a
    // descent in a later frame.
    EXPECT_EQ(w.latch_space, 0);
  }
}

// 25 plus the income of 1 pays for exactly one revival. Row 1 comes before row 3 in the visiting
// order, although its column is higher.
TEST(steer, two_dead_and_one_revival_brings_back_the_upper_row_first) {
  World& w = play_world(mode_versus);
  w.invader_hp[0][3] = 0;  // row 3, column 0
  w.invader_hp[8][1] = 0;  // row 1, column 8: earlier in the visiting order
  w.enemy_score = 25;
  hold(w, key_a);
  steer_formation(w);
  EXPECT_EQ(w.invader_hp[8][1], 1);
  EXPECT_EQ(w.invader_hp[0][3], 0);
  EXPECT_EQ(w.enemy_score, 0);
}

// Revival sets only the hit points, to 1. The odd position and burst value would reveal a reset to
// the starting place or a cleared burst.
TEST(steer, revived_invader_comes_back_where_it_died) {
  World& w = play_world(mode_invader);
  w.invader_hp[2][2] = 0;
  w.invader_x[2][2] = 77;
  w.invader_y[2][2] = 88;
  w.invader_burst[2][2] = 6;
  w.enemy_score = 30;
  hold(w, key_a);
  steer_formation(w);
  EXPECT_EQ(w.invader_hp[2][2], 1);
  EXPECT_EQ(w.invader_x[2][2], 77);  // march_dir is 0: no move this frame
  EXPECT_EQ(w.invader_y[2][2], 88);
  EXPECT_EQ(w.invader_burst[2][2], 6);
}

// Two slots are added and the result is limited, so 94 gives 95 and not 96. At the cap the
// purchase still goes through at full price, 400 + 1 - 200 = 201, and still adds 10 to the speed.
TEST(steer, bought_descent_caps_bullet_slots_at_95) {
  const struct {
    int32_t before;
    int32_t after;
  } cases[] = {{6, 8}, {93, 95}, {94, 95}, {95, 95}};
  for (auto c : cases) {
    SCOPED_TRACE(c.before);
    World& w = play_world(mode_invader);
    w.bullet_slots = c.before;
    w.enemy_score = 400;
    w.latch_space = 1;
    steer_formation(w);
    EXPECT_EQ(w.bullet_slots, c.after);
    EXPECT_EQ(w.enemy_score, 201);
    EXPECT_EQ(w.march_speed, 20);
  }
}

// A bought descent moves each living invader down 20, so 420 reaches 440 and 419 stops at 439.
// Unlike the march with no drop left, an invader already at 500 invades here, because it does
// descend.
TEST(steer, bought_descent_invades_at_440_and_not_439) {
  const struct {
    int32_t y;
    bool invades;
  } cases[] = {{420, true}, {419, false}, {500, true}};
  for (auto c : cases) {
    SCOPED_TRACE(c.y);
    World& w = play_world(mode_versus);
    kill_all_invaders(w);
    place_invader(w, 3, 0, 300, c.y);
    place_invader(w, 3, 5, 300, 100);  // visited later, still descends
    w.invader_hp[6][1] = 0;            // dead: does not descend
    w.invader_y[6][1] = 60;
    w.enemy_score = 200;
    w.latch_space = 1;
    steer_formation(w);
    EXPECT_EQ(w.hp, c.invades ? 0 : 60);
    EXPECT_EQ(w.invader_y[3][0], c.y + 20);
    EXPECT_EQ(w.invader_y[3][5], 120);
    EXPECT_EQ(w.invader_y[6][1], 60);
  }
}

// The purse already holds the largest int32_t, where adding 1 would be signed overflow, undefined
// in C++. No key is held, so nothing is spent and the value must stay as it is.
TEST(steer, income_saturates_at_the_32_bit_limit) {
  World& w = play_world(mode_invader);
  w.enemy_score = 2147483647;
  steer_formation(w);
  EXPECT_EQ(w.enemy_score, 2147483647);
}

}  // namespace
