// The picture of a play frame, its countdowns, the HUD and the animation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "world_fixture.h"

namespace {

// Builds the recorded text of a copy from the sprite sheet to the back buffer. keyed stays 1 for
// transparent copies, and the hero's shot passes 0.
std::string sprite(int32_t x, int32_t y, int32_t width, int32_t height, int32_t sheet_x,
                   int32_t sheet_y, int32_t keyed = 1) {
  return blit_line("back", x, y, width, height, "sprite", sheet_x, sheet_y, keyed);
}

std::string hud(int32_t x, const char* text) { return text_line("back", x, 460, text, 255, 255, 255); }

// The fill of the whole 640 by 480 screen that opens each play frame, so nothing of the buffer's
// older picture remains.
const std::string clear_line = fill_line("back", 0, 0, 640, 480, 0);

// Compares the complete list of calls. This fixes the painting order, where later objects cover
// earlier ones, and also proves that the dead or out-of-range objects set up here draw nothing.
TEST(draw_play_frame, every_object_in_order) {
  World& w = fresh_world();
  w.state = 2;
  w.mode = mode_normal;
  w.anim_frame = 1;
  // Each animation frame lies 210 further right on the sheet, so frame 1 adds 210 to the sheet x
  // of the animated sprites.
  const int32_t a = 210;
  fly_star(w, 200, 100, 2, 2);
  w.bunker_cells[3][2] = 1;
  w.bunker_cells[40][0] = 2;   // any value of 1 or more stands
  w.bunker_cells[5][1] = -1;   // gone
  w.invader_hp[1][0] = 0;      // destroyed, explosion showing
  w.invader_burst[1][0] = 5;
  w.invader_x[1][0] = 90;
  w.invader_y[1][0] = 35;
  // The columns 3, 7 and 2 are out of order on purpose of the check: the formation is drawn row by
  // row, so column 2 in row 4 comes last.
  place_invader(w, 3, 1, 175, 60);
  place_invader(w, 7, 2, 331, 82);
  place_invader(w, 2, 4, 130, 132);
  w.invader_hp[9][5] = -2;     // destroyed long ago
  w.bullet_slots = 3;
  // The bullet's place is not its corner: the sprite is drawn 5 left and 5 up, at (95, 195).
  add_bullet(w, 1, 100, 200);
  w.bullet_active[5] = 1;      // beyond the slots in use
  fly_ufo(w, 40);
  w.ufo_burst = 9;             // ignored while the UFO flies
  w.beam_active = 1;
  w.beam_x = 300;
  w.beam_y = 200;
  w.hero_x = 250;
  w.hero_y = 450;
  w.hero_burst_timer = 3;
  w.hero_burst_x = 260;
  w.shot_slots = 2;
  add_shot(w, 0, 20, 300);
  w.shot_active[2] = 1;        // beyond the slots in use
  w.bomb_active = 1;
  // The bomb's place is its centre. Half of 100 by 160 is taken off, which puts the corner at
  // (350, 220).
  w.bomb_x = 400;
  w.bomb_y = 300;
  w.sp_p = 800;
  w.hp = 6;
  w.score = 0;
  w.high_score = 12345;

  draw_play_frame(w);

  const std::vector<std::string> expected = {
      clear_line,
      sprite(200, 100, 10, 20, 101 + a, 123),   // star body
      sprite(200, 100, 60, 50, 15 + a, 370),    // star, heading 2
      fill_line("back", 450, 380, 10, 5, 252),  // bunker cell (40, 0)
      fill_line("back", 80, 400, 10, 5, 252),   // bunker cell (3, 2)
      sprite(90, 35, 40, 40, 60 + a, 0),        // explosion of (1, 0)
      sprite(175, 60, 30, 30, 10 + a, 0),       // kind 0
      sprite(331, 82, 38, 36, 10 + a, 45),      // kind 1
      sprite(130, 132, 40, 36, 0 + a, 80),      // kind 2
      sprite(95, 195, 6, 10, 60 + a, 95),       // bullet in slot 1
      sprite(40, 10, 57, 35, 0 + a, 125),       // UFO
      sprite(300, 200, 100, 100, 0 + a, 160),   // beam
      sprite(250, 450, 34, 20, 63, 50),         // hero: not animated
      sprite(260, 420, 40, 40, 60 + a, 0),      // hero-hit explosion
      sprite(20, 300, 5, 15, 80 + a, 95, 0),    // shot, opaque
      sprite(350, 220, 100, 160, 110 + a, 0),   // big bomb
      hud(150, "[sp_p=  800 ]"),
      hud(300, "[HP= 6]"),
      hud(10, "[SCORE=      0 ]"),
      hud(400, "[HIGH SCORE=  12345 ]"),
  };
  EXPECT_EQ(recorded_lines(), expected);
  // Drawing also counts the explosions down, so a second call of draw_play_frame for the same
  // frame would shorten them.
  EXPECT_EQ(w.invader_burst[1][0], 4);
  EXPECT_EQ(w.hero_burst_timer, 2);
  EXPECT_EQ(w.ufo_burst, 9);  // the UFO's explosion is counted down elsewhere
}

// Headings 0 to 5 each have their own sprite and size. Any other heading, tested here with 6 and
// -1, leaves just the body. The negative x is passed on unclipped.
TEST(draw_play_frame, star_heading_sprites) {
  const struct {
    int32_t heading;
    int32_t sheet_x, sheet_y, width, height;
  } cases[] = {{0, 75, 270, 50, 60},  {1, 15, 300, 60, 50},  {2, 15, 370, 60, 50},
               {3, 75, 390, 50, 60},  {4, 125, 370, 60, 50}, {5, 125, 300, 60, 50},
               {6, -1, 0, 0, 0},      {-1, -1, 0, 0, 0}};
  for (auto c : cases) {
    SCOPED_TRACE(c.heading);
    World& w = fresh_world();
    w.anim_frame = 2;
    w.star_active = 1;
    w.star_x = -20;
    w.star_y = 30;
    w.star_heading = c.heading;
    draw_play_frame(w);
    const std::vector<std::string> blits = recorded_lines(op_blit);
    // Both blits[0] and blits[1] are read below, so a shorter list must end the test here.
    ASSERT_GE(blits.size(), 2u);
    EXPECT_EQ(blits[0], sprite(-20, 30, 10, 20, 101 + 420, 123));
    if (c.sheet_x >= 0) {
      EXPECT_EQ(blits[1], sprite(-20, 30, c.width, c.height, c.sheet_x + 420, c.sheet_y));
    } else {
      // Only the body, then the hero.
      EXPECT_EQ(blits[1], sprite(w.hero_x, w.hero_y, 34, 20, 63, 50));
    }
  }
}

// The hero and the four HUD texts depend on no active flag and appear even in a world with nothing
// else in it.
TEST(draw_play_frame, nothing_but_hero_and_hud_on_an_empty_screen) {
  World& w = fresh_world();
  draw_play_frame(w);
  const std::vector<std::string> expected = {
      clear_line,
      sprite(80, 280, 34, 20, 63, 50),
      hud(150, "[sp_p=    0 ]"),
      hud(300, "[HP= 0]"),
      hud(10, "[SCORE=      0 ]"),
      hud(400, "[HIGH SCORE=      0 ]"),
  };
  EXPECT_EQ(recorded_lines(), expected);
}

// A flying UFO hides its explosion, whatever ufo_burst holds. The explosion shows when the UFO is
// down and the count is above 0, and unlike the other explosions this one is not counted down by
// the drawing.
TEST(draw_play_frame, ufo_explosion_when_down) {
  const struct {
    int32_t active, burst;
    bool ufo, explosion;
  } cases[] = {{1, 0, true, false}, {1, 30, true, false}, {0, 30, false, true},
               {0, 1, false, true}, {0, 0, false, false}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << "active " << c.active << " burst " << c.burst);
    World& w = fresh_world();
    w.ufo_active = c.active;
    w.ufo_burst = c.burst;
    w.ufo_x = 120;
    draw_play_frame(w);
    const std::vector<std::string> blits = recorded_lines(op_blit);
    std::vector<std::string> expected;
    if (c.ufo) expected.push_back(sprite(120, 10, 57, 35, 0, 125));
    if (c.explosion) expected.push_back(sprite(120, 10, 100, 100, 0, 160));
    expected.push_back(sprite(80, 280, 34, 20, 63, 50));
    EXPECT_EQ(blits, expected);
    EXPECT_EQ(w.ufo_burst, c.burst);
  }
}

