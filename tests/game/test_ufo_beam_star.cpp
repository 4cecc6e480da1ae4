// The UFO, its beam and the invader player's star.
#include <gtest/gtest.h>

#include <vector>

#include "world_fixture.h"

namespace {

// Steps the UFO, its beam and the star frame by frame and pins down their timing, movement, hit
// boxes and costs. Most tests put a play world into an exact state, call one update or launch
// function and compare the fields. The parts are linked by shared state: a beam starts at the
// UFO's x, and outside normal mode enemy_score pays for beams and stars and grows when they hit
// the hero. A press in latch_s is used up by a star launch or a turn, and stays pending while
// neither can happen. The last test runs the star's purchase through whole frames.
TEST(update_ufo, start_of_a_pass_by_mode) {
  const struct {
    int32_t mode;
    int32_t timer;
    bool starts;
  } cases[] = {{mode_normal, 178, false}, {mode_normal, 179, true},  {mode_normal, 500, true},
               {mode_invader, 179, false}, {mode_invader, 180, true}, {mode_versus, 179, false},
               {mode_versus, 180, true}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " timer " << c.timer);
    World& w = play_world(c.mode);
    // Far to the right of the UFO, so the condition for an automatic beam cannot hold and the beam
    // fields show only what the start of a pass does.
    w.hero_x = 600;
    w.ufo_timer = c.timer;
    w.ufo_x = 100;
    w.ufo_burst = 5;
    w.beam_active = 1;
    w.beam_x = 0;
    w.beam_y = 100;
    update_ufo(w);
    if (!c.starts) {
      EXPECT_EQ(w.ufo_active, 0);
      EXPECT_EQ(w.ufo_timer, c.timer + 1);
      EXPECT_EQ(w.ufo_burst, 4);
      // The explosion is still counting down from 5 to 4, so the UFO stays where it was instead of
      // going back to the left edge.
      EXPECT_EQ(w.ufo_x, 100);
      continue;
    }
    EXPECT_EQ(w.ufo_active, 1);
    EXPECT_EQ(w.ufo_timer, 0);
    if (c.mode == mode_normal) {
      // Normal mode ends the beam and the explosion and leaves ufo_x to the countdown.
      EXPECT_EQ(w.ufo_burst, 0);
      EXPECT_EQ(w.beam_active, 0);
      // The UFO already moves in the frame in which its pass starts, hence 100 + 4. The other
      // modes set ufo_x to 0 first and so end at 4.
      EXPECT_EQ(w.ufo_x, 104);
    } else {
      EXPECT_EQ(w.ufo_burst, 5);
      EXPECT_EQ(w.beam_active, 1);
      EXPECT_EQ(w.ufo_x, 4);
    }
  }
}

// Counts the calls up to and including the one that starts a pass. The limit of 1000 ends the loop
// if none starts, and the caller's comparison then fails.
int frames_until_ufo_flies(World& w) {
  int frames = 0;
  while (w.ufo_active == 0 && frames < 1000) {
    update_ufo(w);
    ++frames;
  }
  return frames;
}

// The timer is tested before it is raised. From 0, 179 calls bring it to 179 and the 180th starts
// the pass in normal mode; the other modes wait for 180 and so need one call more.
TEST(update_ufo, first_pass_in_the_180th_or_181st_frame) {
  const struct {
    int32_t mode;
    int frame;
  } cases[] = {{mode_normal, 180}, {mode_invader, 181}, {mode_versus, 181}};
  for (auto c : cases) {
    World& w = play_world(c.mode);
    w.hero_x = 600;
    EXPECT_EQ(frames_until_ufo_flies(w), c.frame) << c.mode;
    EXPECT_EQ(w.ufo_x, 4) << c.mode;
  }
}

TEST(update_ufo, a_pass_lasts_160_frames_and_ends_at_640) {
  for (int32_t mode : {mode_normal, mode_invader}) {
    SCOPED_TRACE(mode);
    World& w = play_world(mode);
    w.hero_x = 700;  // never under the UFO
    // Well past both start limits, so the first call begins the pass.
    w.ufo_timer = 500;
    int frames = 0;
    int32_t expected_x = 0;
    do {
      update_ufo(w);
      ++frames;
      expected_x += 4;
      ASSERT_EQ(w.ufo_x, expected_x);
      // The timer stands still during a pass, so the wait for the next one is counted from its
      // end.
      ASSERT_EQ(w.ufo_timer, 0);
    } while (w.ufo_active == 1 && frames < 1000);
    EXPECT_EQ(frames, 160);
    // The pass ends with ufo_x left at 640, after 160 steps of 4; the return to 0 belongs to the
    // countdown frame that follows.
    EXPECT_EQ(w.ufo_x, 640);
    // The next frame brings it back to the left edge.
    update_ufo(w);
    EXPECT_EQ(w.ufo_x, 0);
    EXPECT_EQ(w.ufo_timer, 1);
  }
}

