// The World's start values, the state machine, the title screen and the two
// waiting screens, and the gate that a time stop puts into a play frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "world_fixture.h"

namespace {

const int32_t white[3] = {255, 255, 255};

// Lists one title frame in drawing order, since the tests compare whole recordings and a swapped
// pair of calls fails too. The three mode names stand 200 apart, and the cursor under mode m is
// expected at x = 80 + 200 * m, so 480 for mode 2.
std::vector<std::string> title_lines(int32_t cursor_x, int32_t cursor_y) {
  return {
      blit_line("back", 0, 0, 640, 480, "backdrop", 0, 0, 0),
      text_line("back", 50, 250, text_normal_mode, 255, 255, 255),
      text_line("back", 250, 250, text_invader_mode, 255, 255, 255),
      text_line("back", 450, 250, text_versus_mode, 255, 255, 255),
      blit_line("back", cursor_x, cursor_y, 34, 20, "sprite", 63, 50, 1),
      text_line("back", 150, 0, "SELECT AND PRESS SHOT BUTTON", 255, 255, 255),
  };
}

TEST(world_start, start_values) {
  World& w = fresh_world();
  // State -1 is the reset step: the first frame_step takes it to the title screen, state 0,
  // without drawing.
  EXPECT_EQ(w.state, -1);
  EXPECT_EQ(w.mode, 0);
  EXPECT_EQ(w.carry_over, 0);
  EXPECT_EQ(w.hero_x, 80);
  EXPECT_EQ(w.hero_y, 280);
  EXPECT_EQ(w.march_speed, 20);
  EXPECT_EQ(w.bullet_slots, 1);
  EXPECT_EQ(w.fire_cooldown, 1);
  EXPECT_EQ(w.hp, 0);
  EXPECT_EQ(w.score, 0);
  EXPECT_EQ(w.shot_slots, 0);
  EXPECT_EQ(w.march_timer, 0);
  EXPECT_EQ(w.ufo_timer, 0);
  EXPECT_EQ(w.latch_s, 0);
  EXPECT_EQ(w.latch_space, 0);
  for (int key = 0; key < 256; ++key) EXPECT_EQ(w.key_down[key], 0) << key;
  for (int c = 0; c < bunker_room_columns; ++c) {
    // ASSERT leaves the test at the first cell that is not 0, where EXPECT would print a failure
    // for each wrong cell.
    for (int r = 0; r < bunker_room_rows; ++r) ASSERT_EQ(w.bunker_cells[c][r], 0);
  }
}

TEST(world_start, kind_table) {
  struct Row {
    int32_t width, height, atlas_x, atlas_y, x_offset, y_offset;
  };
  // In each row the width plus twice the x offset is 40, and so is the height plus twice the y
  // offset: row 1 gives 38 + 2 * 1 and 36 + 2 * 2. A change to a size therefore needs its offset
  // changed with it to keep that sum.
  const Row rows[3] = {{30, 30, 10, 0, 5, 5}, {38, 36, 10, 45, 1, 2}, {40, 36, 0, 80, 0, 2}};
  World& w = fresh_world();
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(w.kind_table[k].width, rows[k].width);
    EXPECT_EQ(w.kind_table[k].height, rows[k].height);
    EXPECT_EQ(w.kind_table[k].atlas_x, rows[k].atlas_x);
    EXPECT_EQ(w.kind_table[k].atlas_y, rows[k].atlas_y);
    EXPECT_EQ(w.kind_table[k].x_offset, rows[k].x_offset);
    EXPECT_EQ(w.kind_table[k].y_offset, rows[k].y_offset);
  }
}

TEST(random_source, sequence_from_state_one) {
  World& w = fresh_world();
  // Traced from state 1: 1 * 214013 + 2531011 = 2745024, and its bits from 16 up hold 41, the
  // first value. The list holds only if init_world sets the generator back, because all tests
  // share one World.
  const int32_t expected[] = {41, 18467, 6334, 26500, 19169, 15724};
  for (int32_t value : expected) EXPECT_EQ(random15(w), value);
  // Then on by the rule, every value within 0 to 32767.
  uint32_t state = w.random_state;
  for (int i = 0; i < 1000; ++i) {
    // The local state moves first because a call returns the value of the state it moves to, not
    // of the one it leaves.
    state = next_random_state(state);
    const int32_t value = random15(w);
    ASSERT_EQ(value, random_value_of_state(state));
    ASSERT_GE(value, 0);
    ASSERT_LE(value, 32767);
  }
}