TEST(draw_play_frame, bunkers_of_a_new_stage_row_by_row) {
  World& w = play_world(mode_normal);
  kill_all_invaders(w);
  draw_play_frame(w);
  std::vector<std::string> expected;
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 50; ++c) {
      const int offset = c % 10;
      // Each bunker is six cells wide in a period of ten. Rows 0 to 3 are full and row 4 keeps the
      // two feet at offsets 0 and 5, which makes 4 * 6 + 2 = 26 cells and 130 for five bunkers.
      const bool standing = offset <= 5 && (r <= 3 || offset == 0 || offset == 5);
      if (standing) expected.push_back(fill_line("back", 50 + 10 * c, 380 + 10 * r, 10, 5, 252));
    }
  }
  std::vector<std::string> fills = recorded_lines(op_fill);
  ASSERT_FALSE(fills.empty());
  EXPECT_EQ(fills.front(), clear_line);
  // The screen clear is also a fill and has to go before the rest can be compared with the cells.
  fills.erase(fills.begin());
  EXPECT_EQ(fills, expected);
  EXPECT_EQ(fills.size(), 130u);
}

// ---- countdowns ----

int explosions_drawn() {
  int count = 0;
  for (int32_t i = 0; i < recorded_count; ++i) {
    const DrawCall& c = recorded_calls[i];
    // Invader and hero explosions share the 40 by 40 size. The hero's is drawn at y 420, so that
    // row is left out, and an invader exploding exactly there would not be counted.
    if (c.op == op_blit && c.width == 40 && c.height == 40 && c.y != 420) ++count;
  }
  return count;
}

