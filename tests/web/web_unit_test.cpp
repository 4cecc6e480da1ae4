// The web layer's keys, taps, frame clock and pause, without a browser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <memory>

#include "game/world.h"
#include "web/web_keys.h"
#include "web/web_session.h"

// Drives the browser layer with made-up key events and clock times and checks the game state after
// each. Key events go into a session between steps; a step runs one game frame, and
// web_session_animation_frame decides from the page's time how many steps to run. The tests check
// the bookkeeping between the two: releases held back until a frame has run, time dropped rather
// than caught up, and pause and end states that stop the clock. The last test plays a long key
// script in pieces and compares the resulting World with one stepped singly.
TEST(web_keys, browser_keys_give_the_desktop_entries) {
  // An expected 0 means the key has no entry. A Latin letter goes by key, so "z" typed at KeyY is
  // still 0x5A; a Cyrillic letter falls back to its position, KeyA giving 0x41. Digits go by
  // position: "#" at Digit3 is key_3, but "3" at Numpad3 is nothing.
  const struct {
    const char* key;
    const char* code;
    uint8_t expected;
  } cases[] = {
      {"ArrowLeft", "ArrowLeft", key_left},   {"ArrowUp", "ArrowUp", key_up},
      {"ArrowRight", "ArrowRight", key_right}, {"ArrowDown", "ArrowDown", key_down},
      {"Shift", "ShiftLeft", key_shift},       {"Shift", "ShiftRight", key_shift},
      {"Enter", "Enter", key_return},          {"Enter", "NumpadEnter", key_return},
      {" ", "Space", key_space},               {"Escape", "Escape", key_escape},
      {"Pause", "Pause", key_pause},           {"z", "KeyZ", 0x5A},
      {"Z", "KeyZ", 0x5A},                     {"z", "KeyY", 0x5A},  // a German layout
      {"3", "Digit3", key_3},                  {"#", "Digit3", key_3},  // with Shift
      {"\xd1\x84", "KeyA", 0x41},              // a Cyrillic layout
      {"3", "Numpad3", 0},                     {"F1", "F1", 0},
      {"Tab", "Tab", 0},                       {"", "", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(virtual_key_of_browser_key(c.key, c.code), c.expected) << c.key << " " << c.code;
  }
}

class web_session_test : public ::testing::Test {
 protected:
  std::unique_ptr<WebSession> owned = std::make_unique<WebSession>();
  // Must stay declared after owned: members are initialised in declaration order, and this
  // reference is bound to what owned points to.
  WebSession& s = *owned;
  void SetUp() override { web_session_start(s); }
};

TEST_F(web_session_test, a_tap_between_two_frames_lasts_one_frame) {
  web_session_step(s, 0);
  web_session_key(s, key_left, true);
  web_session_key(s, key_left, false);
  EXPECT_EQ(s.world.key_down[key_left], 1) << "held back until a frame has seen it";
  web_session_step(s, 30);
  EXPECT_EQ(s.world.key_down[key_left], 0) << "released after that frame";
  // A press that a frame has seen is released at once.
  web_session_key(s, key_right, true);
  web_session_step(s, 60);
  web_session_key(s, key_right, false);
  EXPECT_EQ(s.world.key_down[key_right], 0);
  // A second press before the frame keeps the key down past it.
  web_session_key(s, key_up, true);
  web_session_key(s, key_up, false);
  // This press has to cancel the release still waiting from the line before, or the step would let
  // go of a key that is physically down.
  web_session_key(s, key_up, true);
  web_session_step(s, 90);
  EXPECT_EQ(s.world.key_down[key_up], 1);
}

TEST_F(web_session_test, a_tapped_cursor_key_moves_the_title_cursor) {
  web_session_step(s, 0);
  web_session_key(s, key_right, true);
  // The tap is over before the step runs, so the title sees it only because the press is kept for
  // that frame.
  web_session_key(s, key_right, false);
  web_session_step(s, 30);
  EXPECT_EQ(s.world.mode, mode_invader);
}

TEST_F(web_session_test, steps_follow_the_page_clock_and_catch_up_only_a_little) {
  // A step takes 30 ms: 1029.9 is just short of one after 1000, and 1030.0 completes it. After the
  // capped frame at 1300 the dropped steps are not owed, so 1320 runs none and 1330 runs one.
  const struct {
    double now_ms;
    int32_t steps;
  } frames[] = {
      {1000.0, 1},  // the first animation frame steps at once
      {1016.0, 0}, {1029.9, 0}, {1030.0, 1}, {1059.0, 0}, {1075.0, 1},
      {1300.0, web_max_catch_up_steps},  // 7 steps due: 4 run, the rest dropped
      {1320.0, 0}, {1330.0, 1},
  };
  for (const auto& f : frames) {
    EXPECT_EQ(web_session_animation_frame(s, f.now_ms), f.steps) << f.now_ms;
  }
  EXPECT_FALSE(s.paused);
}

TEST_F(web_session_test, a_long_gap_pauses_after_a_few_steps) {
  web_session_animation_frame(s, 0.0);
  web_session_key(s, key_left, true);
  // The 5000 ms gap still runs its capped steps before the pause takes hold; the frame at 5030
  // then runs none.
  EXPECT_EQ(web_session_animation_frame(s, 5000.0), web_max_catch_up_steps);
  EXPECT_TRUE(s.paused);
  EXPECT_EQ(s.world.key_down[key_left], 0) << "keys are released as on focus loss";
  EXPECT_EQ(web_session_animation_frame(s, 5030.0), 0);
}

TEST_F(web_session_test, p_and_pause_pause_without_reaching_the_game_and_paused_time_is_not_caught_up) {
  for (const uint8_t key : {uint8_t{0x50}, uint8_t{key_pause}}) {
    web_session_start(s);
    EXPECT_EQ(web_session_animation_frame(s, 0.0), 1);
    web_session_key(s, key, true);
    web_session_key(s, key, false);
    EXPECT_TRUE(s.paused);
    EXPECT_EQ(s.world.key_down[key], 0);
    EXPECT_EQ(web_session_animation_frame(s, 30.0), 0);
    // Pausing toggles on the press alone; the release above left the session paused.
    web_session_key(s, key, true);
    EXPECT_FALSE(s.paused);
    // 3000 ms have passed on the page, but resuming forgets them: one step runs instead of a
    // capped catch-up, and the gap does not pause the session again.
    EXPECT_EQ(web_session_animation_frame(s, 3000.0), 1) << "the clock starts again";
    EXPECT_EQ(web_session_animation_frame(s, 3030.0), 1);
    EXPECT_FALSE(s.paused);
  }
}

TEST_F(web_session_test, focus_loss_releases_held_keys_and_pauses) {
  web_session_key(s, key_up, true);
  // This step lets a frame see Up but not Space, which is pressed after it. That difference
  // decides which of the two is released at once on focus loss.
  web_session_step(s, 0);
  web_session_key(s, key_space, true);
  web_session_focus_lost(s);
  EXPECT_TRUE(s.paused);
  EXPECT_EQ(s.world.key_down[key_up], 0);
  EXPECT_EQ(s.world.key_down[key_space], 1) << "a tap not yet seen waits for its frame";
  EXPECT_EQ(s.world.latch_space, 1);
  // A direct step runs although the session is paused, since the pause is applied by the animation
  // frame; it carries out Space's delayed release.
  web_session_step(s, 30);
  EXPECT_EQ(s.world.key_down[key_space], 0);
}

TEST_F(web_session_test, escape_ends_the_game_and_the_next_press_starts_a_new_one) {
  for (int i = 0; i < 5; ++i) web_session_step(s, 30u * static_cast<uint32_t>(i));
  web_session_key(s, key_escape, true);
  EXPECT_TRUE(s.ended);
  EXPECT_EQ(web_session_animation_frame(s, 100.0), 0);
  web_session_key(s, key_escape, false);
  EXPECT_TRUE(s.ended) << "a key-up starts nothing";
  // Any new press would do here, but it must be a press: the Escape release just before left the
  // session ended.
  web_session_key(s, key_up, true);
  EXPECT_FALSE(s.ended);
  EXPECT_EQ(s.frames, 0u);
  EXPECT_EQ(s.world.state, state_reset);
  EXPECT_EQ(s.world.key_down[key_up], 0) << "the starting press does not reach the new game";
}

TEST_F(web_session_test, each_step_starts_its_sounds_on_the_effects_channels) {
  web_session_step(s, 0);
  EXPECT_EQ(s.sounds.mix.started, 0u);
  const int32_t first = sound_first_channel(sound_cursor_moved);
  for (int32_t move = 0; move < 2; ++move) {
    web_session_key(s, key_right, true);
    web_session_step(s, 30u * static_cast<uint32_t>(move + 1));
    // Released after the step has seen it, so the key goes up at once and the next round's press
    // counts as a new one.
    web_session_key(s, key_right, false);
  }
  EXPECT_EQ(s.sounds.mix.started, 2u);
  EXPECT_EQ(s.sounds.mix.voices[first].effect, sound_cursor_moved);
  EXPECT_EQ(s.sounds.mix.voices[first + 1].effect, sound_cursor_moved) << "the effect's next voice";
  // The page pulls the mix: a made-up cursor sound comes out of it.
  std::vector<int16_t> tick(400, 8000);
  SoundBank bank{};
  bank.samples[sound_cursor_moved] = tick.data();
  bank.length[sound_cursor_moved] = static_cast<uint32_t>(tick.size());
  web_sound_render(s.sounds, bank, 100);
  EXPECT_EQ(s.sounds.out[50], 2 * 8000 * sound_master_headroom / sound_unity) << "both voices";
  web_session_start(s);
  EXPECT_EQ(s.sounds.mix.started, 0u);
  EXPECT_EQ(s.sounds.mix.voices[first].effect, -1) << "a new game starts in silence";
}

// A script's stretches played in one call each reach the World that the
// events given one at a time before their frames' steps reach, wherever the
// stretches end: between frames, inside a frame's events, on a frame of no
// event, past the last event.
TEST_F(web_session_test, a_script_played_in_stretches_plays_as_one_event_at_a_time) {
  std::vector<WebReplayKey> events;
  // Up starts normal mode; then the hero moves, fires and bombs.
  events.push_back({3, key_up, 1});
  events.push_back({4, key_up, 0});
  const uint8_t keys[] = {key_left, key_up, key_right, key_shift, key_up};
  // Frames must not decrease along the list. The release at f + 5 comes before the next round at f
  // + 9, so appending keeps the order. The last round starts at 1498 and ends at 1503, leaving
  // frames with no event before 1600.
  for (uint32_t f = 40; f < 1500; f += 9) {
    const uint8_t key = keys[(f / 9) % 5];
    events.push_back({f, key, 1});
    events.push_back({f, key_up, static_cast<uint8_t>((f / 9) % 2)});  // two events in one frame
    events.push_back({f + 5, key, 0});
  }
  constexpr uint32_t frames = 1600;
  auto one_by_one = std::make_unique<WebSession>();
  web_session_start(*one_by_one);
  std::size_t next = 0;
  for (uint32_t f = 0; f < frames; ++f) {
    for (; next < events.size() && events[next].frame == f; ++next) {
      web_session_test_key(*one_by_one, events[next].key, events[next].down != 0);
    }
    web_session_test_step(*one_by_one);
  }
  ASSERT_GE(one_by_one->world.state, state_play) << "the script starts a game";
  for (const std::size_t stretch : {std::size_t{1}, std::size_t{2}, std::size_t{7}, events.size()}) {
    web_session_start(s);
    std::size_t given = 0;
    while (s.frames < frames) {
      const std::size_t count = std::min(stretch, events.size() - given);
      // Play up to the frame of the first event not handed over, or to the end when none is left.
      // With stretches of one, the press at 40 is followed by another event at 40, so until is 40
      // and the call stops inside that frame's events.
      const uint32_t until = given + count < events.size() ? std::min(events[given + count].frame, frames) : frames;
      // The return value is the number of events taken, so given moves only past those the session
      // has really used.
      given += static_cast<std::size_t>(web_session_play(s, events.data() + given, static_cast<int32_t>(count), until));
      ASSERT_EQ(s.frames, std::max(until, s.frames)) << "stepped to the stretch's end";
    }
    EXPECT_EQ(given, events.size());
    EXPECT_EQ(s.frames, one_by_one->frames);
    // Compares the whole World as bytes, so a field added to it later is covered without a change
    // here.
    EXPECT_EQ(std::memcmp(&s.world, &one_by_one->world, sizeof(World)), 0) << "stretches of " << stretch;
  }
  // The events of the last frame are given, the frame is not stepped.
  web_session_start(s);
  const WebReplayKey two_keys[] = {{2, key_right, 1}, {5, key_left, 1}};
  // Only the first event is taken; the one for frame 5 lies beyond the end and stays with the
  // caller for a later call.
  EXPECT_EQ(web_session_play(s, two_keys, 2, 2), 1);
  EXPECT_EQ(s.frames, 2u);
  EXPECT_EQ(s.world.key_down[key_right], 1);
  EXPECT_EQ(s.world.key_down[key_left], 0);
}
