// The desktop program's parts that need no display: what
// events do to the key state and the recorded script, the picture's place and
// the pixel conversion, the frame log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_setting_names.h"
#include "fixture_bmp.h"
#include "game/texts.h"
#include "game/world.h"
#include "desktop/desktop_frame_log.h"
#include "desktop/desktop_output_file.h"
#include "desktop/desktop_input.h"
#include "desktop/desktop_pacing.h"
#include "desktop/desktop_pause.h"
#include "desktop/desktop_present.h"
#include "desktop/desktop_record.h"
#include "sdl/assets.h"
#include "sdl/display.h"
#include "common/session_script.h"

namespace {

std::string temp_path(const char* name) {
  return ::testing::TempDir() + name;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

DesktopEvent down(uint8_t key, bool alt = false) { return {DesktopEventKind::key_down, key, alt}; }
DesktopEvent up(uint8_t key, bool alt = false) { return {DesktopEventKind::key_up, key, alt}; }

class DesktopInput : public ::testing::Test {
 protected:
  void SetUp() override {
    init_world(w);
    default_settings(settings, fake_names);
    set_input_settings(&settings);
    if (game_paused()) toggle_pause(w, 0);
    // CTest runs each test in a process of its own, side by side: one file each.
    const char* test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    script = temp_path("desktop_input_") + test + ".txt";
    char error[256] = "";
    ASSERT_TRUE(record_open(script.c_str(), error, sizeof error)) << error;
  }
  void TearDown() override { record_close(); }

  // The recorded script as the runner reads it.
  std::vector<ScriptEvent> recorded() {
    record_close();
    std::vector<ScriptEvent> events;
    char error[256] = "";
    EXPECT_TRUE(read_script(script.c_str(), events, error, sizeof error)) << error;
    return events;
  }

  // The recorded events as "FRAME down|up KEY" words, for short comparisons.
  std::string recorded_text() {
    std::string text;
    for (const ScriptEvent& e : recorded())
      text += std::to_string(e.frame) + (e.down ? " down " : " up ") + std::to_string(e.key) + "\n";
    return text;
  }

  World w{};
  Settings settings{};
  std::string script;
};

using desktop_input = DesktopInput;

DesktopEvent pad_down(uint8_t pad, int32_t input) {
  return {DesktopEventKind::pad_down, 0, false, pad, static_cast<uint8_t>(input)};
}
DesktopEvent pad_up(uint8_t pad, int32_t input) {
  return {DesktopEventKind::pad_up, 0, false, pad, static_cast<uint8_t>(input)};
}
const DesktopEvent pause_key{DesktopEventKind::key_down, bound_pause, false};
const DesktopEvent focus_lost{DesktopEventKind::focus_lost, 0, false};

// A press and release between two frames still holds the key for the frame
// after the press; the script says what the game saw.
TEST_F(desktop_input, a_tap_between_two_frames_is_seen_by_the_next_frame) {
  handle_desktop_event(w, down(key_right), 4);
  handle_desktop_event(w, up(key_right), 4);
  EXPECT_EQ(w.key_down[key_right], 1);
  input_frame_stepped(w, 5);
  EXPECT_EQ(w.key_down[key_right], 0);

  // A second press before the frame keeps the key held past it.
  handle_desktop_event(w, down(key_x), 7);
  handle_desktop_event(w, up(key_x), 7);
  handle_desktop_event(w, down(key_x), 7);
  input_frame_stepped(w, 8);
  EXPECT_EQ(w.key_down[key_x], 1);
  // A release after a frame has seen the press is not held back.
  handle_desktop_event(w, up(key_x), 8);
  EXPECT_EQ(w.key_down[key_x], 0);

  // Losing the focus (without pausing) holds back a fresh press as well.
  settings.pause_on_focus_loss = false;
  handle_desktop_event(w, down(key_up), 9);
  handle_desktop_event(w, focus_lost, 9);
  EXPECT_FALSE(game_paused());
  EXPECT_EQ(w.key_down[key_up], 1);
  input_frame_stepped(w, 10);
  EXPECT_EQ(w.key_down[key_up], 0);

  EXPECT_EQ(recorded_text(), "4 down 39\n5 up 39\n7 down 88\n7 down 88\n8 up 88\n9 down 38\n10 up 38\n");
}

TEST_F(desktop_input, pause_releases_the_keys_ignores_play_and_keeps_the_quit) {
  handle_desktop_event(w, down(key_left), 2);
  handle_desktop_event(w, down(key_x), 3);
  handle_desktop_event(w, up(key_x), 3);  // a tap the pause cuts short
  handle_desktop_event(w, pause_key, 3);
  EXPECT_TRUE(game_paused());
  EXPECT_EQ(w.key_down[key_left], 0);
  EXPECT_EQ(w.key_down[key_x], 0);
  handle_desktop_event(w, down(key_s), 3);
  handle_desktop_event(w, pad_down(0, pad_a), 3);
  handle_desktop_event(w, up(key_left), 3);
  EXPECT_EQ(w.key_down[key_s], 0);
  EXPECT_EQ(w.latch_s, 0);
  EXPECT_EQ(w.key_down[key_up], 0);
  EXPECT_EQ(handle_desktop_event(w, down(key_return, true), 3), InputAction::toggle_fullscreen);
  handle_desktop_event(w, pause_key, 3);
  EXPECT_FALSE(game_paused());
  handle_desktop_event(w, down(key_d), 3);
  EXPECT_EQ(w.key_down[key_d], 1);

  // Losing the focus pauses; the pause key resumes. The pad's pause button
  // pauses as well.
  handle_desktop_event(w, focus_lost, 5);
  EXPECT_TRUE(game_paused());
  EXPECT_EQ(w.key_down[key_d], 0);
  handle_desktop_event(w, pause_key, 5);
  EXPECT_FALSE(game_paused());
  handle_desktop_event(w, pad_down(1, pad_back), 6);
  EXPECT_TRUE(game_paused());
  EXPECT_EQ(handle_desktop_event(w, down(key_escape), 6), InputAction::quit);

  EXPECT_EQ(recorded_text(),
            "2 down 37\n3 down 88\n3 up 37\n3 up 88\n3 down 68\n5 up 68\n6 down 27\n");
}

// Each pad presses the keys of the side it plays in the current mode.
TEST_F(desktop_input, pads_play_the_side_of_their_mode_through_the_keys) {
  const struct {
    int32_t mode;
    uint8_t pad;
    int32_t input;
    uint8_t key;
  } cases[] = {
      {0, 0, pad_a, key_up},           {0, 0, pad_b, key_shift},     {0, 0, pad_x, key_return},
      {0, 0, pad_stick_left, key_left}, {0, 0, pad_start, key_down}, {0, 1, pad_a, key_up},
      {1, 0, pad_a, key_x},            {1, 0, pad_dpad_left, key_z}, {1, 0, pad_y, key_d},
      {1, 0, pad_right_shoulder, key_s}, {2, 0, pad_a, key_up},      {2, 0, pad_stick_right, key_right},
      {2, 1, pad_a, key_x},            {2, 1, pad_b, key_a},         {2, 1, pad_x, key_space},
      {2, 1, pad_start, key_down},
  };
  uint64_t frame = 0;
  for (const auto& c : cases) {
    w.mode = c.mode;
    handle_desktop_event(w, pad_down(c.pad, c.input), frame);
    EXPECT_EQ(w.key_down[c.key], 1) << "mode " << c.mode << " pad " << int{c.pad} << " input " << c.input;
    input_frame_stepped(w, ++frame);
    handle_desktop_event(w, pad_up(c.pad, c.input), frame);
    EXPECT_EQ(w.key_down[c.key], 0);
  }
  EXPECT_EQ(recorded().size(), 2 * (sizeof cases / sizeof cases[0]));
}

TEST_F(desktop_input, a_pad_lets_go_of_its_keys_when_released_in_another_mode_or_unplugged) {
  w.mode = 0;
  handle_desktop_event(w, pad_down(0, pad_a), 1);
  w.mode = 1;  // the game started invader mode while A was held
  handle_desktop_event(w, pad_up(0, pad_a), 2);
  EXPECT_EQ(w.key_down[key_up], 0);
  EXPECT_EQ(w.key_down[key_x], 0);

  handle_desktop_event(w, pad_down(0, pad_a), 3);
  handle_desktop_event(w, pad_down(0, pad_stick_left), 3);
  handle_desktop_event(w, pad_down(1, pad_b), 3);
  handle_desktop_event(w, {DesktopEventKind::pad_removed, 0, false, 0, 0}, 4);
  EXPECT_EQ(w.key_down[key_x], 0);
  EXPECT_EQ(w.key_down[key_z], 0);
  EXPECT_EQ(w.key_down[key_a], 1);  // the other pad's press stays
  EXPECT_EQ(recorded_text(), "1 down 38\n2 up 38\n3 down 88\n3 down 90\n3 down 65\n4 up 88\n4 up 90\n");
}


// The suite name of the fixture's tests.

TEST_F(desktop_input, key_events_reach_the_key_state_and_the_script_under_their_frame) {
  EXPECT_EQ(handle_desktop_event(w, down(key_up), 1), InputAction::none);
  EXPECT_EQ(handle_desktop_event(w, down(key_s), 1), InputAction::none);
  EXPECT_EQ(w.key_down[key_up], 1);
  EXPECT_EQ(w.latch_s, 1);
  w.latch_s = 0;  // the game used the press; a repeat key-down latches again
  handle_desktop_event(w, down(key_s), 4);
  EXPECT_EQ(w.latch_s, 1);
  handle_desktop_event(w, up(key_up), 7);
  EXPECT_EQ(w.key_down[key_up], 0);
  handle_desktop_event(w, down(0), 8);  // a key the game ignores
  handle_desktop_event(w, up(0), 8);

  const std::vector<ScriptEvent> events = recorded();
  ASSERT_EQ(events.size(), 4u);
  const ScriptEvent expected[] = {{1, true, key_up}, {1, true, key_s}, {4, true, key_s}, {7, false, key_up}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(events[i].frame, expected[i].frame) << i;
    EXPECT_EQ(events[i].down, expected[i].down) << i;
    EXPECT_EQ(events[i].key, expected[i].key) << i;
  }
}

TEST_F(desktop_input, alt_return_toggles_without_reaching_the_game_and_alt_releases_still_clear) {
  EXPECT_EQ(handle_desktop_event(w, down(key_return, true), 2), InputAction::toggle_fullscreen);
  EXPECT_EQ(w.key_down[key_return], 0);
  EXPECT_EQ(handle_desktop_event(w, down(key_return), 3), InputAction::none);
  EXPECT_EQ(w.key_down[key_return], 1);
  handle_desktop_event(w, down(key_left), 3);
  handle_desktop_event(w, up(key_left, true), 5);  // released while Alt is held
  EXPECT_EQ(w.key_down[key_left], 0);
  EXPECT_EQ(recorded().size(), 3u);
}

TEST_F(desktop_input, m_switches_the_sound_without_reaching_the_game_or_the_script) {
  const uint8_t key_m = 0x4D;
  EXPECT_EQ(handle_desktop_event(w, down(key_m), 2), InputAction::toggle_sound);
  EXPECT_EQ(handle_desktop_event(w, up(key_m), 3), InputAction::none);
  EXPECT_EQ(w.key_down[key_m], 0);
  EXPECT_EQ(handle_desktop_event(w, down(key_m), 4), InputAction::toggle_sound);
  EXPECT_EQ(handle_desktop_event(w, down(key_m), 5), InputAction::none) << "auto-repeat";
  EXPECT_EQ(w.key_down[key_m], 0);
  EXPECT_TRUE(recorded().empty());
  // A focus lost while M is held lets it go.
  handle_desktop_event(w, {DesktopEventKind::focus_lost, 0, false}, 6);
  EXPECT_EQ(handle_desktop_event(w, down(key_m), 7), InputAction::toggle_sound);
  handle_desktop_event(w, up(key_m), 8);
}

TEST_F(desktop_input, losing_focus_releases_every_held_key_but_keeps_the_latches) {
  handle_desktop_event(w, down(key_left), 0);
  handle_desktop_event(w, down(key_space), 0);
  handle_desktop_event(w, down(key_x), 0);
  handle_desktop_event(w, up(key_x), 1);
  EXPECT_EQ(handle_desktop_event(w, {DesktopEventKind::focus_lost, 0, false}, 6), InputAction::none);
  for (int key = 0; key < 256; ++key) EXPECT_EQ(w.key_down[key], 0) << key;
  EXPECT_EQ(w.latch_space, 1);

  const std::vector<ScriptEvent> events = recorded();
  ASSERT_EQ(events.size(), 6u);
  // The releases are in the script too, so a replay sees the same keys.
  EXPECT_EQ(events[4].frame, 6u);
  EXPECT_FALSE(events[4].down);
  EXPECT_EQ(events[4].key, key_space);
  EXPECT_EQ(events[5].key, key_left);
}

TEST_F(desktop_input, quit_keys_and_the_quit_event_end_the_session_and_end_the_script) {
  struct Case {
    DesktopEvent event;
    uint8_t recorded_key;
  };
  const Case cases[] = {
      {down(key_escape), key_escape},
      {down(key_pause), key_pause},
      {{DesktopEventKind::quit, 0, false}, key_escape},
  };
  uint64_t frame = 10;
  for (const Case& c : cases) {
    EXPECT_EQ(handle_desktop_event(w, c.event, frame++), InputAction::quit);
    EXPECT_EQ(w.key_down[c.recorded_key], 0);
  }
  const std::vector<ScriptEvent> events = recorded();
  ASSERT_EQ(events.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i].frame, 10 + i);
    EXPECT_TRUE(events[i].down);
    EXPECT_EQ(events[i].key, cases[i].recorded_key);
  }
}