TEST(update_ufo, explosion_countdown_then_back_to_the_left_edge) {
  const struct {
    int32_t burst;
    int32_t burst_after;
    int32_t x_after;
  } cases[] = {{50, 49, 300}, {2, 1, 300}, {1, 0, 0}, {0, 0, 0}, {-1, -1, 0}};
  for (auto c : cases) {
    SCOPED_TRACE(c.burst);
    World& w = play_world(mode_normal);
    w.ufo_x = 300;
    w.ufo_burst = c.burst;
    w.ufo_timer = 10;
    update_ufo(w);
    EXPECT_EQ(w.ufo_burst, c.burst_after);
    EXPECT_EQ(w.ufo_x, c.x_after);
    EXPECT_EQ(w.ufo_timer, 11);
  }
}

TEST(update_ufo, flies_again_179_or_180_frames_after_a_hit) {
  const struct {
    int32_t mode;
    int frames_after_hit;
  } cases[] = {{mode_normal, 179}, {mode_invader, 180}, {mode_versus, 180}};
  for (auto c : cases) {
    SCOPED_TRACE(c.mode);
    World& w = play_world(c.mode);
    w.hero_x = 700;
    fly_ufo(w, 196);
    // Moves it from 196 to 200 while the timer stays at 0, which fixes the starting point of the
    // wait counted below.
    update_ufo(w);  // the last frame in which it flies
    ASSERT_EQ(w.ufo_x, 200);
    // A shot brings it down on the hero side of the next frame.
    add_shot(w, 0, 210, 20);
    shots_hit_ufo(w);
    ASSERT_EQ(w.ufo_active, 0);
    int frames = 0;  // frames after the hit frame
    for (int call = 1; call <= 1000 && w.ufo_active == 0; ++call) {
      update_ufo(w);
      // The hit starts an explosion of 50 frames: after 49 updates one is left and the UFO has not
      // moved, and the 50th ends it and resets ufo_x.
      if (call <= 49) {
        ASSERT_EQ(w.ufo_x, 200) << call;  // the explosion stays where it was hit
      }
      if (call == 50) {
        EXPECT_EQ(w.ufo_burst, 0);
        EXPECT_EQ(w.ufo_x, 0);
      }
      // The first update still belongs to the frame of the hit, so it is not counted. In normal
      // mode the pass starts in call 180, which is 179 frames after the hit.
      frames = call - 1;
    }
    EXPECT_EQ(frames, c.frames_after_hit);
    EXPECT_EQ(w.ufo_x, 4);
  }
}

// ---- the beam ----

TEST(ufo_auto_beam, drops_when_above_the_hero) {
  // The hero must be 5 to 35 to the right of ufo_x, both ends included: with the UFO at 100 that
  // is 105 to 135. The last case has the hero in range but a beam already falling, which must not
  // be restarted.
  const struct {
    int32_t ufo_x, hero_x;
    int32_t beam_active;
    bool starts;
  } cases[] = {{100, 135, 0, true},  {100, 136, 0, false}, {100, 105, 0, true},
               {100, 104, 0, false}, {100, 120, 1, false}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << "ufo " << c.ufo_x << " hero " << c.hero_x);
    World& w = play_world(mode_normal);
    fly_ufo(w, c.ufo_x);
    w.hero_x = c.hero_x;
    w.beam_active = c.beam_active;
    w.beam_x = 7;
    w.beam_y = 300;
    ufo_auto_beam(w);
    EXPECT_EQ(w.beam_active, c.starts || c.beam_active ? 1 : 0);
    EXPECT_EQ(w.beam_x, c.starts ? c.ufo_x : 7);
    EXPECT_EQ(w.beam_y, c.starts ? 40 : 300);
  }
}

