// The hero: keyed and automatic movement, firing, shots and their hits.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "world_fixture.h"

namespace {

// Expected positions pin the step at 8 and the range at 0 to 600, and also the order when both
// keys are held: left moves and clamps first, then right. From 4 with both keys, 4 - 8 clamps to 0
// and then gives 8. With right first the hero would end at 4.
TEST(hero_keys, move_and_clamp) {
  const struct {
    int32_t x;
    bool left;
    bool right;
    int32_t x_after;
  } cases[] = {
      {100, true, false, 92}, {100, false, true, 108}, {4, true, false, 0},
      {8, true, false, 0},    {596, false, true, 600}, {592, false, true, 600},
      {0, true, true, 8},     {4, true, true, 8},      {8, true, true, 8},
      {600, true, true, 600}, {300, true, true, 300},  {300, false, false, 300},
  };
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x << " left " << c.left << " right " << c.right);
    // The world is set up again for each case, because the expected positions hold only if no key
    // from the case before is still down.
    World& w = play_world(mode_normal);
    w.hero_x = c.x;
    if (c.left) hold(w, key_left);
    if (c.right) hold(w, key_right);
    move_hero_by_keys(w);
    EXPECT_EQ(w.hero_x, c.x_after);
    EXPECT_EQ(w.hero_y, 450);
  }
}

// The two ends differ. On the right a step that would pass 620 is not taken: at 618 the hero keeps
// its x and just turns. On the left the step is taken first and the turn follows in the same call,
// so 2 goes to -1 with dir already 1. A dir of 0 stands still.
TEST(hero_auto, walks_and_turns) {
  const struct {
    int32_t x;
    int32_t dir;
    int32_t x_after;
    int32_t dir_after;
  } cases[] = {
      {80, 1, 83, 1},    {620, 1, 620, -1}, {618, 1, 618, -1}, {617, 1, 620, 1},
      {300, -1, 297, -1}, {2, -1, -1, 1},   {-1, 1, 2, 1},     {0, -1, -3, 1},
      {300, 0, 300, 0},
  };
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x << " dir " << c.dir);
    World& w = play_world(mode_invader);
    w.hero_x = c.x;
    w.hero_ai_dir = c.dir;
    move_hero_auto(w);
    EXPECT_EQ(w.hero_x, c.x_after);
    EXPECT_EQ(w.hero_ai_dir, c.dir_after);
  }
}

TEST(hero_auto, sweeps_between_620_and_minus_1) {
  World& w = play_world(mode_invader);
  // The start matters because the hero moves in threes: 80, 620 and -1 all leave the same
  // remainder, so 180 steps up land exactly on 620 and 207 steps down exactly on -1. From another
  // remainder the turn can come elsewhere, for instance at 618. 2000 frames are enough for several
  // sweeps.
  ASSERT_EQ(w.hero_x, 80);
  int32_t lowest = w.hero_x;
  int32_t highest = w.hero_x;
  for (int frame = 0; frame < 2000; ++frame) {
    move_hero_auto(w);
    lowest = std::min(lowest, w.hero_x);
    highest = std::max(highest, w.hero_x);
  }
  EXPECT_EQ(lowest, -1);
  EXPECT_EQ(highest, 620);
}

// The distance is measured from hero_x to the invader's x and counts on both sides: 290 and 310
// are targets for a hero at 300, 289 and 311 are not. An hp of 0 or below never makes a target,
// even straight overhead.
TEST(hero_auto, target_is_a_living_invader_within_ten_pixels) {
  const struct {
    int32_t invader_x;
    int32_t hp;
    bool target;
  } cases[] = {{310, 1, true}, {311, 1, false}, {290, 1, true}, {289, 1, false},
               {300, 0, false}, {300, -1, false}, {300, 2, true}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << "invader x " << c.invader_x << " hp " << c.hp);
    World& w = play_world(mode_invader);
    kill_all_invaders(w);
    place_invader(w, 6, 4, c.invader_x, 150);
    // Set after place_invader, which leaves an invader alive with hp 1; the other order would lose
    // the case's value.
    w.invader_hp[6][4] = c.hp;
    w.hero_x = 300;
    EXPECT_EQ(hero_has_target(w), c.target);
  }
}