// Each line reaches the file as it is recorded, before the script is closed.
// Online play takes the same key path: the settings' bindings, the sound
// switch, the pads and the focus, but this side's keys go to the session's
// queue, the other side's and the pause go nowhere, and nothing is recorded.
std::string online_taken;
bool invader_key(uint8_t key) {
  for (uint8_t k : {key_z, key_c, key_x, key_a, key_space, key_d, key_s, key_1, key_2})
    if (k == key) return true;
  return false;
}
void take_online(uint8_t key, bool down) { online_taken += (down ? "+" : "-") + std::to_string(key) + " "; }

TEST_F(desktop_input, online_keys_take_the_local_path_to_the_sessions_queue) {
  online_taken.clear();
  set_online_keys(invader_key, take_online);
  EXPECT_EQ(handle_online_event(down(key_x)), InputAction::none);
  EXPECT_EQ(handle_online_event(up(key_x)), InputAction::none);
  handle_online_event(down(key_up));  // the other side's
  handle_online_event(pause_key);
  EXPECT_FALSE(game_paused());
  EXPECT_EQ(handle_online_event(down(key_sound_switch)), InputAction::toggle_sound);
  handle_online_event(pad_down(0, pad_a));  // a pad plays this side, whatever the mode
  handle_online_event(down(key_z));
  handle_online_event(focus_lost);  // lets go of what is held
  EXPECT_EQ(handle_online_event(down(key_escape)), InputAction::quit);
  EXPECT_EQ(online_taken, "+88 -88 +88 +90 -88 -90 ");
  set_online_keys(nullptr, nullptr);
  EXPECT_EQ(recorded().size(), 0u);
  EXPECT_EQ(w.key_down[key_x], 0);
}

