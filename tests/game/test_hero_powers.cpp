// The hero's specials: the big bomb, the time stop and the score keys.
#include <gtest/gtest.h>

#include <vector>

#include "world_fixture.h"

namespace {

const char the_world_caption[] = "THE WORLD";

// A launch takes 800 points and leaves the rest, 2000 to 1200. The bomb starts where a single shot
// does, at hero_x + 15 and 450. With one in flight the call changes nothing, neither points nor
// position.
TEST(launch_bomb, needs_800_points_and_no_bomb_in_flight) {
  const struct {
    int32_t sp_p;
    int32_t active;
    bool launches;
    int32_t sp_p_after;
  } cases[] = {{799, 0, false, 799}, {800, 0, true, 0}, {2000, 0, true, 1200},
               {2000, 1, false, 2000}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << "sp_p " << c.sp_p << " active " << c.active);
    World& w = play_world(mode_normal);
    w.hero_x = 200;
    w.sp_p = c.sp_p;
    w.bomb_active = c.active;
    // 7 and 8 are no launch position, so a refused launch that still moved the bomb would show.
    w.bomb_x = 7;
    w.bomb_y = 8;
    launch_bomb(w);
    // || binds tighter than ?:, so this reads as (launches or already active) ? 1 : 0.
    EXPECT_EQ(w.bomb_active, c.launches || c.active ? 1 : 0);
    EXPECT_EQ(w.sp_p, c.sp_p_after);
    EXPECT_EQ(w.bomb_x, c.launches ? 215 : 7);
    EXPECT_EQ(w.bomb_y, c.launches ? 450 : 8);
  }
}

// The draw comes first and is used up even when points are short or a bomb is flying. The random
// sequence therefore does not depend on either, and the launch needs a value of 32440 or more on
// top of launch_bomb's own conditions.
TEST(random_bomb, one_draw_per_call_launching_from_32440) {
  const struct {
    int32_t value;
    int32_t sp_p;
    int32_t active;
    bool launches;
  } cases[] = {{32440, 800, 0, true},  {32767, 800, 0, true},  {32439, 800, 0, false},
               {0, 5000, 0, false},    {32767, 799, 0, false}, {32767, 5000, 1, false}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << c.value << " sp_p " << c.sp_p);
    World& w = play_world(mode_invader);
    w.sp_p = c.sp_p;
    w.bomb_active = c.active;
    w.bomb_y = 123;
    // Gives the generator state whose next draw is c.value, which lets a case choose its random
    // number.
    const uint32_t state = state_before_value(c.value);
    w.random_state = state;
    random_bomb_launch(w);
    EXPECT_EQ(w.random_state, next_random_state(state));
    EXPECT_EQ(w.bomb_active, c.launches || c.active ? 1 : 0);
    EXPECT_EQ(w.bomb_y, c.launches ? 450 : 123);
  }
}

TEST(random_bomb, invader_play_frame_draws_exactly_one_number) {
  for (int32_t sp_p : {0, 5000}) {
    SCOPED_TRACE(sp_p);
    World& w = play_world(mode_invader);
    w.sp_p = sp_p;
    w.random_state = 1;
    // A second copy of the state is stepped alongside the world. Any further draw in a frame, or a
    // draw left out for lack of points, would set the two apart from then on.
    uint32_t state = 1;
    for (int frame = 0; frame < 5; ++frame) {
      frame_step(w, 0);
      state = next_random_state(state);
      EXPECT_EQ(w.random_state, state) << "frame " << frame;
    }
  }
}

// The flight ends when the height after a move is 0 or less. At speed 20, 22 moves leave the bomb
// at 10 and the 23rd takes it to -10; at speed 10 the 45th lands on 0 exactly.
TEST(update_bomb, flight_length_by_speed) {
  const struct {
    int32_t speed;
    int frames;
    int32_t last_y;
  } cases[] = {{20, 23, -10}, {10, 45, 0}};
  for (auto c : cases) {
    SCOPED_TRACE(c.speed);
    World& w = play_world(mode_normal);
    kill_all_invaders(w);
    w.sp_p = 800;
    launch_bomb(w);
    int frames = 0;
    // The limit of 100 frames keeps a bomb that never ends from hanging the test.
    while (w.bomb_active == 1 && frames < 100) {
      update_bomb(w, c.speed);
      ++frames;
    }
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(w.bomb_y, c.last_y);
  }
}