// ---- firing ----

void occupy(World& w, std::initializer_list<int> slots) {
  // The parked shots stand at x 700, further right than a shot from the hero can start, so later
  // checks can tell them from fired ones by x alone.
  for (int i : slots) add_shot(w, i, 700, 300);
}

TEST(fire_shot, single_shot_takes_the_lowest_free_slot) {
  World& w = play_world(mode_normal);
  w.hero_x = 200;
  occupy(w, {0});
  fire_shot(w);
  EXPECT_EQ(w.shot_active[1], 1);
  // A single shot starts 15 to the right of hero_x: 200 + 15.
  EXPECT_EQ(w.shot_x[1], 215);
  EXPECT_EQ(w.shot_y[1], 450);
  EXPECT_EQ(w.shot_active[2], 0);
  EXPECT_EQ(w.shot_cooldown, 3);
}

TEST(fire_shot, nothing_without_a_free_slot_or_while_cooling_down) {
  {
    World& w = play_world(mode_normal);
    occupy(w, {0, 1, 2});  // slot 3 is free but not in use
    fire_shot(w);
    EXPECT_EQ(w.shot_active[3], 0);
    // A failed attempt leaves the cooldown at 0, so the hero can fire as soon as a slot is free
    // again.
    EXPECT_EQ(w.shot_cooldown, 0);
  }
  {
    World& w = play_world(mode_normal);
    w.shot_cooldown = 1;
    fire_shot(w);
    EXPECT_EQ(w.shot_active[0], 0);
    // fire_shot does not count the cooldown down itself; the caller has to do that once per frame.
    EXPECT_EQ(w.shot_cooldown, 1);
  }
}

// Above 12 slots one call fills three slots: x at hero_x plus 0, 15 and 30, y at 450 minus 11, 450
// and 450 plus 11. The cooldown is then 4 instead of 3.
TEST(fire_shot, triple_shot_above_twelve_slots) {
  World& w = play_world(mode_normal);
  w.shot_slots = 13;
  w.hero_x = 100;
  fire_shot(w);
  EXPECT_EQ(w.shot_active[0], 1);
  EXPECT_EQ(w.shot_x[0], 100);
  EXPECT_EQ(w.shot_y[0], 439);
  EXPECT_EQ(w.shot_active[1], 1);
  EXPECT_EQ(w.shot_x[1], 115);
  EXPECT_EQ(w.shot_y[1], 450);
  EXPECT_EQ(w.shot_active[2], 1);
  EXPECT_EQ(w.shot_x[2], 130);
  EXPECT_EQ(w.shot_y[2], 461);
  EXPECT_EQ(w.shot_active[3], 0);
  EXPECT_EQ(w.shot_cooldown, 4);
}