TEST(desktop_record, every_key_is_written_at_once_so_the_runner_reads_it_back) {
  const std::string script = temp_path("desktop_record_all.txt");
  char error[256] = "";
  ASSERT_TRUE(record_open(script.c_str(), error, sizeof error)) << error;
  for (int key = 0; key < 256; ++key) record_key(static_cast<uint64_t>(key) * 3, key % 2 == 0, static_cast<uint8_t>(key));
  std::vector<ScriptEvent> events;
  ASSERT_TRUE(read_script(script.c_str(), events, error, sizeof error)) << error;
  EXPECT_TRUE(record_close());
  ASSERT_EQ(events.size(), 256u);
  for (int key = 0; key < 256; ++key) {
    EXPECT_EQ(events[static_cast<std::size_t>(key)].key, key);
    EXPECT_EQ(events[static_cast<std::size_t>(key)].frame, static_cast<uint64_t>(key) * 3);
  }
  EXPECT_NE(read_file(script).find("0 down 0x00\n"), std::string::npos);
  EXPECT_NE(read_file(script).find("96 down SPACE\n"), std::string::npos);
  const std::string unwritable = temp_path("no such directory") + "/script.txt";
  EXPECT_FALSE(record_open(unwritable.c_str(), error, sizeof error));
  EXPECT_EQ(std::string(error), "cannot write the script '" + unwritable + "': No such file or directory");
}

