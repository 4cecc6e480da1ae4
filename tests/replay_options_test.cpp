// The command line of grelmont-replay.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/replay_options.h"

namespace {

// Checks what parse_options makes of a command line: the result, the options and the exact error
// text. The tests hand a list of words to command(), which puts the program's name in front,
// builds an argv and gathers the outcome in a Command. The strings behind that argv are shared by
// the calls, so a test compares the text options of one Command before it makes the next. The last
// test holds the refused lines in a table, one fault to a row.
struct Command {
  OptionsResult result;
  ReplayOptions options;
  std::string error;
};

Command command(std::vector<std::string> words) {
  words.insert(words.begin(), "grelmont-replay");
  // Static, so that a pointer into argv outlives this call; the next call replaces the strings,
  // and pointers from an earlier Command must not be read after it.
  static std::vector<std::string> kept;  // argv points into the strings
  kept = words;
  std::vector<char*> argv;
  // No null pointer follows the last word, unlike the argv of main, so the end is known from argc
  // alone; a line that stops at "--frames" depends on this.
  for (std::string& w : kept) argv.push_back(w.data());
  Command c{};
  char error[256] = "";
  c.result = parse_options(static_cast<int>(argv.size()), argv.data(), c.options, error, sizeof error);
  c.error = error;
  return c;
}

// --name=VALUE is read as --name VALUE is, the value taken whole.
TEST(replay_options, values_after_an_equals_sign_are_read_alike) {
  // Only the first equals sign splits a word: "--trace=t=1.jsonl" gives "t=1.jsonl". Nothing after
  // the sign is an empty value, not a missing one.
  Command c = command({"s.txt", "--frames=3", "--trace=t=1.jsonl", "--sync-test=2", "--assets="});
  ASSERT_EQ(c.result, OptionsResult::run) << c.error;
  EXPECT_EQ(c.options.frames, 3u);
  EXPECT_STREQ(c.options.trace, "t=1.jsonl");
  EXPECT_EQ(c.options.sync_test, 2u);
  EXPECT_STREQ(c.options.assets, "");
  EXPECT_EQ(command({"s.txt", "--frames=x"}).error, "--frames needs a whole number from 0 to 4294967295, not 'x'");
}

TEST(replay_options, reads_every_option) {
  Command c = command({"--frames", "100", "s.txt", "--trace", "t.jsonl", "--draw-log", "d.log",
                       "--png", "out", "--at", "50,3,7", "--assets", "a"});
  ASSERT_EQ(c.result, OptionsResult::run) << c.error;
  EXPECT_STREQ(c.options.script, "s.txt");
  EXPECT_EQ(c.options.frames, 100u);
  EXPECT_STREQ(c.options.trace, "t.jsonl");
  EXPECT_STREQ(c.options.draw_log, "d.log");
  EXPECT_STREQ(c.options.assets, "a");
  // The list comes back in ascending order, though it was given as 50,3,7.
  EXPECT_EQ(c.options.at, (std::vector<uint32_t>{3, 7, 50}));
  EXPECT_TRUE(picture_wanted(c.options, 7));
  EXPECT_FALSE(picture_wanted(c.options, 8));
}

TEST(replay_options, chooses_picture_frames) {
  Command plain = command({"s", "--frames", "9", "--png", "p"});
  Command every = command({"s", "--frames", "9", "--png", "p", "--every", "4"});
  Command none = command({"s", "--frames", "9"});
  for (uint32_t f = 0; f < 9; ++f) {
    EXPECT_TRUE(picture_wanted(plain.options, f));
    // With --every 4, frames 0, 4 and 8 of the nine are wanted.
    EXPECT_EQ(picture_wanted(every.options, f), f % 4 == 0);
    EXPECT_FALSE(picture_wanted(none.options, f));
  }
  EXPECT_EQ(command({"--help"}).result, OptionsResult::help);
  EXPECT_EQ(command({"s", "--frames", "0"}).result, OptionsResult::run);
  // The largest uint32_t is still accepted; one more is refused in the table below.
  EXPECT_EQ(command({"s", "--frames", "4294967295"}).options.frames, 4294967295u);
  EXPECT_EQ(command({"s", "--frames", "5", "--sync-test", "8", "--trace", "t"}).options.sync_test, 8u);
  EXPECT_FALSE(command({"s", "--frames", "5", "--sync-test", "8"}).options.sync_every_frame);
  EXPECT_TRUE(command({"s", "--frames", "5", "--sync-every-frame", "--sync-test", "8"}).options.sync_every_frame);
}

TEST(replay_options, refuses_bad_command_lines) {
  const struct {
    std::vector<std::string> words;
    const char* error;
  } cases[] = {
      {{"--frames", "5"}, "no SCRIPT given"},
      {{"s"}, "--frames N is required"},
      {{"s", "--frames"}, "--frames needs a value"},
      {{"s", "--frames", "-3"}, "--frames needs a whole number from 0 to 4294967295, not '-3'"},
      {{"s", "--frames", "4294967296"}, "--frames needs a whole number from 0 to 4294967295, not '4294967296'"},
      {{"s", "--frames", "5", "--every", "2"}, "--every and --at need --png"},
      {{"s", "--frames", "5", "--png", "p", "--every", "0"}, "--every needs a whole number of 1 or more, not '0'"},
      {{"s", "--frames", "5", "--png", "p", "--every", "2", "--at", "1"}, "--every and --at exclude each other"},
      {{"s", "--frames", "5", "--png", "p", "--at", "1,,2"}, "--at needs frame numbers separated by commas, not '1,,2'"},
      {{"s", "--frames", "5", "--fps", "3"}, "unknown option '--fps'"},
      {{"s", "t", "--frames", "5"}, "unexpected argument 't' (one SCRIPT only)"},
      {{"s", "--frames", "5", "--sync-test", "9"}, "--sync-test needs a whole number from 1 to 8, not '9'"},
      {{"s", "--frames", "5", "--sync-test", "0"}, "--sync-test needs a whole number from 1 to 8, not '0'"},
      {{"s", "--frames", "5", "--sync-every-frame"}, "--sync-every-frame needs --sync-test"},
  };
  for (const auto& c : cases) {
    // The row's words are copied, so adding the program's name leaves the table as it was.
    Command got = command(c.words);
    EXPECT_EQ(got.result, OptionsResult::error) << c.error;
    EXPECT_EQ(got.error, c.error);
  }
}

}  // namespace