TEST(key_events, down_and_up_set_entries_and_latches) {
  World& w = fresh_world();
  key_event_down(w, key_left);
  EXPECT_EQ(w.key_down[key_left], 1);
  key_event_up(w, key_left);
  EXPECT_EQ(w.key_down[key_left], 0);

  // These two keys have a latch beside their table entry. The entry follows the key up and down,
  // while the latch keeps a press that was already released before a frame could read it.
  key_event_down(w, key_s);
  key_event_down(w, key_space);
  EXPECT_EQ(w.latch_s, 1);
  EXPECT_EQ(w.latch_space, 1);
  key_event_up(w, key_s);
  key_event_up(w, key_space);
  // A key-up does not take back a latched press.
  EXPECT_EQ(w.latch_s, 1);
  EXPECT_EQ(w.latch_space, 1);
  EXPECT_EQ(w.key_down[key_s], 0);
}

TEST(frame_step, first_frame_resets_then_title_shows_cursor_under_normal_mode) {
  World& w = fresh_world();
  w.mode = 2;  // whatever the mode, the reset picks normal mode
  frame_step(w, 1234);
  EXPECT_EQ(w.frame_start_ms, 1234u);
  EXPECT_EQ(w.state, 0);
  EXPECT_EQ(w.mode, 0);
  EXPECT_EQ(w.hero_x, 80);
  EXPECT_EQ(w.hero_y, 280);
  EXPECT_EQ(recorded_count, 0);

  // The reset frame recorded nothing, so the recording now holds this frame alone and needs no
  // clearing before the comparison.
  frame_step(w, 1264);
  EXPECT_EQ(recorded_lines(), title_lines(80, 280));
  EXPECT_EQ(w.state, 0);
}

TEST(frame_step, reset_leaves_the_hero_position) {
  World& w = fresh_world();
  // 480 differs from the start value 80, so a reset that wrote the hero's x would show here.
  w.hero_x = 480;
  w.hero_y = 280;
  frame_step(w, 0);
  EXPECT_EQ(w.hero_x, 480);
  EXPECT_EQ(w.hero_y, 280);
}

TEST(frame_step, clock_is_stored_as_unsigned) {
  World& w = fresh_world();
  // This clock value lies 16 below the wrap of 32 bits and would read as -16 in a signed field.
  frame_step(w, 0xFFFFFFF0u);
  EXPECT_EQ(w.frame_start_ms, 0xFFFFFFF0u);
}

TEST(frame_step, unknown_state_runs_no_step) {
  // The handled states run from -1 to 4, so -2 and 5 are the nearest values outside them.
  for (int32_t state : {-2, 5, 100}) {
    SCOPED_TRACE(state);
    World& w = fresh_world();
    w.state = state;
    // Up starts a game from the title and down leaves either waiting screen, so an unknown state
    // taken for one of those would change the state or draw something.
    hold(w, key_up);
    hold(w, key_down);
    frame_step(w, 77);
    EXPECT_EQ(w.state, state);
    EXPECT_EQ(w.frame_start_ms, 77u);
    EXPECT_EQ(recorded_count, 0);
  }
}

TEST(frame_step, stage_setup_state_leads_to_play_without_drawing) {
  World& w = fresh_world();
  w.state = 1;
  frame_step(w, 0);
  // Setup takes a whole frame of its own, and the first play frame comes with the next call.
  EXPECT_EQ(w.state, 2);
  EXPECT_EQ(recorded_count, 0);
}

// ---- title screen ----