// The bomb breaks the cell at its own position after each move and flies on. At speed 20 it meets
// the band at 410 and 390, rows 3 and 1, and jumps the others. At speed 10 it stops at 420, 410,
// 400, 390 and 380, one in each row.
TEST(update_bomb, bunker_rows_at_speed_20_and_10) {
  const struct {
    int32_t speed;
    int32_t rows_after[5];
  } cases[] = {{20, {1, 0, 1, 0, 1}}, {10, {0, 0, 0, 0, 0}}};
  for (auto c : cases) {
    SCOPED_TRACE(c.speed);
    World& w = play_world(mode_normal);
    kill_all_invaders(w);
    clear_bunkers(w);
    for (int r = 0; r < 5; ++r) w.bunker_cells[2][r] = 1;
    w.bunker_cells[3][1] = 1;  // the next column is not touched
    w.hero_x = 60;             // bomb_x 75: column 2
    w.sp_p = 800;
    launch_bomb(w);
    for (int frame = 0; frame < 100 && w.bomb_active == 1; ++frame) update_bomb(w, c.speed);
    for (int r = 0; r < 5; ++r) EXPECT_EQ(w.bunker_cells[2][r], c.rows_after[r]) << "row " << r;
    EXPECT_EQ(w.bunker_cells[3][1], 1);
  }
}

// The blast reaches 50 to each side of the invader's box and 80 above and below it. For a 30 by 30
// invader at (200, 100) that is x 150 to 280 and y 20 to 210; for row 4, 40 by 36, the far edges
// are 290 and 216.
TEST(update_bomb, blast_box_bounds_are_inclusive) {
  struct Case {
    int row;
    int32_t bomb_x, bomb_y;  // after the move; invader at (200, 100)
    bool hit;
  };
  const Case cases[] = {
      {0, 150, 100, true},  {0, 149, 100, false}, {0, 280, 100, true},  {0, 281, 100, false},
      {0, 215, 20, true},   {0, 215, 19, false},  {0, 215, 210, true},  {0, 215, 211, false},
      {4, 290, 216, true},  {4, 291, 150, false}, {4, 220, 217, false}, {4, 150, 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " (" << c.bomb_x << ", " << c.bomb_y
                                    << ")");
    World& w = play_world(mode_normal);
    kill_all_invaders(w);
    place_invader(w, 5, c.row, 200, 100);
    // The bomb is put in flight by hand, so no points are spent and sp_p shows the hit alone.
    w.bomb_active = 1;
    w.bomb_x = c.bomb_x;
    w.bomb_y = c.bomb_y + 20;
    update_bomb(w, 20);
    EXPECT_EQ(w.invader_hp[5][c.row], c.hit ? 0 : 1);
    EXPECT_EQ(w.invader_burst[5][c.row], c.hit ? 20 : 0);
    EXPECT_EQ(w.score, c.hit ? 13 : 0);
    EXPECT_EQ(w.sp_p, c.hit ? 13 : 0);
    EXPECT_EQ(w.bomb_active, 1);
  }
}

TEST(update_bomb, hits_every_invader_in_range_and_flies_on) {
  World& w = play_world(mode_normal);
  kill_all_invaders(w);
  place_invader(w, 0, 0, 200, 100);
  place_invader(w, 10, 5, 240, 150);
  place_invader(w, 4, 2, 400, 100);  // out of range
  w.bomb_active = 1;
  w.bomb_x = 230;
  w.bomb_y = 140;
  // The move takes the bomb to (230, 120). The invader at x 400 is in reach from 350 on, so it is
  // missed; the other two pay 13 each.
  update_bomb(w, 20);
  EXPECT_EQ(w.invader_hp[0][0], 0);
  EXPECT_EQ(w.invader_hp[10][5], 0);
  EXPECT_EQ(w.invader_hp[4][2], 1);
  EXPECT_EQ(w.score, 26);
  EXPECT_EQ(w.sp_p, 26);
  // A dead invader is not hit again.
  update_bomb(w, 20);
  // At (230, 100) the bomb is still in reach of both dead invaders, so an unchanged score shows
  // that hp 0 is passed over.
  EXPECT_EQ(w.score, 26);
  EXPECT_EQ(w.bomb_active, 1);
}

// ---- the bomb against the UFO ----