// A full disk: the failure is reported once, naming the file, and the close says so.
TEST(desktop_record, write_errors_are_reported) {
  char error[256] = "";
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(record_open("/dev/full", error, sizeof error)) << error;
  record_key(1, true, 'X');
  record_key(2, false, 'X');
  EXPECT_FALSE(record_close());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "grelmont: writing the script '/dev/full' failed: No space left on device\n");
}

TEST(desktop_outputs, paths_of_one_file_are_the_same) {
  const std::string existing = temp_path("desktop_outputs_existing.txt");
  std::ofstream(existing) << "x";
  EXPECT_TRUE(same_output_path(existing.c_str(), existing.c_str()));
  EXPECT_TRUE(same_output_path("new-file.txt", "./new-file.txt"));
  EXPECT_FALSE(same_output_path("new-file.txt", "other-file.txt"));
  EXPECT_FALSE(same_output_path(existing.c_str(), "new-file.txt"));
  EXPECT_FALSE(same_output_path("/dev/null", "/dev/null"));  // not a file that lines could interleave in
  std::remove(existing.c_str());
}

TEST(desktop_present, picture_is_scaled_by_a_whole_factor_and_centred) {
  struct Case {
    int32_t width, height, scale;
    PictureRect expected;
  };
  const Case cases[] = {
      {640, 480, 0, {0, 0, 640, 480}},         {1280, 1024, 0, {0, 32, 1280, 960}},
      {1920, 1080, 0, {320, 60, 1280, 960}},   {1500, 1000, 0, {110, 20, 1280, 960}},
      {3840, 2160, 0, {640, 120, 2560, 1920}},     {1920, 1080, 1, {640, 300, 640, 480}},
      {1920, 1080, 3, {320, 60, 1280, 960}},   {1279, 959, 0, {319, 239, 640, 480}},
      {600, 400, 0, {-20, -40, 640, 480}},
  };
  for (const Case& c : cases) {
    PictureRect r = picture_rect(c.width, c.height, c.scale);
    EXPECT_EQ(r.x, c.expected.x) << c.width << "x" << c.height << " scale " << c.scale;
    EXPECT_EQ(r.y, c.expected.y) << c.width << "x" << c.height << " scale " << c.scale;
    EXPECT_EQ(r.width, c.expected.width) << c.width << "x" << c.height << " scale " << c.scale;
    EXPECT_EQ(r.height, c.expected.height) << c.width << "x" << c.height << " scale " << c.scale;
  }
}

