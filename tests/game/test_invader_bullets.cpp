// Invader bullets: the aim search and the random shots of normal mode, the
// invader player's fire, and the flight of every bullet.
#include <gtest/gtest.h>

#include <vector>

#include "world_fixture.h"

namespace {

// The draw runs from 0 to 32767, and subtracting 11 before dividing keeps the result in 0 to 10:
// 32767 gives 360426 / 32767 = 10, not 11. A draw of 0 gives -11 / 32767, which integer division
// truncates to column 0.
int32_t column_of_value(int32_t r) { return (11 * r - 11) / 32767; }

// The counter goes down by one while it is positive and rests at 0. A negative value is left as it
// is, so -2 stays -2.
TEST(fire_cooldown, ticks_down_to_zero) {
  const struct {
    int32_t before, after;
  } cases[] = {{5, 4}, {1, 0}, {0, 0}, {-2, -2}};
  for (auto c : cases) {
    World& w = fresh_world();
    w.fire_cooldown = c.before;
    tick_fire_cooldown(w);
    EXPECT_EQ(w.fire_cooldown, c.after) << c.before;
  }
}

// ---- normal mode ----

World& normal_firing_world() {
  World& w = play_world(mode_normal);
  // play_world starts normal mode with a cooldown of 60, which would hold back every shot in the
  // tests below.
  w.fire_cooldown = 0;
  return w;
}

// An equal distance replaces the best found so far, so of two invaders equally near the hero the
// one in the higher column is aimed at.
TEST(aim_search, tie_goes_to_the_later_column) {
  World& w = normal_firing_world();
  kill_all_invaders(w);
  place_invader(w, 3, 5, 100, 157);
  place_invader(w, 4, 5, 140, 160);
  place_invader(w, 8, 5, 400, 157);
  // Distances in x are |100 - 120| = 20, |140 - 120| = 20 and 280. The y of 160 in column 4 tells
  // the two tied invaders apart: its bullet starts at 160 + 15 = 175, where column 3 would give
  // 172.
  w.hero_x = 120;
  fire_invader_bullets(w);
  EXPECT_EQ(w.aim_column, 4);
  EXPECT_EQ(w.aim_row, 5);
  EXPECT_EQ(w.bullet_active[0], 1);
  EXPECT_EQ(w.bullet_x[0], 150);
  EXPECT_EQ(w.bullet_y[0], 175);
  EXPECT_EQ(w.fire_cooldown, 12);  // trunc(60 / 5)
}

// Each column is searched from row 5 upward. An invader farther than the best so far does not end
// the column, but the first one that is at least as near does, even when a still nearer one stands
// above it.
TEST(aim_search, looks_up_a_column_past_invaders_farther_than_the_best) {
  World& w = normal_firing_world();
  kill_all_invaders(w);
  w.hero_x = 100;
  place_invader(w, 0, 5, 95, 157);  // d 5: best so far
  place_invader(w, 1, 5, 108, 157);  // d 8: passed over
  place_invader(w, 1, 3, 103, 107);  // d 3: taken, the rest of column 1 skipped
  place_invader(w, 1, 1, 100, 60);   // d 0, but never looked at
  place_invader(w, 2, 5, 150, 157);  // d 50
  fire_invader_bullets(w);
  EXPECT_EQ(w.aim_column, 1);
  EXPECT_EQ(w.aim_row, 3);
  // A bullet starts 10 right of and 15 below its invader's corner: (103, 107) gives (113, 122).
  EXPECT_EQ(w.bullet_x[0], 113);
  EXPECT_EQ(w.bullet_y[0], 122);
}

TEST(aim_search, runs_even_while_the_cooldown_holds_fire) {
  World& w = play_world(mode_normal);  // fire_cooldown 60
  // With the hero at 0 column 0 is the nearest, so the aim left at (7, 0) has to be replaced
  // although no bullet may leave.
  w.hero_x = 0;
  w.aim_column = 7;
  w.aim_row = 0;
  fire_invader_bullets(w);
  EXPECT_EQ(w.aim_column, 0);
  EXPECT_EQ(w.aim_row, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(w.bullet_active[i], 0);
  EXPECT_EQ(w.fire_cooldown, 60);
}

// With nobody alive the search finds no candidate and does not touch the aim. Slot 0 must then
// check that the invader aimed at still lives, or a dead one would fire.
TEST(aim_search, no_living_invader_keeps_the_aim_and_fires_nothing) {
  World& w = normal_firing_world();
  kill_all_invaders(w);
  w.aim_column = 3;  // left from an earlier frame, pointing at a dead invader
  w.aim_row = 5;
  w.random_state = 1;
  fire_invader_bullets(w);
  EXPECT_EQ(w.aim_column, 3);
  EXPECT_EQ(w.aim_row, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(w.bullet_active[i], 0) << i;
  // Slot 1 made its 11 tries and failed, which sets the cooldown all the same.
  EXPECT_EQ(w.fire_cooldown, 12);
  // Each try costs one draw. Exactly 11 draws mean that slot 1 used up its tries and that slots 2
  // to 4 made none in this frame.
  uint32_t state = 1;
  for (int i = 0; i < 11; ++i) state = next_random_state(state);
  EXPECT_EQ(w.random_state, state);
}

// Slot 0 fires the aimed shot and the slots after it fire random ones. A random shot picks its own
// column and must not write it into aim_column or aim_row.
TEST(random_shots, leave_the_aim_untouched) {
  World& w = normal_firing_world();
  w.hero_x = 0;  // the search picks (0, 5)
  add_bullet(w, 0, 900, 300);  // slot 0 busy: no aimed shot this frame
  // With row 5 of column 6 dead, the lowest living invader is in row 4, and the random shot has to
  // come from there.
  w.invader_hp[6][5] = 0;
  // The next draw will be 18467, and 11 * 18466 / 32767 truncates to 6.
  w.random_state = state_before_value(18467);  // column 6
  fire_invader_bullets(w);
  EXPECT_EQ(w.aim_column, 0);
  EXPECT_EQ(w.aim_row, 5);
  EXPECT_EQ(w.bullet_active[1], 1);
  EXPECT_EQ(w.bullet_x[1], w.invader_x[6][4] + 10);
  EXPECT_EQ(w.bullet_y[1], w.invader_y[6][4] + 15);
  EXPECT_EQ(w.bullet_active[2], 0);  // one shot per frame
  EXPECT_EQ(w.fire_cooldown, 12);
}

// The table holds both sides of the first column border: 2979 gives 32758 / 32767 = 0 and 2980
// gives 32769 / 32767 = 1.
TEST(random_shots, column_from_the_drawn_value) {
  const struct {
    int32_t value;
    int column;
  } cases[] = {{0, 0}, {1, 0}, {2979, 0}, {2980, 1}, {18467, 6}, {32767, 10}};
  for (auto c : cases) {
    SCOPED_TRACE(c.value);
    // Ties the local formula to the table, since other tests rely on column_of_value to foresee
    // the columns.
    ASSERT_EQ(column_of_value(c.value), c.column);
    World& w = normal_firing_world();
    add_bullet(w, 0, 900, 300);
    w.random_state = state_before_value(c.value);
    fire_invader_bullets(w);
    EXPECT_EQ(w.bullet_active[1], 1);
    EXPECT_EQ(w.bullet_x[1], w.invader_x[c.column][5] + 10);
    EXPECT_EQ(w.bullet_y[1], w.invader_y[c.column][5] + 15);
    // The full formation has a living invader in whichever column is drawn, so the first try fires
    // and exactly one draw is used up.
    EXPECT_EQ(w.random_state, next_random_state(state_before_value(c.value)));
  }
}

TEST(random_shots, tries_end_at_the_first_column_with_a_living_invader) {
  // From state 1 the tries meet columns 0, 6, 2, ...: with only column 2 alive
  // the third try fires.
  World& w = normal_firing_world();
  kill_all_invaders(w);
  place_invader(w, 2, 3, 130, 107);
  add_bullet(w, 0, 900, 300);
  w.random_state = 1;
  uint32_t state = 1;
  std::vector<int32_t> columns;
  for (int i = 0; i < 3; ++i) {
    state = next_random_state(state);
    columns.push_back(column_of_value(random_value_of_state(state)));
  }
  // Checks the premise first: if the generator gave other columns from state 1, the expectations
  // below would mean nothing.
  ASSERT_EQ(columns, (std::vector<int32_t>{0, 6, 2}));
  fire_invader_bullets(w);
  EXPECT_EQ(w.bullet_active[1], 1);
  EXPECT_EQ(w.bullet_x[1], 140);
  EXPECT_EQ(w.bullet_y[1], 122);
  // The state stops after the third draw, so a successful try ends the drawing at once.
  EXPECT_EQ(w.random_state, state);
}

// Replays the 11 draws that slot 1 will make from state 1, then puts the one living invader into a
// column that none of them meets. The shot therefore fails although somebody is alive.
TEST(random_shots, eleven_misses_leave_the_slot_free) {
  uint32_t state = 1;
  bool met[11] = {};
  for (int i = 0; i < 11; ++i) {
    state = next_random_state(state);
    met[column_of_value(random_value_of_state(state))] = true;
  }
  int column = -1;
  for (int c = 0; c < 11 && column < 0; ++c) {
    if (!met[c]) column = c;
  }
  // Eleven draws could in principle meet all eleven columns, which would leave no place for the
  // invader.
  ASSERT_GE(column, 0);
  World& w = normal_firing_world();
  kill_all_invaders(w);
  place_invader(w, column, 0, 200, 35);
  add_bullet(w, 0, 900, 300);
  w.random_state = 1;
  fire_invader_bullets(w);
  // Starts at 1 because slot 0 holds the bullet placed above.
  for (int i = 1; i < 5; ++i) EXPECT_EQ(w.bullet_active[i], 0) << i;
  EXPECT_EQ(w.fire_cooldown, 12);
  EXPECT_EQ(w.random_state, state);
}

// The cooldown is 60 divided by the slot count and truncated: 7 slots give 8.57, so 8, and 31
// slots give 1.94, so 1. More slots thus mean faster fire.
TEST(normal_fire, cooldown_after_a_shot_by_slot_count) {
  const struct {
    int32_t slots, cooldown;
  } cases[] = {{5, 12},  {7, 8},   {9, 6},   {11, 5},  {13, 4},  {15, 4},
               {17, 3},  {19, 3},  {21, 2},  {29, 2},  {31, 1},  {50, 1}};
  for (auto c : cases) {
    World& w = normal_firing_world();
    w.bullet_slots = c.slots;
    fire_invader_bullets(w);
    EXPECT_EQ(w.bullet_active[0], 1) << c.slots;
    EXPECT_EQ(w.fire_cooldown, c.cooldown) << c.slots;
  }
}

// ---- the invader player's fire ----

World& player_firing_world(int32_t slots) {
  World& w = play_world(mode_invader);
  w.bullet_slots = slots;
  w.fire_cooldown = 0;
  // With x held and the cooldown at 0, a call of fire_player_bullet can fire at once if it finds a
  // free slot and a living invader.
  hold(w, key_x);
  return w;
}

// The invader player's cooldown is trunc(60 / slots + 1), one more than the same slot count gives
// in normal mode. For 60 slots it is 2, and for 62 slots 1.97 truncates to 1.
TEST(player_fire, cooldown_after_a_shot_by_slot_count) {
  const struct {
    int32_t slots, cooldown;
  } cases[] = {{6, 11},  {8, 8},   {10, 7},  {12, 6}, {14, 5}, {16, 4}, {20, 4},
               {22, 3},  {30, 3},  {32, 2},  {60, 2}, {62, 1}, {95, 1}};
  for (auto c : cases) {
    World& w = player_firing_world(c.slots);
    fire_player_bullet(w);
    EXPECT_EQ(w.bullet_active[0], 1) << c.slots;
    EXPECT_EQ(w.fire_cooldown, c.cooldown) << c.slots;
  }
}

TEST(player_fire, first_shot_of_a_stage_comes_from_column_0) {
  World& w = player_firing_world(6);
  // A new stage starts with 999, which is no column. The step to the next column takes anything
  // past 10 back to 0, so the first shot comes from column 0.
  ASSERT_EQ(w.aim_column, 999);
  fire_player_bullet(w);
  EXPECT_EQ(w.aim_column, 0);
  EXPECT_EQ(w.aim_row, 5);
  EXPECT_EQ(w.bullet_active[0], 1);
  EXPECT_EQ(w.bullet_x[0], 60);
  EXPECT_EQ(w.bullet_y[0], 172);
  // Slot 1 is free as well, but one shot ends the firing for this frame.
  EXPECT_EQ(w.bullet_active[1], 0);
}

TEST(player_fire, after_column_10_comes_column_0) {
  World& w = player_firing_world(6);
  w.aim_column = 10;
  fire_player_bullet(w);
  EXPECT_EQ(w.aim_column, 0);
  EXPECT_EQ(w.bullet_x[0], 60);
}

// Each free slot steps the column on by one before it looks for a shooter. From column 0, six
// slots look at columns 1 to 6 and miss the invader in 7, while with eight slots slot 6 reaches
// it. Slot number and column therefore move together within a frame.
TEST(player_fire, column_walk_with_six_and_eight_slots) {
  // Only column 7 alive, aim_column 0, every slot free.
  const struct {
    int32_t slots;
    int fired_slot;  // -1: nothing this frame
    int32_t column_after;
  } cases[] = {{6, -1, 6}, {8, 6, 7}};
  for (auto c : cases) {
    SCOPED_TRACE(c.slots);
    World& w = player_firing_world(c.slots);
    kill_all_invaders(w);
    place_invader(w, 7, 2, 331, 82);
    w.aim_column = 0;
    fire_player_bullet(w);
    EXPECT_EQ(w.aim_column, c.column_after);
    for (int i = 0; i < c.slots; ++i) {
      EXPECT_EQ(w.bullet_active[i], i == c.fired_slot ? 1 : 0) << "slot " << i;
    }
    if (c.fired_slot < 0) {
      // A miss sets no cooldown here, unlike in normal mode, so the walk can go on in the very
      // next frame.
      EXPECT_EQ(w.fire_cooldown, 0);
      EXPECT_EQ(w.aim_row, -1);  // the last column looked at held no one
      // The next frame goes on from column 7 and slot 0 fires.
      fire_player_bullet(w);
      EXPECT_EQ(w.aim_column, 7);
      EXPECT_EQ(w.bullet_active[0], 1);
      EXPECT_EQ(w.bullet_x[0], 341);
      EXPECT_EQ(w.bullet_y[0], 97);
      EXPECT_EQ(w.aim_row, 2);
    } else {
      EXPECT_EQ(w.bullet_x[c.fired_slot], 341);
      EXPECT_EQ(w.bullet_y[c.fired_slot], 97);
      EXPECT_EQ(w.fire_cooldown, 8);  // trunc(60 / 8 + 1)
      EXPECT_EQ(w.aim_row, 2);
      // Slot 6 is a multiple of 3: it falls straight down.
      move_invader_bullets(w);
      EXPECT_EQ(w.bullet_x[c.fired_slot], 341);
      EXPECT_EQ(w.bullet_y[c.fired_slot], 105);
    }
  }
}

// The column steps from 2 to 3, and the search upward passes the dead rows 5 and 4 to reach row 3.
TEST(player_fire, aim_row_is_the_row_of_the_invader_that_fired) {
  World& w = player_firing_world(6);
  w.aim_column = 2;
  w.invader_hp[3][5] = 0;
  w.invader_hp[3][4] = 0;
  fire_player_bullet(w);
  EXPECT_EQ(w.aim_column, 3);
  EXPECT_EQ(w.aim_row, 3);
  EXPECT_EQ(w.bullet_x[0], w.invader_x[3][3] + 10);
  EXPECT_EQ(w.bullet_y[0], w.invader_y[3][3] + 15);
}

// The column moves only when a free slot is tried with the cooldown at 0. If it moved in waiting
// frames too, the shots would skip columns.
TEST(player_fire, column_stays_while_cooling_down_or_without_a_free_slot) {
  {
    World& w = player_firing_world(6);
    w.aim_column = 4;
    w.fire_cooldown = 1;
    fire_player_bullet(w);
    EXPECT_EQ(w.aim_column, 4);
    EXPECT_EQ(w.bullet_active[0], 0);
  }
  {
    World& w = player_firing_world(6);
    w.aim_column = 4;
    for (int i = 0; i < 6; ++i) add_bullet(w, i, 900, 300);
    fire_player_bullet(w);
    EXPECT_EQ(w.aim_column, 4);
    EXPECT_EQ(w.fire_cooldown, 0);
  }
}

// All six slots step the column and find nobody, so the frame ends without a bullet and without a
// cooldown.
TEST(player_fire, a_wiped_out_formation_fires_nothing) {
  World& w = player_firing_world(6);
  kill_all_invaders(w);
  fire_player_bullet(w);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(w.bullet_active[i], 0);
  EXPECT_EQ(w.fire_cooldown, 0);
}

// ---- flight ----

struct DriftCase {
  const char* name;
  int32_t mode;
  int32_t slots;
  // Change in x after one move from x 300, as whole pixels after truncation, not the exact drift.
  std::vector<int32_t> drift;  // per slot, from slot 0
};

// In the 18-slot tables multiples of 3 fall straight, the other odd slots drift left and the other
// even ones right, each by a fifth of the slot number. The sum is truncated, not the drift: slot 7
// goes to 298.6, so 298 (-2), while slot 8 goes to 301.6, so 301 (+1).
TEST(move_bullets, drift_tables) {
  const DriftCase cases[] = {
      {"normal, 5 slots", mode_normal, 5, {0, -2, -1, 0, 1}},
      {"normal, 7 slots", mode_normal, 7, {0, -3, -2, -1, 0, 1, 3}},
      {"invader", mode_invader, 18, {0, -1, 0, 0, 0, -1, 0, -2, 1, 0, 2, -3, 0, -3, 2, 0, 3, -4}},
      {"versus", mode_versus, 18, {0, -1, 0, 0, 0, -1, 0, -2, 1, 0, 2, -3, 0, -3, 2, 0, 3, -4}},
  };
  for (const DriftCase& c : cases) {
    SCOPED_TRACE(c.name);
    World& w = play_world(c.mode);
    clear_bunkers(w);
    w.bullet_slots = c.slots;
    for (int i = 0; i < c.slots; ++i) add_bullet(w, i, 300, 100);
    move_invader_bullets(w);
    for (int i = 0; i < c.slots; ++i) {
      EXPECT_EQ(w.bullet_x[i], 300 + c.drift[static_cast<size_t>(i)]) << "slot " << i;
      EXPECT_EQ(w.bullet_y[i], 108) << "slot " << i;
    }
  }
}

// Rounding down would give -1 in the first three cases, where the exact sums are -0.2, -0.4 and
// -0.8. Truncation gives 0.
TEST(move_bullets, drift_truncates_toward_zero_near_the_left_edge) {
  const struct {
    int32_t mode;
    int32_t slots;
    int slot;
    int32_t x;
    int32_t x_after;
  } cases[] = {
      {mode_invader, 6, 1, 0, 0},   // -0.2
      {mode_invader, 8, 7, 1, 0},   // -1.4
      {mode_normal, 5, 1, 1, 0},    // -1.8
      {mode_normal, 5, 1, 3, 1},
      {mode_normal, 5, 1, -1, -2},  // -2.8 truncates to -2
  };
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " slot " << c.slot << " x " << c.x);
    World& w = play_world(c.mode);
    w.bullet_slots = c.slots;
    add_bullet(w, c.slot, c.x, 100);
    move_invader_bullets(w);
    EXPECT_EQ(w.bullet_x[c.slot], c.x_after);
  }
}

// The sum is formed with a fraction and clamped before it becomes an integer again: 2147483645 +
// 1.8 truncates to 2147483646, while 2147483647 + 1.8 is held at the limit. Single precision could
// not tell these neighbours apart.
TEST(move_bullets, places_saturate_at_the_32_bit_limits) {
  const struct {
    int slot;  // of 5 in normal mode: slot 1 drifts by -1.8, slot 4 by +1.8
    int32_t x, y;
    int32_t x_after, y_after;
  } cases[] = {
      {4, 2147483647, 100, 2147483647, 108},
      {4, 2147483645, 100, 2147483646, 108},
      {1, -2147483647 - 1, 100, -2147483647 - 1, 108},
      {1, -2147483647, 100, -2147483647 - 1, 108},
      {1, -2147483646, 100, -2147483647, 108},
      {0, 300, 2147483644, 300, 2147483647},
  };
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << "slot " << c.slot << " (" << c.x << ", " << c.y << ")");
    World& w = play_world(mode_normal);
    add_bullet(w, c.slot, c.x, c.y);
    move_invader_bullets(w);
    EXPECT_EQ(w.bullet_x[c.slot], c.x_after);
    EXPECT_EQ(w.bullet_y[c.slot], c.y_after);
  }
}