TEST(fire_shot, triple_needs_three_adjacent_free_slots_below_the_count) {
  struct Case {
    const char* name;
    int32_t slots;
    std::vector<int> busy;
    // A value of -2 stands for one single shot, as expected with 12 slots.
    int first;  // -1: nothing fired
  };
  // With a count of 13 there is no falling back to a single shot when no three neighbours are
  // free. With 11 and 12 free, slot 13 is free too but lies beyond the count, so nothing is fired.
  // In the last case slot 1 is free but alone, and 3 to 5 are the lowest run.
  const Case cases[] = {
      {"12 slots fire single", 12, {}, -2},
      {"only 0, 2 and 4 free", 13, {1, 3, 5, 6, 7, 8, 9, 10, 11, 12}, -1},
      {"10 to 12 free", 13, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 10},
      {"11 and 12 free", 13, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, -1},
      {"lowest run of three", 20, {0, 2, 6}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World& w = play_world(mode_normal);
    w.shot_slots = c.slots;
    for (int i : c.busy) occupy(w, {i});
    fire_shot(w);
    int fired = 0;
    // Runs over the whole room, not just c.slots, so a shot put beyond the count would be noticed.
    for (int i = 0; i < slot_room; ++i) {
      if (w.shot_active[i] == 1 && w.shot_x[i] != 700) ++fired;
    }
    if (c.first == -2) {
      EXPECT_EQ(fired, 1);
      EXPECT_EQ(w.shot_cooldown, 3);
    } else if (c.first == -1) {
      EXPECT_EQ(fired, 0);
      EXPECT_EQ(w.shot_cooldown, 0);
    } else {
      EXPECT_EQ(fired, 3);
      for (int i = c.first; i < c.first + 3; ++i) EXPECT_NE(w.shot_x[i], 700) << i;
      EXPECT_EQ(w.shot_cooldown, 4);
    }
  }
}

TEST(fire_shot, held_up_with_three_slots_fires_every_third_frame) {
  World& w = play_world(mode_normal);
  kill_all_invaders(w);
  clear_bunkers(w);
  w.hero_x = 600;
  std::vector<int> firing_frames;
  for (int frame = 1; frame <= 45; ++frame) {
    // The order within a frame is count down, fire, move. A cooldown of 3 set in frame 1 is 2, 1
    // and 0 in frames 2 to 4, so frame 4 fires again. The shot also moves in the frame it is
    // fired: 450 / 12 = 37.5, hence 38 moves until it is freed.
    if (w.shot_cooldown >= 1) --w.shot_cooldown;
    const int32_t cooldown = w.shot_cooldown;
    fire_shot(w);
    // Firing is seen by the cooldown jumping from 0 to 3; a refused call leaves it as it was.
    if (w.shot_cooldown != cooldown) firing_frames.push_back(frame);
    update_shots(w, 12);
  }
  // The fourth leaves in the frame after the first is freed in its 38th frame.
  EXPECT_EQ(firing_frames, (std::vector<int>{1, 4, 7, 39, 42, 45}));
}

// ---- shots in flight ----

TEST(update_shots, moves_up_and_frees_at_the_top) {
  // A shot is freed once its height after the move is 0 or less: 13 - 12 = 1 stays, 12 - 12 = 0
  // goes. The height is not clamped, so 5 ends at -7.
  const struct {
    int32_t y;
    int32_t speed;
    int32_t active_after;
  } cases[] = {{13, 12, 1}, {12, 12, 0}, {5, 12, 0}, {11, 10, 1}, {10, 10, 0}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << "y " << c.y << " speed " << c.speed);
    World& w = play_world(mode_normal);
    kill_all_invaders(w);
    // x 620 is right of the bunker band, so nothing but the top can free the shot.
    add_shot(w, 0, 620, c.y);
    update_shots(w, c.speed);
    EXPECT_EQ(w.shot_y[0], c.y - c.speed);
    EXPECT_EQ(w.shot_active[0], c.active_after);
  }
}

TEST(update_shots, only_slots_in_use_move) {
  World& w = play_world(mode_normal);
  // Slot 3 is marked active but lies one past the last slot in use, so its height must stay at
  // 300.
  add_shot(w, 3, 620, 300);  // shot_slots is 3
  update_shots(w, 12);
  EXPECT_EQ(w.shot_y[3], 300);
}

// The free slots above the one in use are passed over in blocks: wherever
// it lies against the blocks, the one shot in use moves.
TEST(update_shots, the_last_slot_in_use_moves_with_the_ones_below_free) {
  // In the case {100, 3}, slots 4 to 99 are free above the shot; in {100, 99} none is. Skipping
  // one slot too many would leave the shot at 300.
  const struct {
    int32_t slots, slot;
  } cases[] = {{40, 39}, {100, 3}, {100, 83}, {100, 84}, {100, 99}, {17, 0}, {16, 15}, {1, 0}};
  for (const auto& c : cases) {
    World& w = play_world(mode_normal);
    w.shot_slots = c.slots;
    add_shot(w, c.slot, 620, 300);
    update_shots(w, 12);
    EXPECT_EQ(w.shot_y[c.slot], 288) << c.slot << " of " << c.slots;
  }
}