struct TitleCase {
  const char* name;
  int32_t mode;
  // The order in this list has no effect: each key only sets its table entry, and frame_step sees
  // all of them at once.
  std::vector<uint8_t> held;
  int32_t mode_after;
  std::vector<uint8_t> cleared;  // entries that must read 0 afterwards
  std::vector<uint8_t> kept;     // entries that must still read 1
  int32_t state_after;
};

TEST(title_screen, key_handling) {
  // The pairs pin down the order left, right, start. At mode 2, left moves to 1 and right back to
  // 2, clearing both keys; with right tried first, it would find no room and the mode would end at
  // 1. At mode 0, left cannot move and stays held while right moves to 1. In the last start cases
  // the move is made before the game starts, in the same frame.
  const TitleCase cases[] = {
      {"left at normal mode", 0, {key_left}, 0, {}, {key_left}, 0},
      {"z at normal mode", 0, {key_z}, 0, {}, {key_z}, 0},
      {"right at versus mode", 2, {key_right}, 2, {}, {key_right}, 0},
      {"c at versus mode", 2, {key_c}, 2, {}, {key_c}, 0},
      {"left from invader mode", 1, {key_left}, 0, {key_left, key_z}, {}, 0},
      {"z and left together move once", 1, {key_z, key_left}, 0, {key_left, key_z}, {}, 0},
      {"left from versus mode", 2, {key_left}, 1, {key_left}, {}, 0},
      {"right from normal mode", 0, {key_right}, 1, {key_right, key_c}, {}, 0},
      {"c and right together move once", 1, {key_c, key_right}, 2, {key_c, key_right}, {}, 0},
      {"left then right at invader mode", 1, {key_left, key_right}, 1,
       {key_left, key_z, key_right, key_c}, {}, 0},
      {"all four at invader mode", 1, {key_z, key_left, key_c, key_right}, 1,
       {key_left, key_z, key_right, key_c}, {}, 0},
      {"left then right at versus mode", 2, {key_left, key_right}, 2,
       {key_left, key_right}, {}, 0},
      {"left and right at normal mode", 0, {key_left, key_right}, 1, {key_right},
       {key_left}, 0},
      {"x starts", 0, {key_x}, 0, {}, {key_x}, 1},
      {"up starts", 2, {key_up}, 2, {}, {key_up}, 1},
      {"start after a move", 0, {key_right, key_up}, 1, {key_right}, {key_up}, 1},
      {"start after a move left", 2, {key_z, key_x}, 1, {key_z}, {key_x}, 1},
      {"other keys do nothing", 1, {key_down, key_space, key_a}, 1, {},
       {key_down, key_space, key_a}, 0},
  };
  for (const TitleCase& c : cases) {
    SCOPED_TRACE(c.name);
    World& w = fresh_world();
    // Setting the state directly skips the reset frame, which would put the mode back to 0.
    w.state = 0;
    w.mode = c.mode;
    w.hero_x = 80 + 200 * c.mode;
    w.hero_y = 280;
    for (uint8_t key : c.held) hold(w, key);
    frame_step(w, 0);
    EXPECT_EQ(w.mode, c.mode_after);
    EXPECT_EQ(w.state, c.state_after);
    // Starting moves the hero from the cursor's place to (0, 450) in every mode, because the title
    // cursor and the hero share hero_x and hero_y.
    if (c.state_after == 1) {
      EXPECT_EQ(w.hero_x, 0);
      EXPECT_EQ(w.hero_y, 450);
    } else {
      EXPECT_EQ(w.hero_x, 80 + 200 * c.mode_after);
      EXPECT_EQ(w.hero_y, 280);
    }
    // The cast makes a failure print the key as a number; a uint8_t would be printed as a
    // character.
    for (uint8_t key : c.cleared) EXPECT_EQ(w.key_down[key], 0) << int{key};
    for (uint8_t key : c.kept) EXPECT_EQ(w.key_down[key], 1) << int{key};
    // The cursor is drawn where it stood before the keys were read.
    EXPECT_EQ(recorded_lines(), title_lines(80 + 200 * c.mode, 280));
  }
}