TEST(update_beam, fall_positions_and_damage_per_mode) {
  // The beam starts at y 40 and falls by 16 in normal mode and by 26 in the others. It hurts the
  // hero in each frame that leaves it between 370 and 450, so the slower beam hits more often: 40
  // + 21 * 16 = 376 is the first of five hits, 40 + 13 * 26 = 378 the first of three. Outside
  // normal mode each hit earns 300 points.
  const struct {
    int32_t mode;
    std::vector<int32_t> hits_at;
    int32_t points;
  } cases[] = {{mode_normal, {376, 392, 408, 424, 440}, 0},
               {mode_invader, {378, 404, 430}, 900},
               {mode_versus, {378, 404, 430}, 900}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    World& w = play_world(c.mode);
    // More than the five hits take, so hp stays well above zero through the whole fall.
    w.hp = 100;
    w.hero_x = 300;
    w.beam_active = 1;
    w.beam_x = 300;
    w.beam_y = 40;
    std::vector<int32_t> hits_at;
    for (int frame = 0; frame < 100 && w.beam_active == 1; ++frame) {
      const int32_t hp = w.hp;
      update_beam(w);
      if (w.hp != hp) {
        EXPECT_EQ(w.hp, hp - 3);
        EXPECT_EQ(w.hero_burst_timer, 50);
        EXPECT_EQ(w.hero_burst_x, 300);
        hits_at.push_back(w.beam_y);
        // Cleared so that the next hit has to set it to 50 again; otherwise a value left from the
        // first hit would satisfy the check.
        w.hero_burst_timer = 0;
      }
    }
    EXPECT_EQ(w.beam_active, 0);
    EXPECT_EQ(hits_at, c.hits_at);
    EXPECT_EQ(w.hp, 100 - 3 * static_cast<int32_t>(c.hits_at.size()));
    EXPECT_EQ(w.enemy_score, c.points);
  }
}

TEST(update_beam, hit_box_is_strict) {
  struct Case {
    int32_t beam_y;  // after the move
    int32_t hero_x;  // beam_x is 300
    bool hit;
  };
  // The edges themselves do not hit: hero_x must lie between beam_x - 30 and beam_x + 80, here 270
  // and 380, and beam_y between 370 and 450.
  const Case cases[] = {{400, 271, true},  {400, 270, false}, {400, 379, true},
                        {400, 380, false}, {371, 300, true},  {370, 300, false},
                        {449, 300, true},  {450, 300, false}};
  for (int32_t mode : {mode_normal, mode_invader}) {
    const int32_t speed = mode == mode_normal ? 16 : 26;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " beam_y " << c.beam_y << " hero "
                                      << c.hero_x);
      World& w = play_world(mode);
      const int32_t hp = w.hp;
      w.hero_x = c.hero_x;
      w.beam_active = 1;
      w.beam_x = 300;
      // The beam moves before it is tested for a hit, so it is placed one step above the wanted
      // position: 400 - 16 = 384 in normal mode.
      w.beam_y = c.beam_y - speed;
      update_beam(w);
      EXPECT_EQ(w.beam_y, c.beam_y);
      EXPECT_EQ(w.hp, c.hit ? hp - 3 : hp);
    }
  }
}

TEST(update_beam, end_of_the_fall) {
  // The modes differ in the order of their steps. Normal mode tests for 640 before moving, so a
  // beam at 630 goes on to 646 and is still active, and one at 640 ends without moving. The others
  // move first: 614 becomes 640 and ends in the same call.
  const struct {
    int32_t mode;
    int32_t y;
    int32_t y_after;
    int32_t active_after;
  } cases[] = {{mode_normal, 640, 640, 0},   {mode_normal, 630, 646, 1},
               {mode_normal, 623, 639, 1},   {mode_invader, 613, 639, 1},
               {mode_invader, 614, 640, 0},  {mode_versus, 620, 646, 0}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " y " << c.y);
    World& w = play_world(c.mode);
    w.beam_active = 1;
    w.beam_x = 0;
    w.beam_y = c.y;
    update_beam(w);
    EXPECT_EQ(w.beam_y, c.y_after);
    EXPECT_EQ(w.beam_active, c.active_after);
  }
}