// The far left case guards against wrapping. In 32 bits the difference -2147483643 - 2147483637
// would come out as +16, which looks like a point inside the 34 wide box.
TEST(move_bullets, hero_at_the_right_limit_is_hit_only_in_his_box) {
  // His box passes INT32_MAX; a bullet at the far left stays clear of it.
  const struct {
    int32_t x;
    bool hit;
  } cases[] = {{2147483647 - 5, true}, {2147483647, true}, {-2147483647 + 4, false}};
  for (auto c : cases) {
    SCOPED_TRACE(c.x);
    World& w = play_world(mode_normal);
    w.hero_x = 2147483647 - 10;
    add_bullet(w, 0, c.x, 444);
    move_invader_bullets(w);
    EXPECT_EQ(w.hp, c.hit ? 5 : 6);
    EXPECT_EQ(w.bullet_active[0], c.hit ? 0 : 1);
  }
}

// The box spans 0 to 34 in x and 0 to 20 in y from the hero's corner, both ends included. Each hit
// takes one hp and starts the 50-frame explosion, and pays the enemy 100 points outside normal
// mode.
TEST(move_bullets, hero_box_bounds_are_inclusive) {
  const struct {
    int32_t dx, dy;  // landing point - hero corner
    bool hit;
  } cases[] = {{0, 0, true},  {34, 10, true}, {35, 10, false}, {-1, 10, false},
               {10, 20, true}, {10, 21, false}, {10, -1, false}, {34, 20, true}};
  for (int32_t mode : {mode_normal, mode_invader, mode_versus}) {
    for (auto c : cases) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " dx " << c.dx << " dy " << c.dy);
      World& w = play_world(mode);
      w.hero_x = 300;
      const int32_t hp = w.hp;
      // A bullet falls 8 before the box is tested, so it starts 8 above the landing point. Slot 0
      // has no drift, which keeps x exact.
      add_bullet(w, 0, 300 + c.dx, 450 + c.dy - 8);
      move_invader_bullets(w);
      EXPECT_EQ(w.hp, c.hit ? hp - 1 : hp);
      EXPECT_EQ(w.bullet_active[0], c.hit ? 0 : 1);
      EXPECT_EQ(w.hero_burst_timer, c.hit ? 50 : 0);
      EXPECT_EQ(w.hero_burst_x, c.hit ? 300 : 0);
      EXPECT_EQ(w.enemy_score, c.hit && mode != mode_normal ? 100 : 0);
    }
  }
}