// The box is the invader's size widened by 2 at the left and right and by 5 above and below. For
// kind 0 that is dx -2 to 32 and dy -5 to 35; for kind 2, 40 wide and 36 high, dx reaches 42 and
// dy 41.
TEST(update_shots, invader_box_bounds_are_inclusive) {
  struct Case {
    int row;       // 0: kind 0 (30 x 30), 2: kind 1 (38 x 36), 4: kind 2 (40 x 36)
    int32_t dx;    // shot x - invader x
    int32_t dy;    // shot y after the move - invader y
    bool hit;
  };
  const Case cases[] = {
      {0, -2, 10, true},  {0, -3, 10, false}, {0, 32, 10, true},  {0, 33, 10, false},
      {0, 10, -5, true},  {0, 10, -6, false}, {0, 10, 35, true},  {0, 10, 36, false},
      {2, 40, 10, true},  {2, 41, 10, false}, {2, 10, 41, true},  {2, 10, 42, false},
      {4, -2, -5, true},  {4, 42, 41, true},  {4, 43, 41, false}, {4, 42, 42, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " dx " << c.dx << " dy " << c.dy);
    World& w = play_world(mode_normal);
    kill_all_invaders(w);
    place_invader(w, 3, c.row, 200, 100);
    // Starts 12 too low because the hit is tested after the move.
    add_shot(w, 0, 200 + c.dx, 100 + c.dy + 12);
    update_shots(w, 12);
    EXPECT_EQ(w.invader_hp[3][c.row], c.hit ? 0 : 1);
    EXPECT_EQ(w.invader_burst[3][c.row], c.hit ? 20 : 0);
    EXPECT_EQ(w.score, c.hit ? 13 : 0);
    EXPECT_EQ(w.sp_p, c.hit ? 13 : 0);
    EXPECT_EQ(w.shot_active[0], c.hit ? 0 : 1);
  }
}

TEST(update_shots, first_invader_in_row_order_is_hit) {
  // (8, 1) and (2, 2) overlap: the lower-numbered row wins, although its
  // column is higher. In the same row the lower column wins.
  struct Case {
    int first_c, first_r, second_c, second_r;
  };
  for (Case c : {Case{8, 1, 2, 2}, Case{3, 1, 7, 1}}) {
    World& w = play_world(mode_normal);
    kill_all_invaders(w);
    place_invader(w, c.first_c, c.first_r, 200, 100);
    place_invader(w, c.second_c, c.second_r, 200, 100);
    // After the move the shot is at (210, 110), inside both boxes. It is spent on the first
    // invader found, so the other keeps its hp and 13 points are paid once.
    add_shot(w, 0, 210, 122);
    update_shots(w, 12);
    EXPECT_EQ(w.invader_hp[c.first_c][c.first_r], 0);
    EXPECT_EQ(w.invader_hp[c.second_c][c.second_r], 1);
    EXPECT_EQ(w.score, 13);
  }
}

// The shot lies in the invader's box and on a standing bunker cell at once: 405 is 15 below the
// invader's y of 390. Invaders are tested first, and a shot spent there must not go on to the
// bunkers.
TEST(update_shots, a_shot_freed_by_an_invader_does_not_wear_a_bunker) {
  World& w = play_world(mode_normal);
  kill_all_invaders(w);
  place_invader(w, 0, 0, 100, 390);
  add_shot(w, 0, 105, 417);  // at 405 after the move: cell (5, 2)
  update_shots(w, 12);
  EXPECT_EQ(w.invader_hp[0][0], 0);
  EXPECT_EQ(w.bunker_cells[5][2], 1);
}