TEST(update_beam, hit_reward_saturates) {
  World& w = play_world(mode_versus);
  // Only 100 below the largest int32_t, so the reward of 300 would overflow and has to stop at the
  // limit.
  w.enemy_score = 2147483547;
  w.hero_x = 300;
  w.beam_active = 1;
  w.beam_x = 300;
  w.beam_y = 400 - 26;
  update_beam(w);
  EXPECT_EQ(w.hp, 57);
  EXPECT_EQ(w.enemy_score, 2147483647);
}

TEST(launch_beam, d_buys_a_beam_from_the_flying_ufo) {
  // A beam costs 100, and a purse of exactly 100 is enough and ends at 0. Each failing case breaks
  // one condition and must leave purse and beam untouched.
  const struct {
    const char* name;
    bool d;
    int32_t purse;
    int32_t beam;
    int32_t ufo;
    bool launches;
  } cases[] = {
      {"launch", true, 100, 0, 1, true},       {"99 points", true, 99, 0, 1, false},
      {"beam falling", true, 500, 1, 1, false}, {"no ufo", true, 500, 0, 0, false},
      {"d not held", false, 500, 0, 1, false},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    World& w = play_world(mode_invader);
    if (c.d) hold(w, key_d);
    w.enemy_score = c.purse;
    w.beam_active = c.beam;
    w.beam_x = 7;
    w.beam_y = 300;
    w.ufo_active = c.ufo;
    w.ufo_x = 120;
    launch_beam(w);
    EXPECT_EQ(w.enemy_score, c.launches ? c.purse - 100 : c.purse);
    EXPECT_EQ(w.beam_active, c.launches || c.beam ? 1 : 0);
    EXPECT_EQ(w.beam_x, c.launches ? 120 : 7);
    EXPECT_EQ(w.beam_y, c.launches ? 40 : 300);
  }
}

// ---- the star ----

TEST(launch_star, needs_50_points_and_a_latched_press) {
  const struct {
    const char* name;
    int32_t active;
    int32_t purse;
    int32_t latch;
    bool launches;
  } cases[] = {
      {"launch", 0, 50, 1, true},        {"49 points", 0, 49, 1, false},
      {"no press", 0, 500, 0, false},    {"star flying", 1, 500, 1, false},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    World& w = play_world(mode_invader);
    w.star_active = c.active;
    w.star_x = 300;
    // Differs from the starting boost of 2, so a launch that forgets to reset it is noticed.
    w.star_boost = 5;
    w.enemy_score = c.purse;
    w.latch_s = c.latch;
    launch_star(w);
    EXPECT_EQ(w.star_active, c.launches || c.active ? 1 : 0);
    EXPECT_EQ(w.enemy_score, c.launches ? c.purse - 50 : c.purse);
    // Only a successful launch uses up the press. With too few points it stays pending, and with a
    // star in flight it is left for steering.
    EXPECT_EQ(w.latch_s, c.launches ? 0 : c.latch);
    if (c.launches) {
      EXPECT_EQ(w.star_x, 100);
      EXPECT_EQ(w.star_y, 40);
      EXPECT_EQ(w.star_dx, 0);
      EXPECT_EQ(w.star_dy, 3);
      EXPECT_EQ(w.star_heading, 0);
      EXPECT_EQ(w.star_boost, 2);
    } else {
      EXPECT_EQ(w.star_x, 300);
      EXPECT_EQ(w.star_boost, 5);
    }
  }
}

TEST(launch_star, a_new_star_flies_in_its_launch_frame) {
  World& w = play_world(mode_versus);
  // Leaves 10 points after the launch, enough for update_star to accept a turn. A press that was
  // not used up would therefore show as heading 1.
  w.enemy_score = 60;
  w.latch_s = 1;
  launch_star(w);
  update_star(w);
  EXPECT_EQ(w.star_x, 100);
  EXPECT_EQ(w.star_y, 44);  // trunc(40 + 3 * sqrt(2))
  EXPECT_EQ(w.star_heading, 0);  // the launch used the press
  EXPECT_EQ(w.enemy_score, 10);
}