TEST(bomb_hits_ufo, blast_box_bounds) {
  // The same reach of 50 and 80 is put around the box that shots must hit, x 200 to 257 and y 10
  // to 44, which gives 150 to 307 and -70 to 124.
  const struct {
    int32_t bomb_x, bomb_y;
    bool hit;
  } cases[] = {{150, 0, true},  {149, 0, false}, {307, 0, true},    {308, 0, false},
               {250, -70, true}, {250, -71, false}, {250, 124, true}, {250, 125, false}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.bomb_x << ", " << c.bomb_y << ")");
    World& w = play_world(mode_normal);
    fly_ufo(w, 200);
    w.bomb_active = 1;
    w.bomb_x = c.bomb_x;
    w.bomb_y = c.bomb_y;
    // The second argument is the result of shots_hit_ufo in the same frame: whether the UFO was up
    // before the shots were tested.
    bomb_hits_ufo(w, true);
    EXPECT_EQ(w.ufo_active, c.hit ? 0 : 1);
    EXPECT_EQ(w.ufo_burst, c.hit ? 70 : 0);
    EXPECT_EQ(w.score, c.hit ? 500 : 0);
    EXPECT_EQ(w.sp_p, c.hit ? 500 : 0);
    EXPECT_EQ(w.bomb_active, 1);
  }
}

// The position is in blast range and the UFO is up, so bomb_active alone holds the hit back.
TEST(bomb_hits_ufo, only_while_the_bomb_flies) {
  World& w = play_world(mode_normal);
  fly_ufo(w, 200);
  w.bomb_active = 0;
  w.bomb_x = 220;
  w.bomb_y = 30;
  bomb_hits_ufo(w, true);
  EXPECT_EQ(w.ufo_active, 1);
  EXPECT_EQ(w.score, 0);
}

// No shot has taken the UFO here, so the bomb pays its 500 in invader mode too. The case where a
// shot comes first in that mode is in double_pay_cases.
TEST(bomb_hits_ufo, invader_mode_needs_the_ufo_still_up) {
  World& w = play_world(mode_invader);
  fly_ufo(w, 200);
  w.bomb_active = 1;
  w.bomb_x = 220;
  w.bomb_y = 30;
  bomb_hits_ufo(w, true);
  EXPECT_EQ(w.ufo_active, 0);
  EXPECT_EQ(w.ufo_burst, 70);
  EXPECT_EQ(w.score, 500);
}

// burst tells who hit last: a shot sets it to 50 and a bomb to 70. Where the bomb pays as well,
// its 70 replaces the shot's 50; in invader mode the 50 stays.
struct DoublePayCase {
  int32_t mode;
  int32_t paid;
  int32_t burst;
};

const DoublePayCase double_pay_cases[] = {
    {mode_normal, 1000, 70}, {mode_versus, 1000, 70}, {mode_invader, 500, 50}};

TEST(bomb_hits_ufo, shot_and_bomb_in_one_frame_pay_twice_except_in_invader_mode) {
  for (const DoublePayCase& c : double_pay_cases) {
    SCOPED_TRACE(c.mode);
    World& w = play_world(c.mode);
    fly_ufo(w, 300);
    add_shot(w, 0, 320, 30);
    w.bomb_active = 1;
    w.bomb_x = 320;
    w.bomb_y = 100;
    // By the time the bomb is tested the shot has already brought the UFO down. was_up carries the
    // earlier state over, and this is what makes the second payment possible outside invader mode.
    const bool was_up = shots_hit_ufo(w);
    EXPECT_TRUE(was_up);
    bomb_hits_ufo(w, was_up);
    EXPECT_EQ(w.score, c.paid);
    EXPECT_EQ(w.sp_p, c.paid);
    EXPECT_EQ(w.ufo_active, 0);
    EXPECT_EQ(w.ufo_burst, c.burst);
  }
}

TEST(bomb_hits_ufo, double_payment_in_a_whole_play_frame) {
  for (const DoublePayCase& c : double_pay_cases) {
    SCOPED_TRACE(c.mode);
    World& w = play_world(c.mode);
    kill_all_invaders(w);
    place_invader(w, 10, 0, 600, 35);  // keeps the stage going, out of every range
    // Speeds differ by mode. Both projectiles start one move too low, so that after moving they
    // are at (320, 30) and (320, 100), the positions of the test above.
    const int32_t shot_speed = c.mode == mode_invader ? 10 : 12;
    const int32_t bomb_speed = c.mode == mode_invader ? 10 : 20;
    fly_ufo(w, 300);
    add_shot(w, 0, 320, 30 + shot_speed);
    w.bomb_active = 1;
    w.bomb_x = 320;
    w.bomb_y = 100 + bomb_speed;
    frame_step(w, 0);
    EXPECT_EQ(w.score, c.paid);
    EXPECT_EQ(w.ufo_active, 0);
    // The invader side of the same frame has already counted the explosion down once.
    EXPECT_EQ(w.ufo_burst, c.burst - 1);
  }
}