// The hero's box is tested before the bunkers, and a hit ends the bullet. Otherwise the cell would
// fall too and the score would be 113.
TEST(move_bullets, a_bullet_that_hits_the_hero_spares_the_bunker) {
  World& w = play_world(mode_invader);
  w.hero_x = 100;
  w.hero_y = 380;
  add_bullet(w, 0, 105, 377);  // lands at 385: in the hero's box and in cell (5, 0)
  move_invader_bullets(w);
  EXPECT_EQ(w.hp, 19);
  EXPECT_EQ(w.bunker_cells[5][0], 1);
  EXPECT_EQ(w.enemy_score, 100);
}

// The bunker field covers x 50 to 549 and y 380 to 429 in cells of 10 by 10. At x 49 the quotient
// (49 - 50) / 10 truncates to 0, so the bounds must be checked before dividing, or cell (0, 0)
// would be hit from outside.
TEST(move_bullets, bunker_bounds_and_rewards) {
  struct Case {
    int32_t x, y;  // landing point
    int cell_c, cell_r;
    bool hit;
  };
  const Case cases[] = {
      {50, 380, 0, 0, true},   {549, 429, 49, 4, true}, {550, 400, 49, 2, false},
      {300, 430, 25, 4, false}, {49, 385, 0, 0, false}, {59, 389, 0, 0, true},
  };
  for (int32_t mode : {mode_normal, mode_versus}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " (" << c.x << ", " << c.y << ")");
      World& w = play_world(mode);
      clear_bunkers(w);
      w.bunker_cells[c.cell_c][c.cell_r] = 1;
      // A second cell directly below, or above in the bottom row, shows that the bullet stops at
      // the first cell it meets.
      w.bunker_cells[c.cell_c][c.cell_r + 1 < 5 ? c.cell_r + 1 : c.cell_r - 1] = 1;
      w.hero_x = 600;
      add_bullet(w, 0, c.x, c.y - 8);
      move_invader_bullets(w);
      EXPECT_EQ(w.bunker_cells[c.cell_c][c.cell_r], c.hit ? 0 : 1);
      EXPECT_EQ(w.bullet_active[0], c.hit ? 0 : 1);
      EXPECT_EQ(w.enemy_score, c.hit && mode != mode_normal ? 13 : 0);
      // One cell at most.
      int standing = 0;
      for (int col = 0; col < bunker_columns; ++col) {
        for (int row = 0; row < bunker_rows; ++row) standing += w.bunker_cells[col][row];
      }
      EXPECT_EQ(standing, c.hit ? 1 : 2);
    }
  }
}