// Each move is cut to a whole number: 3 * sqrt(2) is about 4.24, so the star falls by exactly 4
// and the fraction is never carried over. From 40 it reaches 396, the first y inside the hit box,
// after 89 frames. At x 100 it hits a hero from 71 to 154.
TEST(update_star, never_steered_falls_by_4_and_hits_from_y_396) {
  const struct {
    int32_t hero_x;
    bool hit;
  } cases[] = {{70, false}, {71, true}, {154, true}, {155, false}};
  for (auto c : cases) {
    SCOPED_TRACE(c.hero_x);
    World& w = play_world(mode_invader);
    w.hero_x = c.hero_x;
    w.enemy_score = 50;
    w.latch_s = 1;
    launch_star(w);
    int32_t hit_y = -1;
    for (int frame = 0; frame < 1000 && w.star_active == 1; ++frame) {
      const int32_t y = w.star_y;
      const int32_t hp = w.hp;
      update_star(w);
      // The frame in which the star leaves the area without a hit is exempt from the position
      // check.
      if (w.star_active == 1 || w.hp != hp) {
        ASSERT_EQ(w.star_y, y + 4);
        ASSERT_EQ(w.star_x, 100);
      }
      if (w.hp != hp) hit_y = w.star_y;
    }
    EXPECT_EQ(w.star_active, 0);
    EXPECT_EQ(hit_y, c.hit ? 396 : -1);
    EXPECT_EQ(w.hp, c.hit ? 19 : 20);
    EXPECT_EQ(w.enemy_score, c.hit ? 100 : 0);
    if (c.hit) {
      EXPECT_EQ(w.hero_burst_timer, 50);
      EXPECT_EQ(w.hero_burst_x, c.hero_x);
    }
  }
}

TEST(update_star, six_presses_turn_it_round_and_charge_once) {
  // Each row is the heading, star_dx and star_dy after one press.
  const int32_t headings[6][3] = {{1, 2, 1}, {2, 2, -1}, {3, 0, -3},
                                  {4, -2, -1}, {5, -2, 1}, {0, 0, 3}};
  World& w = play_world(mode_invader);
  w.hero_x = 600;
  w.enemy_score = 50 + 100;
  w.latch_s = 1;
  launch_star(w);
  update_star(w);
  ASSERT_EQ(w.enemy_score, 100);
  for (int press = 0; press < 6; ++press) {
    SCOPED_TRACE(press + 1);
    w.latch_s = 1;
    update_star(w);
    EXPECT_EQ(w.latch_s, 0);
    EXPECT_EQ(w.star_heading, headings[press][0]);
    EXPECT_EQ(w.star_dx, headings[press][1]);
    EXPECT_EQ(w.star_dy, headings[press][2]);
    // The boost rises by 1 with each turn and is not reset when the heading wraps, so turning also
    // makes the star faster.
    EXPECT_EQ(w.star_boost, 3 + press);
    // The first five turns are free; only the sixth, from heading 5 back to 0, takes 10 points.
    EXPECT_EQ(w.enemy_score, press < 5 ? 100 : 90);
    EXPECT_EQ(w.star_active, 1);
  }
  EXPECT_EQ(w.star_boost, 8);
}

TEST(update_star, a_turn_shows_from_the_next_flight) {
  World& w = play_world(mode_invader);
  fly_star(w, 300, 100, 0, 4);  // speed factor 2
  w.enemy_score = 10;
  w.latch_s = 1;
  update_star(w);
  EXPECT_EQ(w.star_x, 300);
  // The star moves before the press is handled, so this step still uses heading 0: 100 + 3 * 2 =
  // 106.
  EXPECT_EQ(w.star_y, 106);
  update_star(w);
  // Heading 1 at boost 5: 2 and 1 times sqrt(5).
  EXPECT_EQ(w.star_x, 304);
  // The fall is 1 * sqrt(5), about 2.24, so 106 becomes 108.
  EXPECT_EQ(w.star_y, 108);
}

TEST(update_star, steering_needs_10_points_and_waits_for_them) {
  World& w = play_world(mode_versus);
  fly_star(w, 300, 100, 5, 2);
  w.star_dx = 0;  // not heading 5's direction
  w.star_dy = 3;
  w.enemy_score = 9;
  w.latch_s = 1;
  update_star(w);
  EXPECT_EQ(w.star_heading, 5);
  EXPECT_EQ(w.star_boost, 2);
  // The press waits while the purse is short, and the second call uses it as soon as there are 10
  // points, without a new press.
  EXPECT_EQ(w.latch_s, 1);
  EXPECT_EQ(w.enemy_score, 9);
  // The dx and dy of heading 5 are set in every frame.
  EXPECT_EQ(w.star_dx, -2);
  EXPECT_EQ(w.star_dy, 1);
  w.enemy_score = 10;
  update_star(w);
  EXPECT_EQ(w.star_heading, 0);  // the wrap costs 10
  EXPECT_EQ(w.star_boost, 3);
  EXPECT_EQ(w.latch_s, 0);
  EXPECT_EQ(w.enemy_score, 0);
}