// The rows of a picture shown through KeptPicture, as the desktop program
// shows them in its texture: the changed rectangles converted into `shown`,
// whose rows are longer than the picture's.
constexpr int32_t shown_pitch = 648;
uint32_t shown[480][shown_pitch];

void show_changes(const KeptPicture& kept, const ColourLookup& colours) {
  for (PictureRect r = next_changed_rect(kept, 0); r.height > 0; r = next_changed_rect(kept, r.y + r.height))
    convert_kept_rect(kept, r, colours, &shown[r.y][r.x], shown_pitch * 4);
}

void check_converted_picture() {
  constexpr int32_t pitch = 648;  // rows with padding, as a surface may have
  std::vector<uint8_t> picture(static_cast<std::size_t>(pitch) * 480, 0);
  auto at = [&](int32_t x, int32_t y) -> uint8_t& { return picture[static_cast<std::size_t>(y * pitch + x)]; };
  for (int32_t y = 0; y < 480; ++y)
    for (int32_t x = 0; x < 640; ++x) at(x, y) = static_cast<uint8_t>(x + 3 * y);
  uint32_t lookup[256];
  // Every byte of the pixels differs between entries, the top one too.
  for (uint32_t i = 0; i < 256; ++i) lookup[i] = i * 0x9E3779B1u;
  static ColourLookup colours;
  prepare_colour_lookup(colours, lookup);
  static KeptPicture presented;
  presented.valid = false;
  for (auto& row : shown) std::fill_n(row, shown_pitch, 0xDEADBEEFu);

  auto update = [&](const KnownRow* known = nullptr) {
    const RowSpan rows = update_kept_picture(presented, picture.data(), pitch, known);
    show_changes(presented, colours);
    return rows;
  };
  auto expect_converted = [&](const char* when) {
    for (int32_t y = 0; y < 480; ++y) {
      for (int32_t x = 0; x < 640; ++x)
        ASSERT_EQ(shown[y][x], lookup[at(x, y)]) << when << " at " << x << "," << y;
      for (int32_t x = 640; x < shown_pitch; ++x) ASSERT_EQ(shown[y][x], 0xDEADBEEFu) << when << " past row " << y;
    }
  };
  RowSpan all = update();
  EXPECT_EQ(all.first, 0);
  EXPECT_EQ(all.end, 480);
  expect_converted("first picture");

  RowSpan none = update();
  EXPECT_EQ(none.first, none.end);
  EXPECT_EQ(next_changed_rect(presented, 0).height, 0);

  at(639, 100) = 0;
  at(5, 100) = 200;
  at(301, 240) = 0;
  at(309, 241) = 0;
  at(460, 242) = 0;
  RowSpan some = update();
  EXPECT_EQ(some.first, 100);
  EXPECT_EQ(some.end, 243);
  expect_converted("after changes");
  // The changed columns of each row, in whole groups of eight pixels, and
  // the rectangles converted: rows 240 and 241 together, row 242 on its own,
  // since with it the rectangle would convert mostly pixels that did not change.
  const struct {
    int32_t y;
    int16_t first;
    int16_t end;
  } columns[] = {{100, 0, 640}, {240, 296, 304}, {241, 304, 312}, {242, 456, 464}, {101, 0, 0}, {239, 0, 0}};
  for (const auto& c : columns) {
    EXPECT_EQ(presented.changed[c.y].first, c.first) << "row " << c.y;
    EXPECT_EQ(presented.changed[c.y].end, c.end) << "row " << c.y;
  }
  const PictureRect runs[] = {next_changed_rect(presented, 0), next_changed_rect(presented, 101),
                              next_changed_rect(presented, 242), next_changed_rect(presented, 243)};
  const PictureRect expected_runs[] = {{0, 100, 640, 1}, {296, 240, 16, 2}, {456, 242, 8, 1}, {0, 480, 0, 0}};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(runs[i].x, expected_runs[i].x) << "run " << i;
    EXPECT_EQ(runs[i].y, expected_runs[i].y) << "run " << i;
    EXPECT_EQ(runs[i].width, expected_runs[i].width) << "run " << i;
    EXPECT_EQ(runs[i].height, expected_runs[i].height) << "run " << i;
  }

  // A row known to be one colour is filled with it, then not read again
  // while it stays that colour.
  KnownRow known[480];
  std::fill_n(known, 480, KnownRow{-1, 0, 0});
  for (int32_t x = 0; x < 640; ++x) at(x, 300) = 9;
  known[300] = {9, 0, 0};
  RowSpan filled = update(known);
  EXPECT_EQ(filled.first, 300);
  EXPECT_EQ(filled.end, 301);
  expect_converted("a row of one colour");
  at(17, 300) = 4;  // behind the known row's back: not seen
  RowSpan kept = update(known);
  EXPECT_EQ(kept.first, kept.end);
  EXPECT_EQ(shown[300][17], lookup[9]);
  at(17, 300) = 9;

  // Row 300 brought up to date with what is known of it; the columns it presented.
  auto update_row_300 = [&](KnownRow row, int16_t first, int16_t end, const char* when) {
    known[300] = row;
    const RowSpan rows = update(known);
    EXPECT_EQ(rows.first, 300) << when;
    EXPECT_EQ(rows.end, 301) << when;
    EXPECT_EQ(presented.changed[300].first, first) << when;
    EXPECT_EQ(presented.changed[300].end, end) << when;
  };
  // Drawn on between columns 130 and 140: only those columns, widened to
  // blocks of 64, are read while the rest keeps the colour.
  at(135, 300) = 3;
  at(600, 300) = 4;  // behind the known row's back: not seen
  update_row_300({9, 130, 140}, 128, 136, "drawn on once");
  EXPECT_EQ(shown[300][135], lookup[3]);
  EXPECT_EQ(shown[300][600], lookup[9]);
  at(600, 300) = 9;
  // Then drawn on elsewhere: what was drawn before is read again too, and
  // found back in the colour.
  at(135, 300) = 9;
  at(20, 300) = 5;
  update_row_300({9, 16, 24}, 16, 136, "drawn on elsewhere");
  expect_converted("a row drawn on in two places");
  // The colour changed: the whole row is read.
  for (int32_t x = 0; x < 640; ++x) at(x, 300) = 6;
  at(20, 300) = 5;
  update_row_300({6, 16, 24}, 0, 640, "cleared to another colour");
  expect_converted("a row cleared to another colour");

  // A new lookup (a new palette) converts every row again.
  lookup[0] = 0x00FF00;
  prepare_colour_lookup(colours, lookup);
  presented.valid = false;
  RowSpan again = update();
  EXPECT_EQ(again.end - again.first, 480);
  expect_converted("after a new lookup");
  EXPECT_EQ(xrgb_of(0x12, 0x34, 0x56), 0x123456u);
}