// The count falls from 20 to 15 in the first 5 frames, rests at 15 for the 10 stopped ones while
// the explosion stays visible, and runs out in 15 more. That makes 30 pictures in all.
TEST(invader_explosion, twenty_frames_and_standing_still_during_a_time_stop) {
  World& w = fresh_world();
  w.invader_hp[4][3] = 0;
  w.invader_burst[4][3] = 20;  // just hit
  w.invader_x[4][3] = 211;
  w.invader_y[4][3] = 107;
  int shown = 0;
  // 5 frames with time running, 10 stopped, then running again.
  for (int frame = 0; frame < 40; ++frame) {
    w.time_stop = frame >= 5 && frame < 15 ? 1 : 0;
    clear_recording();
    draw_play_frame(w);
    const int drawn = explosions_drawn();
    EXPECT_LE(drawn, 1);
    shown += drawn;
    if (frame == 14) {
      EXPECT_EQ(w.invader_burst[4][3], 15);
    }
  }
  EXPECT_EQ(shown, 5 + 10 + 15);
  EXPECT_EQ(w.invader_burst[4][3], 0);
}

// The picture is drawn for the value before the countdown, so a count of n shows in n frames.
// Testing after the decrement would lose the last one.
TEST(invader_explosion, drawn_in_the_frame_that_counts_it_to_zero) {
  World& w = fresh_world();
  w.invader_hp[0][0] = 0;
  w.invader_burst[0][0] = 1;
  w.invader_x[0][0] = 55;
  w.invader_y[0][0] = 35;
  draw_play_frame(w);
  EXPECT_EQ(w.invader_burst[0][0], 0);
  EXPECT_EQ(explosions_drawn(), 1);
  clear_recording();
  draw_play_frame(w);
  EXPECT_EQ(explosions_drawn(), 0);
}

// The hero's explosion ignores the time stop that holds the invaders' ones, and its y is fixed at
// 420 rather than taken from hero_y, which is 450 here.
TEST(hero_explosion, fifty_frames_at_y_420_time_stop_or_not) {
  World& w = fresh_world();
  w.hero_y = 450;
  w.hero_burst_timer = 50;
  w.hero_burst_x = 77;
  w.time_stop = 1;
  int shown = 0;
  for (int frame = 0; frame < 60; ++frame) {
    clear_recording();
    draw_play_frame(w);
    for (const std::string& line : recorded_lines(op_blit)) {
      if (line == sprite(77, 420, 40, 40, 60, 0)) ++shown;
    }
  }
  EXPECT_EQ(shown, 50);
  EXPECT_EQ(w.hero_burst_timer, 0);
}

// ---- HUD ----