// ---- time stop ----

TEST(start_time_stop, enter_starts_a_stop_at_no_cost) {
  // Starting sets the frame count back to 0. Enter during a stop leaves the count at 30; otherwise
  // holding the key would put off the frame limit for as long as points last.
  const struct {
    bool enter;
    int32_t stop;
    int32_t frames;
    int32_t stop_after;
    int32_t frames_after;
  } cases[] = {{true, 0, 30, 1, 0}, {true, 1, 30, 1, 30}, {false, 0, 30, 0, 30}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << "enter " << c.enter << " stop " << c.stop);
    World& w = play_world(mode_normal);
    w.sp_p = 0;
    w.time_stop = c.stop;
    w.time_stop_frames = c.frames;
    if (c.enter) hold(w, key_return);
    start_time_stop(w);
    EXPECT_EQ(w.time_stop, c.stop_after);
    EXPECT_EQ(w.time_stop_frames, c.frames_after);
    EXPECT_EQ(w.sp_p, 0);
  }
}

// A running stop costs 30 points and counts one frame per call. It ends when the points reach 0,
// as 30 - 30 does, or when the count reaches 45. Points are floored at 0 even with no stop
// running, so -5 becomes 0, while the frame count is then left alone.
TEST(time_stop_upkeep, drain_caption_floor_and_limit) {
  const struct {
    int32_t stop, sp_p, frames;
    int32_t stop_after, sp_p_after, frames_after;
  } cases[] = {
      {1, 100, 0, 1, 70, 1},    {1, 31, 3, 1, 1, 4},      {1, 30, 3, 0, 0, 4},
      {1, 10, 3, 0, 0, 4},      {1, 5000, 43, 1, 4970, 44}, {1, 5000, 44, 0, 4970, 45},
      {0, 0, 0, 0, 0, 0},       {0, -5, 0, 0, 0, 0},      {0, 100, 50, 0, 100, 50},
  };
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << "stop " << c.stop << " sp_p " << c.sp_p << " frames "
                                    << c.frames);
    World& w = play_world(mode_normal);
    w.time_stop = c.stop;
    w.sp_p = c.sp_p;
    w.time_stop_frames = c.frames;
    time_stop_upkeep(w);
    EXPECT_EQ(w.time_stop, c.stop_after);
    EXPECT_EQ(w.sp_p, c.sp_p_after);
    EXPECT_EQ(w.time_stop_frames, c.frames_after);
    const std::vector<std::string> caption = {
        text_line("back", 220, 444, the_world_caption, 255, 255, 255)};
    // The caption depends on the stop at the start of the call, so it is still drawn in the frame
    // that ends it.
    EXPECT_EQ(recorded_lines(), c.stop == 1 ? caption : std::vector<std::string>{});
  }
}

TEST(time_stop, lasts_45_frames_for_1350_points) {
  World& w = play_world(mode_normal);
  // More than enough for 45 frames at 30 points, so the frame limit ends the stop and not the
  // points.
  w.sp_p = 10000;
  key_event_down(w, key_return);
  for (int frame = 1; frame <= 45; ++frame) {
    clear_recording();
    frame_step(w, 0);
    // Enter must be up before the stop ends, or the next frame would begin a new one and the march
    // would not resume.
    if (frame == 1) key_event_up(w, key_return);
    EXPECT_EQ(w.time_stop, frame < 45 ? 1 : 0) << "frame " << frame;
    EXPECT_NE(find_text(the_world_caption), nullptr) << "frame " << frame;
    // Holds in frame 45 too, although time_stop is 0 afterwards: the stop is ended after the
    // invaders' turn has been skipped.
    EXPECT_EQ(w.invader_x[0][0], 55) << "frame " << frame;
  }
  EXPECT_EQ(w.sp_p, 10000 - 1350);
  EXPECT_EQ(w.state, 2);
  // Time runs again: the march makes its step at once.
  clear_recording();
  frame_step(w, 0);
  EXPECT_EQ(w.invader_x[0][0], 56);
  EXPECT_EQ(find_text(the_world_caption), nullptr);
  EXPECT_EQ(w.sp_p, 10000 - 1350);
}

