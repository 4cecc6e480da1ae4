// Input scripts and command lines of grelmont-replay.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sdl/replay_options.h"
#include "platform/session_script.h"

namespace {

struct Parsed {
  bool ok;
  std::vector<ScriptEvent> events;
  std::string error;
};

Parsed parse(const std::string& text) {
  Parsed p{};
  char error[256] = "";
  p.ok = parse_script(text.data(), text.size(), "s.txt", p.events, error, sizeof error);
  p.error = error;
  return p;
}

TEST(ReplayScript, ReadsKeysByNameCodeAndDigit) {
  const struct {
    const char* word;
    int key;  // -1: refused
  } cases[] = {
      {"UP", 0x26},     {"up", 0x26},      {"Space", 0x20},  {"SHIFT", 0x10}, {"RETURN", 0x0D},
      {"enter", 0x0D},  {"LEFT", 0x25},    {"RIGHT", 0x27},  {"DOWN", 0x28},  {"ESCAPE", 0x1B},
      {"pause", 0x13},  {"a", 0x41},       {"Z", 0x5A},      {"3", 0x33},     {"0", 0x30},
      {"38", 38},       {"03", 3},         {"255", 255},     {"0x20", 0x20},  {"0X2f", 0x2F},
      {"0xFF", 255},    {"0x0026", 0x26},  {"256", -1},      {"0x100", -1},   {"0x", -1},
      {"0xG1", -1},     {"-1", -1},        {"ESC", -1},      {"UPP", -1},     {"3a", -1},
      {"", -1},         {"F1", -1},
  };
  for (const auto& c : cases) {
    uint8_t key = 0;
    const bool ok = parse_key(c.word, std::string(c.word).size(), key);
    EXPECT_EQ(ok, c.key >= 0) << "'" << c.word << "'";
    if (ok && c.key >= 0) {
      EXPECT_EQ(key, c.key) << "'" << c.word << "'";
    }
  }
}

TEST(ReplayScript, AcceptsCommentsBlankLinesBomAndCrLf) {
  const Parsed p = parse(
      "\xEF\xBB\xBF# frame event key\r\n"
      "0 down UP\r\n"
      "\r\n"
      "   \t \n"
      "12\tUp\tup   # released\n"
      "12 DOWN 0x20#no blank before the comment\n"
      "# only a comment\n"
      "99999999999 down 38");  // no line end at the end
  ASSERT_TRUE(p.ok) << p.error;
  ASSERT_EQ(p.events.size(), 4u);
  EXPECT_EQ(p.events[0].frame, 0u);
  EXPECT_TRUE(p.events[0].down);
  EXPECT_EQ(p.events[0].key, 0x26);
  EXPECT_EQ(p.events[1].frame, 12u);
  EXPECT_FALSE(p.events[1].down);
  EXPECT_EQ(p.events[2].key, 0x20);
  EXPECT_EQ(p.events[3].frame, 99999999999u);
  EXPECT_EQ(p.events[3].key, 38);
}

TEST(ReplayScript, RefusesBadLinesNamingFileAndLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"0 down UP\n0 down FOO\n", "s.txt:2: unknown key 'FOO'"},
      {"# c\n\n0 press UP\n", "s.txt:3: unknown event 'press' (down or up)"},
      {"0 down 256\n", "s.txt:1: unknown key '256'"},
      {"0 down\n", "s.txt:1: expected FRAME EVENT KEY, found 2 field(s)"},
      {"0 down UP UP\n", "s.txt:1: expected FRAME EVENT KEY, found more fields"},
      {"x down UP\n", "s.txt:1: bad frame number 'x'"},
      {"-1 down UP\n", "s.txt:1: bad frame number '-1'"},
      {"99999999999999999999 down UP\n", "s.txt:1: bad frame number '99999999999999999999'"},
      {"5 down UP\r\n6 up UP\r\n4 down UP\r\n",
       "s.txt:3: frame 4 comes after frame 6: frames must not decrease"},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.text);
    EXPECT_FALSE(p.ok) << c.text;
    EXPECT_EQ(p.error, c.error);
  }
}

TEST(ReplayScript, MissingFileIsAnError) {
  std::vector<ScriptEvent> events;
  char error[256] = "";
  EXPECT_FALSE(read_script("/nonexistent/s.txt", events, error, sizeof error));
  EXPECT_EQ(std::string(error).rfind("/nonexistent/s.txt: cannot read the script", 0), 0u) << error;
}

struct Command {
  OptionsResult result;
  ReplayOptions options;
  std::string error;
};

Command command(std::vector<std::string> words) {
  words.insert(words.begin(), "grelmont-replay");
  static std::vector<std::string> kept;  // argv points into the strings
  kept = words;
  std::vector<char*> argv;
  for (std::string& w : kept) argv.push_back(w.data());
  Command c{};
  char error[256] = "";
  c.result = parse_options(static_cast<int>(argv.size()), argv.data(), c.options, error, sizeof error);
  c.error = error;
  return c;
}

TEST(ReplayOptions, ReadsEveryOption) {
  Command c = command({"--frames", "100", "s.txt", "--trace", "t.jsonl", "--draw-log", "d.log",
                       "--png", "out", "--at", "50,3,7", "--assets", "a"});
  ASSERT_EQ(c.result, OptionsResult::run) << c.error;
  EXPECT_STREQ(c.options.script, "s.txt");
  EXPECT_EQ(c.options.frames, 100u);
  EXPECT_STREQ(c.options.trace, "t.jsonl");
  EXPECT_STREQ(c.options.draw_log, "d.log");
  EXPECT_STREQ(c.options.assets, "a");
  EXPECT_EQ(c.options.at, (std::vector<uint32_t>{3, 7, 50}));
  EXPECT_TRUE(picture_wanted(c.options, 7));
  EXPECT_FALSE(picture_wanted(c.options, 8));
}

TEST(ReplayOptions, ChoosesPictureFrames) {
  Command plain = command({"s", "--frames", "9", "--png", "p"});
  Command every = command({"s", "--frames", "9", "--png", "p", "--every", "4"});
  Command none = command({"s", "--frames", "9"});
  for (uint32_t f = 0; f < 9; ++f) {
    EXPECT_TRUE(picture_wanted(plain.options, f));
    EXPECT_EQ(picture_wanted(every.options, f), f % 4 == 0);
    EXPECT_FALSE(picture_wanted(none.options, f));
  }
  EXPECT_EQ(command({"--help"}).result, OptionsResult::help);
  EXPECT_EQ(command({"s", "--frames", "0"}).result, OptionsResult::run);
  EXPECT_EQ(command({"s", "--frames", "4294967295"}).options.frames, 4294967295u);
}

TEST(ReplayOptions, RefusesBadCommandLines) {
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
  };
  for (const auto& c : cases) {
    Command got = command(c.words);
    EXPECT_EQ(got.result, OptionsResult::error) << c.error;
    EXPECT_EQ(got.error, c.error);
  }
}

}  // namespace