TEST(update_star, truncation_toward_zero_on_negative_x) {
  const struct {
    int32_t heading;
    int32_t x_after;
  } cases[] = {{4, -13}, {5, -13}, {1, -6}, {2, -6}};
  for (auto c : cases) {
    SCOPED_TRACE(c.heading);
    World& w = play_world(mode_invader);
    fly_star(w, -10, 200, c.heading, 3);
    update_star(w);
    EXPECT_EQ(w.star_x, c.x_after);
  }
}

TEST(update_star, leaves_the_roaming_area) {
  // The star stays active only strictly inside x -300 to 940 and y -500 to 980, so it may fly far
  // out and be steered back.
  const struct {
    int32_t x, y;
    int32_t active_after;
  } cases[] = {{940, 0, 0},  {939, 0, 1},    {-300, 0, 0}, {-299, 0, 1},
               {300, 980, 0}, {300, 979, 1}, {300, -500, 0}, {300, -499, 1}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
    World& w = play_world(mode_invader);
    still_star(w, c.x, c.y, 2);
    update_star(w);
    EXPECT_EQ(w.star_active, c.active_after);
    EXPECT_EQ(w.hp, 20);
  }
}

TEST(update_star, hit_box_is_strict) {
  // With the hero at (300, 450) the star hits for x 246 to 329 and y 396 to 449, that is, less
  // than 55 to the left, 30 to the right and 55 above.
  const struct {
    int32_t x, y;  // hero at (300, 450)
    bool hit;
  } cases[] = {{300, 396, true}, {300, 395, false}, {300, 449, true}, {300, 450, false},
               {329, 420, true}, {330, 420, false}, {246, 420, true}, {245, 420, false}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
    World& w = play_world(mode_invader);
    w.hero_x = 300;
    still_star(w, c.x, c.y, 2);
    update_star(w);
    EXPECT_EQ(w.star_active, c.hit ? 0 : 1);
    EXPECT_EQ(w.hp, c.hit ? 19 : 20);
  }
}

TEST(update_star, damage_by_boost) {
  // The damage is the square root of the boost, rounded down: 8 gives 2, 9 gives 3. Each point of
  // damage earns 100, so boost 100 takes 10 hp and pays 1000.
  const struct {
    int32_t boost, damage;
  } cases[] = {{2, 1}, {3, 1}, {4, 2}, {8, 2}, {9, 3}, {15, 3}, {16, 4}, {100, 10}};
  for (auto c : cases) {
    SCOPED_TRACE(c.boost);
    World& w = play_world(mode_versus);
    w.hero_x = 300;
    still_star(w, 300, 420, c.boost);
    w.enemy_score = 5;
    update_star(w);
    EXPECT_EQ(w.star_active, 0);
    EXPECT_EQ(w.hp, 60 - c.damage);
    EXPECT_EQ(w.enemy_score, 5 + 100 * c.damage);
    EXPECT_EQ(w.hero_burst_timer, 50);
    EXPECT_EQ(w.hero_burst_x, 300);
  }
}

TEST(star, a_press_latched_elsewhere_buys_the_star_in_the_first_frame_with_50) {
  World& w = fresh_world();
  // The latch must outlast both the release of the key and the stage setup, as no other press
  // follows.
  key_event_down(w, key_s);  // on the title screen
  key_event_up(w, key_s);
  w.state = 1;
  w.mode = mode_invader;
  w.hero_x = 0;
  w.hero_y = 450;
  frame_step(w, 0);  // stage setup
  // The income is 1 per frame: the purse reaches 50 in the 50th play frame.
  for (int frame = 1; frame <= 50; ++frame) {
    frame_step(w, 0);
    ASSERT_EQ(w.state, 2);
    // The income has to be added before the launch is tried, or the star would come one frame
    // later.
    EXPECT_EQ(w.star_active, frame < 50 ? 0 : 1) << "frame " << frame;
  }
  EXPECT_EQ(w.enemy_score, 0);
  EXPECT_EQ(w.latch_s, 0);
}

}  // namespace