// Whole rows are converted the wide way where the processor allows and
// through the pair table elsewhere: both give the same pixels.
TEST(desktop_present, only_changed_rows_are_looked_up_again) {
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(use_wide_conversion(wide) ? "wide conversion" : "pair table");
    check_converted_picture();
  }
  use_wide_conversion(true);
}

// In play, a picture converted with what the display knows of its rows is
// the picture a whole conversion gives, frame after frame, in every mode and
// both ways of converting.
TEST(desktop_present, what_the_display_knows_of_its_rows_gives_the_whole_picture_in_play) {
  char error[512] = "";
  ASSERT_TRUE(init_display(texts::all, texts::count, error, sizeof error)) << error;
  const std::string dir = fixture::temporary_directory("present");
  ASSERT_TRUE(fixture::write_game_assets(dir));
  ASSERT_TRUE(load_assets(dir.c_str(), error, sizeof error)) << error;
  uint32_t lookup[256];
  for (uint32_t i = 0; i < 256; ++i) lookup[i] = i * 0x9E3779B1u;
  static ColourLookup colours;
  prepare_colour_lookup(colours, lookup);
  static KeptPicture presented;
  static World world;
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(use_wide_conversion(wide) ? "wide conversion" : "pair table");
    for (const int32_t mode : {mode_normal, mode_invader, mode_versus}) {
      init_world(world);
      presented.valid = false;
      uint32_t played = 0;
      for (uint32_t f = 0; f < 900; ++f) {
        if (world.state == state_title) {
          for (const uint8_t key : {key_left, key_right, key_up}) key_event_up(world, key);
          key_event_down(world, world.mode < mode ? key_right : key_up);
        } else {
          const bool leftwards = f % 74 < 37;
          key_event_up(world, leftwards ? key_right : key_left);
          key_event_down(world, leftwards ? key_left : key_right);
          key_event_down(world, key_up);
          if (f % 20 == 3) key_event_down(world, key_x);
          if (f % 20 == 8) key_event_up(world, key_x);
        }
        played += world.state == state_play && world.mode == mode ? 1u : 0u;
        frame_step(world, 30u * f);
        flip_frame();
        KnownRow known[screen_height];
        for (int32_t y = 0; y < screen_height; ++y) known[y] = known_row(front_surface, y);
        const SoftSurface* picture = soft_surface_view(front_surface);
        update_kept_picture(presented, picture->pixels, picture->pitch, known);
        show_changes(presented, colours);
        if (f % 5 != 0) continue;
        for (int32_t y = 0; y < screen_height; ++y)
          for (int32_t x = 0; x < screen_width; ++x)
            ASSERT_EQ(shown[y][x], lookup[picture->pixels[y * picture->pitch + x]])
                << "mode " << mode << ", frame " << f << ", at " << x << "," << y;
      }
      EXPECT_GT(played, 300u) << "mode " << mode;
    }
  }
  use_wide_conversion(true);
  release_display();
  EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