TEST(hud, number_fields_and_their_spacing) {
  // The fields are padded to 5 places for sp_p, 2 for HP and 7 for the scores. A longer number
  // widens its field and is not cut: -10 in the HP field gives [HP=-10].
  struct Case {
    int32_t mode;
    int32_t sp_p, hp, score, high, enemy;
    const char* lines[4];
  };
  const Case cases[] = {
      {mode_normal, 800, 6, 0, 0, 99,
       {"[sp_p=  800 ]", "[HP= 6]", "[SCORE=      0 ]", "[HIGH SCORE=      0 ]"}},
      {mode_normal, 123456, 100, 2147483647, 9999999, 0,
       {"[sp_p=123456 ]", "[HP=100]", "[SCORE=2147483647 ]", "[HIGH SCORE=9999999 ]"}},
      {mode_normal, -1, -2, 1234567, 10000000, 0,
       {"[sp_p=   -1 ]", "[HP=-2]", "[SCORE=1234567 ]", "[HIGH SCORE=10000000 ]"}},
      {mode_invader, 0, 20, 13, 5000, 500,
       {"[sp_p=    0 ]", "[HP=20]", "[SCORE=     13 ]", "[ENEMY SCORE=    500 ]"}},
      {mode_versus, 99999, -10, -5, 5000, -3,
       {"[sp_p=99999 ]", "[HP=-10]", "[SCORE=     -5 ]", "[ENEMY SCORE=     -3 ]"}},
      {mode_versus, -99999, 10, INT32_MIN, 0, -1000000,
       {"[sp_p=-99999 ]", "[HP=10]", "[SCORE=-2147483648 ]", "[ENEMY SCORE=-1000000 ]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines[0]);
    World& w = fresh_world();
    w.mode = c.mode;
    w.sp_p = c.sp_p;
    w.hp = c.hp;
    w.score = c.score;
    // The high and enemy scores differ in nearly all cases, so the fourth text shows which one was
    // picked: the high score in normal mode, the enemy score in the other two.
    w.high_score = c.high;
    w.enemy_score = c.enemy;
    draw_play_frame(w);
    const std::vector<std::string> expected = {hud(150, c.lines[0]), hud(300, c.lines[1]),
                                               hud(10, c.lines[2]), hud(400, c.lines[3])};
    EXPECT_EQ(recorded_lines(op_text), expected);
  }
}

// ---- animation ----

TEST(advance_animation, six_ticks_per_frame_three_frames_round) {
  // The tick counts 0 to 5. The step from 5 resets it and moves the frame on, and frame 2 is
  // followed by 0.
  const struct {
    int32_t tick, frame, tick_after, frame_after;
  } cases[] = {{0, 0, 1, 0}, {4, 1, 5, 1}, {5, 0, 0, 1}, {5, 1, 0, 2}, {5, 2, 0, 0}};
  for (auto c : cases) {
    World& w = fresh_world();
    w.anim_tick = c.tick;
    w.anim_frame = c.frame;
    advance_animation(w);
    EXPECT_EQ(w.anim_tick, c.tick_after) << c.tick << "/" << c.frame;
    EXPECT_EQ(w.anim_frame, c.frame_after) << c.tick << "/" << c.frame;
  }
  World& w = fresh_world();
  std::vector<int32_t> frames;
  // The frame is noted before each advance. Three frames of six ticks make 18 calls, after which
  // the animation is back at its start.
  for (int call = 0; call < 18; ++call) {
    frames.push_back(w.anim_frame);
    advance_animation(w);
  }
  EXPECT_EQ(frames, (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2}));
  EXPECT_EQ(w.anim_frame, 0);
}

TEST(play_frame, tail_draws_the_time_stop_caption_over_the_hud) {
  World& w = play_world(mode_normal);
  w.time_stop = 1;
  w.sp_p = 1000;
  frame_step(w, 0);
  const std::vector<std::string> texts = recorded_lines(op_text);
  // Four HUD texts and the caption. The caption must come last to lie on top, and the size check
  // protects the access to texts[4].
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0], hud(150, "[sp_p= 1000 ]"));
  EXPECT_EQ(texts[4], text_line("back", 220, 444, "THE WORLD", 255, 255, 255));
  EXPECT_EQ(w.anim_tick, 1);  // the animation runs on during a time stop
}

}  // namespace