TEST(title_screen, held_key_moves_once_per_key_down_event) {
  World& w = fresh_world();
  w.state = 0;
  w.mode = 2;
  w.hero_x = 480;
  // A move clears the key's table entry, so the next frames read the key as up although no key-up
  // came. Only another key-down event sets the entry again: the mode goes 2, 1, 1, 1, 0 over the
  // four frames and the event between them.
  key_event_down(w, key_left);
  frame_step(w, 0);
  EXPECT_EQ(w.mode, 1);
  // Still held, but no new key-down event: no move.
  frame_step(w, 30);
  frame_step(w, 60);
  EXPECT_EQ(w.mode, 1);
  EXPECT_EQ(w.hero_x, 280);
  // The keyboard's auto-repeat delivers a new key-down.
  key_event_down(w, key_left);
  frame_step(w, 90);
  EXPECT_EQ(w.mode, 0);
  EXPECT_EQ(w.hero_x, 80);
  // The move shows in the next frame's cursor.
  clear_recording();
  // Each frame draws before it reads the keys, so the frame that moved to mode 0 still drew the
  // cursor at 280 and this one is the first to draw it at 80.
  frame_step(w, 120);
  EXPECT_EQ(recorded_lines(), title_lines(80, 280));
}

// ---- waiting screens ----

struct WaitCase {
  int32_t state;
  int32_t carry_over;
  std::vector<uint8_t> held;
  int32_t state_after;
};

TEST(waiting_screens, transitions) {
  // In state 3 down and space do the same, and carry_over picks the way: 1 leads to stage setup, 0
  // to the title. State 4 takes down only and goes to stage setup whatever carry_over holds.
  const WaitCase cases[] = {
      {3, 1, {key_down}, 1},  {3, 0, {key_down}, 0},  {3, 1, {key_space}, 1},
      {3, 0, {key_space}, 0}, {3, 1, {}, 3},          {3, 0, {key_up, key_x}, 3},
      {4, 1, {key_down}, 1},  {4, 0, {key_down}, 1},  {4, 1, {key_space}, 4},
      {4, 1, {}, 4},          {4, 1, {key_up}, 4},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " carry " << c.carry_over
                                    << " keys " << c.held.size());
    World& w = fresh_world();
    w.state = c.state;
    w.carry_over = c.carry_over;
    for (uint8_t key : c.held) hold(w, key);
    frame_step(w, 0);
    EXPECT_EQ(w.state, c.state_after);
    // Leaving the screen reads carry_over without using it up, so the stage setup that follows
    // still finds it.
    EXPECT_EQ(w.carry_over, c.carry_over);
  }
}

TEST(waiting_screens, prompt_is_written_on_front_then_copied_to_back) {
  struct Screen {
    int32_t state;
    std::vector<std::string> lines;
  };
  // The order of the two lines matters: a copy made before the text would leave the prompt off the
  // back buffer. No key is held, so the screen stays and draws just this.
  const Screen screens[] = {
      {3,
       {text_line("front", 150, 10, "PRESS DOWN(SPACE) BUTTON", white[0], white[1], white[2]),
        blit_line("back", 0, 0, 640, 480, "front", 0, 0, 0)}},
      {4,
       {text_line("front", 150, 20, "PRESS DOWN BUTTON", white[0], white[1], white[2]),
        blit_line("back", 0, 0, 640, 480, "front", 0, 0, 0)}},
  };
  for (const Screen& s : screens) {
    SCOPED_TRACE(s.state);
    World& w = fresh_world();
    w.state = s.state;
    frame_step(w, 0);
    EXPECT_EQ(recorded_lines(), s.lines);
  }
}

TEST(state_machine, a_new_normal_game_from_program_start) {
  World& w = fresh_world();
  frame_step(w, 0);  // reset
  EXPECT_EQ(w.state, 0);
  // The start does not clear this key's entry and no key-up event follows, so the press lasts
  // through the setup frame into play.
  key_event_down(w, key_up);
  frame_step(w, 30);  // title: start
  EXPECT_EQ(w.state, 1);
  EXPECT_EQ(w.hero_x, 0);
  EXPECT_EQ(w.hero_y, 450);
  frame_step(w, 60);  // stage setup
  EXPECT_EQ(w.state, 2);
  EXPECT_EQ(w.hero_x, 0);
  EXPECT_EQ(w.hero_y, 450);
  // Up, still held from the title screen, fires in the first play frame.
  frame_step(w, 90);
  EXPECT_EQ(w.state, 2);
  EXPECT_EQ(w.shot_active[0], 1);
  // With the hero at (0, 450), the shot ends the frame 15 to the right of him and 12 above.
  EXPECT_EQ(w.shot_x[0], 15);
  EXPECT_EQ(w.shot_y[0], 438);
}