TEST(desktop_pacing, waits_for_events_then_sleeps_the_last_stretch_then_ends_at_thirty_milliseconds) {
  struct Case {
    uint32_t now_ms, start_ms;
    uint64_t now_us, start_us;
    PacingStep::Kind kind;
    uint32_t event_wait_ms, sleep_us;
  };
  const Case cases[] = {
      {1000, 1000, 5000000, 5000000, PacingStep::wait_for_events, 28, 0},
      {1025, 1000, 5025400, 5000000, PacingStep::wait_for_events, 2, 0},
      {1027, 1000, 5027000, 5000000, PacingStep::wait_for_events, 1, 0},
      {1027, 1000, 5027001, 5000000, PacingStep::sleep, 0, 2999},
      {1028, 1000, 5028100, 5000000, PacingStep::sleep, 0, 1900},
      {1029, 1000, 5029999, 5000000, PacingStep::sleep, 0, 1},
      {1030, 1000, 5030000, 5000000, PacingStep::frame_over, 0, 0},
      {1045, 1000, 5045000, 5000000, PacingStep::frame_over, 0, 0},
      // The microsecond clock says over, the millisecond one not yet.
      {1029, 1000, 5030000, 5000000, PacingStep::sleep, 0, 100},
      // The millisecond clock wraps during the frame.
      {14, 0xFFFFFFF0u, 5030000, 5000000, PacingStep::frame_over, 0, 0},
      {4, 0xFFFFFFF0u, 5020000, 5000000, PacingStep::wait_for_events, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.now_ms << " ms, " << c.now_us - c.start_us << " us in");
    const PacingStep step = next_pacing_step(c.now_ms, c.start_ms, c.now_us, c.start_us);
    EXPECT_EQ(step.kind, c.kind);
    EXPECT_EQ(step.event_wait_ms, c.event_wait_ms);
    EXPECT_EQ(step.sleep_us, c.sleep_us);
  }
}