// Cells are 10 by 10, starting at (50, 380): column (x - 50) / 10, row (y - 380) / 10, so (549,
// 429) is cell (49, 4). The low edges need their own test, since integer division makes -1 / 10
// equal 0 and x 49 would pass for column 0.
TEST(update_shots, bunker_bounds) {
  struct Case {
    int32_t x, y;  // after the move
    int cell_c, cell_r;
    bool hit;
  };
  const Case cases[] = {
      {50, 380, 0, 0, true},   {549, 429, 49, 4, true}, {550, 400, 49, 2, false},
      {300, 430, 25, 4, false}, {49, 400, 0, 2, false},  {300, 379, 25, 0, false},
      {59, 389, 0, 0, true},   {60, 390, 1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
    World& w = play_world(mode_normal);
    kill_all_invaders(w);
    clear_bunkers(w);
    w.bunker_cells[c.cell_c][c.cell_r] = 1;
    add_shot(w, 0, c.x, c.y + 12);
    update_shots(w, 12);
    EXPECT_EQ(w.bunker_cells[c.cell_c][c.cell_r], c.hit ? 0 : 1);
    EXPECT_EQ(w.shot_active[0], c.hit ? 0 : 1);
  }
}

// At speed 12 the heights from 450 run 402, 390, 378 and step over the top row, 380 to 389. At
// speed 10 the shot comes to exactly 380 and takes the cell. x 85 is column 3.
TEST(update_shots, rows_of_the_bunker_band_met_at_speed_12_and_10) {
  // A shot from the hero's muzzle height through a column standing in all five rows.
  const struct {
    int32_t speed;
    int32_t row_0_after;
  } cases[] = {{12, 1}, {10, 0}};
  for (auto c : cases) {
    SCOPED_TRACE(c.speed);
    World& w = play_world(mode_normal);
    kill_all_invaders(w);
    clear_bunkers(w);
    w.bunker_cells[3][0] = 1;  // only the top row stands
    add_shot(w, 0, 85, 450);
    for (int frame = 0; frame < 50 && w.shot_active[0] == 1; ++frame) update_shots(w, c.speed);
    EXPECT_EQ(w.bunker_cells[3][0], c.row_0_after);
  }
}

TEST(update_shots, hit_saturates_the_score) {
  World& w = play_world(mode_normal);
  kill_all_invaders(w);
  place_invader(w, 0, 0, 200, 100);
  // 13 more points would pass the 32-bit limit by 6. The sum must stop there, since signed
  // overflow is undefined, and the invader must still die.
  w.score = 2147483640;
  w.sp_p = 2147483647;
  add_shot(w, 0, 210, 122);
  update_shots(w, 12);
  EXPECT_EQ(w.invader_hp[0][0], 0);
  EXPECT_EQ(w.score, 2147483647);
  EXPECT_EQ(w.sp_p, 2147483647);
}

TEST(update_shots, heights_at_the_32_bit_limits) {
  // A shot saturates at the lowest height and leaves; an invader whose box
  // reaches past the highest height is still hit there.
  World& w = play_world(mode_normal);
  kill_all_invaders(w);
  // The lower edge of the box, y + 35, would be 15 past the highest int32_t. Wrapped round to a
  // negative number it would make the shot miss, although it is just 8 below the invader's y after
  // the move.
  place_invader(w, 4, 0, 200, 2147483647 - 20);
  add_shot(w, 0, 210, -2147483643);
  add_shot(w, 1, 210, 2147483647);
  update_shots(w, 12);
  // Written as a difference because 2147483648 does not fit a 32-bit int.
  EXPECT_EQ(w.shot_y[0], -2147483647 - 1);
  EXPECT_EQ(w.shot_active[0], 0);
  EXPECT_EQ(w.shot_y[1], 2147483647 - 12);
  EXPECT_EQ(w.shot_active[1], 0);
  EXPECT_EQ(w.invader_hp[4][0], 0);
  EXPECT_EQ(w.score, 13);
}

// ---- shots against the UFO ----

TEST(shots_hit_ufo, box_bounds) {
  // The box runs from ufo_x to ufo_x + 57 and from 10 to 44, all inclusive. shots_hit_ufo does not
  // move the shots, so these are the heights tested.
  const struct {
    int32_t x, y;
    bool hit;
  } cases[] = {{200, 10, true},  {257, 44, true},  {199, 20, false},
               {258, 20, false}, {220, 9, false},  {220, 45, false}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
    World& w = play_world(mode_normal);
    fly_ufo(w, 200);
    add_shot(w, 0, c.x, c.y);
    // True on a miss as well: the result tells whether the UFO was up when the call began, not
    // whether it was hit.
    EXPECT_TRUE(shots_hit_ufo(w));
    EXPECT_EQ(w.ufo_active, c.hit ? 0 : 1);
    EXPECT_EQ(w.ufo_burst, c.hit ? 50 : 0);
    EXPECT_EQ(w.score, c.hit ? 500 : 0);
    EXPECT_EQ(w.sp_p, c.hit ? 500 : 0);
    EXPECT_EQ(w.shot_active[0], c.hit ? 0 : 1);
  }
}

// Outside invader mode each shot is tested against the UFO as it stood at the start of the call,
// so a second one in the box also pays 500 and is spent. In invader mode the first hit ends it and
// the second shot flies on.
TEST(shots_hit_ufo, two_shots_pay_twice_except_in_invader_mode) {
  const struct {
    int32_t mode;
    int32_t paid;
    int32_t second_active;
  } cases[] = {{mode_normal, 1000, 0}, {mode_versus, 1000, 0}, {mode_invader, 500, 1}};
  for (auto c : cases) {
    SCOPED_TRACE(c.mode);
    World& w = play_world(c.mode);
    fly_ufo(w, 300);
    for (int i : {0, 1}) add_shot(w, i, 320 + i, 30);
    shots_hit_ufo(w);
    EXPECT_EQ(w.score, c.paid);
    EXPECT_EQ(w.sp_p, c.paid);
    EXPECT_EQ(w.shot_active[0], 0);
    EXPECT_EQ(w.shot_active[1], c.second_active);
    EXPECT_EQ(w.ufo_active, 0);
    EXPECT_EQ(w.ufo_burst, 50);
  }
}

TEST(shots_hit_ufo, triple_shot_can_pay_1500) {
  World& w = play_world(mode_normal);
  w.shot_slots = 13;
  fly_ufo(w, 300);
  // The spacing of a triple shot, 15 across and 11 down: (300, 20), (315, 31) and (330, 42) all
  // lie in the UFO's box.
  for (int i : {0, 1, 2}) add_shot(w, i, 300 + 15 * i, 20 + 11 * i);
  shots_hit_ufo(w);
  EXPECT_EQ(w.score, 1500);
}

TEST(shots_hit_ufo, no_ufo_no_hit) {
  World& w = play_world(mode_normal);
  w.ufo_active = 0;
  w.ufo_x = 300;
  // An explosion still running from before must not be restarted or cleared by the call.
  w.ufo_burst = 7;
  add_shot(w, 0, 320, 30);
  EXPECT_FALSE(shots_hit_ufo(w));
  EXPECT_EQ(w.shot_active[0], 1);
  EXPECT_EQ(w.score, 0);
  EXPECT_EQ(w.ufo_burst, 7);
}

TEST(shots_hit_ufo, slots_beyond_the_count_are_not_tested) {
  World& w = play_world(mode_normal);  // shot_slots 3
  fly_ufo(w, 300);
  // The position is well inside the UFO's box, so the slot number alone keeps this shot from
  // hitting.
  add_shot(w, 3, 320, 30);
  shots_hit_ufo(w);
  EXPECT_EQ(w.ufo_active, 1);
  EXPECT_EQ(w.shot_active[3], 1);
}

}  // namespace