TEST(state_machine, play_ends_in_stage_over_or_match_over_by_mode) {
  struct Case {
    int32_t mode;
    int32_t state_after;
  };
  for (Case c : {Case{0, 3}, Case{1, 3}, Case{2, 4}}) {
    SCOPED_TRACE(c.mode);
    World& w = play_world(c.mode);
    // The kills are written straight into the grid, so the play frame itself must notice that
    // nobody is left and change the state at once.
    kill_all_invaders(w);
    frame_step(w, 0);
    EXPECT_EQ(w.state, c.state_after);
  }
}

// ---- the gate of a play frame ----

TEST(play_gate, time_stop_freezes_the_invader_side_only) {
  // Both passes use the same set-up. The running pass proves that each watched value does change
  // in one frame, so the unchanged values of the stopped pass come from the stop.
  for (int32_t stopped : {0, 1}) {
    SCOPED_TRACE(stopped);
    World& w = play_world(mode_normal);
    w.time_stop = stopped;
    w.sp_p = 1000;
    add_bullet(w, 1, 300, 100);
    hold(w, key_right);
    frame_step(w, 0);
    // The hero side runs either way.
    EXPECT_EQ(w.hero_x, 8);
    if (stopped) {
      EXPECT_EQ(w.march_timer, 0);
      EXPECT_EQ(w.invader_x[0][0], 55);
      // A frozen countdown keeps its value and is not reloaded: 60 stays 60, where a running frame
      // leaves 59.
      EXPECT_EQ(w.fire_cooldown, 60);
      EXPECT_EQ(w.ufo_timer, 0);
      EXPECT_EQ(w.bullet_y[1], 100);
      EXPECT_EQ(w.time_stop_frames, 1);
    } else {
      EXPECT_EQ(w.march_timer, 25);
      EXPECT_EQ(w.invader_x[0][0], 56);
      EXPECT_EQ(w.fire_cooldown, 59);
      EXPECT_EQ(w.ufo_timer, 1);
      EXPECT_EQ(w.bullet_y[1], 108);
    }
  }
}

TEST(play_gate, time_stop_started_on_the_hero_side_skips_the_same_frame) {
  World& w = play_world(mode_normal);
  w.sp_p = 1000;
  // The stop begins inside this frame, and the invader side is already skipped in it. So the
  // hero's keys must be handled before the gate reads time_stop; the other order would let the
  // invaders move once more.
  hold(w, key_return);
  frame_step(w, 0);
  EXPECT_EQ(w.time_stop, 1);
  EXPECT_EQ(w.march_timer, 0);
  EXPECT_EQ(w.invader_x[0][0], 55);
  EXPECT_EQ(w.fire_cooldown, 60);
  EXPECT_EQ(w.ufo_timer, 0);
}

TEST(play_gate, versus_mode_time_stop_keeps_the_invader_player_waiting) {
  World& w = play_world(mode_versus);
  w.time_stop = 1;
  w.sp_p = 1000;
  w.enemy_score = 500;
  w.latch_space = 1;
  w.latch_s = 1;
  hold(w, key_c);
  frame_step(w, 0);
  EXPECT_EQ(w.enemy_score, 500);  // no income, no descent, no star
  // The latches are not emptied during the stop, so presses made in it stay pending.
  EXPECT_EQ(w.latch_space, 1);
  EXPECT_EQ(w.latch_s, 1);
  EXPECT_EQ(w.star_active, 0);
  EXPECT_EQ(w.invader_x[0][0], 55);
}

}  // namespace