// Lines reach the file in whole lines: the first present writes, then the
// log waits half a second of the monotonic clock, or a flush, or the close.
TEST(desktop_frame_log, writes_whole_lines_at_least_twice_a_second) {
  frame_log_start(5, 50);  // before the log is open: not kept
  const std::string path = temp_path("desktop_frame_log.txt");
  char error[256] = "";
  ASSERT_TRUE(frame_log_open(path.c_str(), error, sizeof error)) << error;
  const std::string header = "# frame frame_start_ms start_us presented_us\n";
  EXPECT_EQ(read_file(path), header);
  frame_log_start(100, 1000);
  frame_log_presented(600000);
  const std::string first = header + "0 100 1000 600000\n";
  EXPECT_EQ(read_file(path), first);
  frame_log_start(130, 610000);
  frame_log_presented(620000);
  frame_log_presented(639999);  // a second present of one frame keeps the first
  frame_log_start(160, 640000);  // started, never presented: no line
  EXPECT_EQ(read_file(path), first);
  frame_log_flush();
  EXPECT_EQ(read_file(path), first + "1 130 610000 620000\n");
  frame_log_start(190, 1000000);
  frame_log_presented(1100000);
  EXPECT_EQ(read_file(path), first + "1 130 610000 620000\n3 190 1000000 1100000\n");
  EXPECT_TRUE(frame_log_close());
}

}  // namespace