// 611 + 8 = 619 stays and 612 + 8 = 620 goes. Leaving the screen sideways does not free the slot,
// so such a bullet keeps it until it has fallen far enough.
TEST(move_bullets, removed_at_620_whatever_the_x) {
  const struct {
    int32_t x, y;
    int32_t active_after;
  } cases[] = {{300, 611, 1}, {300, 612, 0}, {-200, 500, 1}, {900, 611, 1}, {900, 615, 0}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
    World& w = play_world(mode_normal);
    add_bullet(w, 0, c.x, c.y);
    move_invader_bullets(w);
    EXPECT_EQ(w.bullet_active[0], c.active_after);
  }
}

// With 5 slots in use slot 5 is out of range, and its bullet stays frozen even though it is marked
// active.
TEST(move_bullets, only_slots_in_use_move) {
  World& w = play_world(mode_normal);  // 5 slots
  add_bullet(w, 5, 300, 100);
  move_invader_bullets(w);
  EXPECT_EQ(w.bullet_y[5], 100);
  EXPECT_EQ(w.bullet_x[5], 300);
}

// The loop has to skip free slots rather than stop at the first one. The drift is 38 / 5 = 7.6,
// and 307.6 truncates to 307.
TEST(move_bullets, the_last_slot_in_use_moves_with_the_ones_below_free) {
  World& w = play_world(mode_invader);
  w.bullet_slots = 39;
  add_bullet(w, 38, 300, 100);  // drifts by 7.6
  move_invader_bullets(w);
  EXPECT_EQ(w.bullet_y[38], 108);
  EXPECT_EQ(w.bullet_x[38], 307);
}

TEST(move_bullets, hero_hit_reward_saturates) {
  World& w = play_world(mode_versus);
  // 47 below the limit, so the 100 points for the hit must be clamped instead of wrapping to a
  // negative score.
  w.enemy_score = 2147483600;
  w.hero_x = 300;
  add_bullet(w, 0, 310, 452);
  move_invader_bullets(w);
  EXPECT_EQ(w.hp, 59);
  EXPECT_EQ(w.enemy_score, 2147483647);
}

}  // namespace