TEST(time_stop, begun_with_100_points_ends_after_four_frames) {
  World& w = play_world(mode_normal);
  w.sp_p = 100;
  hold(w, key_return);
  // The frame that starts the stop already pays for it, so 100 is down to 70 here. The fourth
  // payment would give -20 and is floored at 0.
  frame_step(w, 0);
  release(w, key_return);
  const int32_t sp_p_after[] = {70, 40, 10, 0};
  const int32_t stop_after[] = {1, 1, 1, 0};
  for (int frame = 0; frame < 4; ++frame) {
    // Frame 0 has been run above, with Enter held.
    if (frame > 0) frame_step(w, 0);
    EXPECT_EQ(w.sp_p, sp_p_after[frame]) << "frame " << frame;
    EXPECT_EQ(w.time_stop, stop_after[frame]) << "frame " << frame;
  }
}

// Each frame starts a stop, skips the invaders and then ends the stop for lack of points. Since
// time_stop is 0 again, the held key starts the next one, so invaders and fire_cooldown stay
// frozen at no cost.
TEST(time_stop, held_enter_with_no_points_keeps_the_invaders_frozen) {
  World& w = play_world(mode_normal);
  w.sp_p = 0;
  hold(w, key_return);
  for (int frame = 0; frame < 5; ++frame) {
    clear_recording();
    frame_step(w, 0);
    EXPECT_EQ(w.sp_p, 0);
    EXPECT_EQ(w.time_stop, 0);  // over at the end of every frame...
    EXPECT_NE(find_text(the_world_caption), nullptr);  // ...and shown in every one
    EXPECT_EQ(w.invader_x[0][0], 55);
    EXPECT_EQ(w.fire_cooldown, 60);
  }
}

TEST(time_stop, no_stage_ends_until_the_frame_after_the_stop) {
  World& w = play_world(mode_normal);
  kill_all_invaders(w);
  w.time_stop = 1;
  // Two frames short of the limit: the first call counts to 44, the second to 45. With no invader
  // left the stage could end at once, but the check is passed over while the stop is running,
  // including in the frame that ends it.
  w.time_stop_frames = 43;
  w.sp_p = 5000;
  frame_step(w, 0);
  EXPECT_EQ(w.state, 2);
  EXPECT_EQ(w.time_stop, 1);
  frame_step(w, 0);  // the 45th frame: the stop ends at its end
  EXPECT_EQ(w.state, 2);
  EXPECT_EQ(w.time_stop, 0);
  EXPECT_EQ(find_text(text_cleared), nullptr);
  frame_step(w, 0);
  EXPECT_EQ(w.state, 3);
  EXPECT_NE(find_text(text_cleared), nullptr);
}

// ---- score keys ----

TEST(score_keys, hero_key_3) {
  World& w = play_world(mode_normal);
  hero_score_key(w);
  EXPECT_EQ(w.score, 0);
  hold(w, key_3);
  hero_score_key(w);
  // The key pays on each call while it is held, not once per press: 2 x 13 = 26.
  hero_score_key(w);
  EXPECT_EQ(w.score, 26);
  EXPECT_EQ(w.sp_p, 26);
  EXPECT_EQ(w.enemy_score, 0);
}

// Key 1 gives 13 to the invaders alone. Key 2 gives 100 to both sides, and to sp_p with the hero's
// score. Held together they add up: 13 + 100 = 113.
TEST(score_keys, invader_keys_1_and_2) {
  const struct {
    bool one, two;
    int32_t enemy, score;
  } cases[] = {{false, false, 0, 0}, {true, false, 13, 0}, {false, true, 100, 100},
               {true, true, 113, 100}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << "1 " << c.one << " 2 " << c.two);
    World& w = play_world(mode_versus);
    if (c.one) hold(w, key_1);
    if (c.two) hold(w, key_2);
    invader_score_keys(w);
    EXPECT_EQ(w.enemy_score, c.enemy);
    EXPECT_EQ(w.score, c.score);
    EXPECT_EQ(w.sp_p, c.score);
  }
}

TEST(score_keys, sums_stop_at_the_32_bit_limit) {
  World& w = play_world(mode_versus);
  w.score = 2147483640;
  w.sp_p = 2147483600;
  w.enemy_score = 2147483647;
  hold(w, key_3);
  hold(w, key_1);
  hold(w, key_2);
  hero_score_key(w);
  EXPECT_EQ(w.score, 2147483647);
  // Each sum is limited on its own. Here 2147483600 + 13 still fits although score has hit the
  // limit; the 100 from key 2 then takes sp_p there as well.
  EXPECT_EQ(w.sp_p, 2147483613);
  invader_score_keys(w);
  EXPECT_EQ(w.score, 2147483647);
  EXPECT_EQ(w.sp_p, 2147483647);
  EXPECT_EQ(w.enemy_score, 2147483647);
}

}  // namespace
