// The input-script format as both programs read it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/session_script.h"

namespace {

// Holds the script format to tables that pair a text with the events or the exact error it must
// give. The format is read in two ways: parse_script takes a whole text from memory, a
// ScriptReader hands out one event at a time from a file. The streaming test feeds the same text
// to both and compares them, so a change to one way has to be made to the other.
struct Parsed {
  bool ok;
  std::vector<ScriptEvent> events;
  std::string error;
};

// The text goes in under the name s.txt, so the expected errors begin with it. A run that writes
// no message yields an empty string.
Parsed parse(const std::string& text) {
  Parsed p{};
  char error[256] = "";
  p.ok = parse_script(text.data(), text.size(), "s.txt", p.events, error, sizeof error);
  p.error = error;
  return p;
}

// A single digit means the key of that character, a longer number means a code: 3 gives 0x33,
// while 03 gives 3 and 38 gives 38. Names ignore case, and codes end at 255 in either base.
TEST(session_script, reads_keys_by_name_code_and_digit) {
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

// Eight lines hold four events. Two of them share frame 12, so equal frame numbers are allowed,
// and the comment mark ends the key 0x20 without a blank before it.
TEST(session_script, accepts_comments_blank_lines_bom_and_cr_lf) {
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
  // Needs a frame field wider than 32 bits, whose largest value is 4294967295.
  EXPECT_EQ(p.events[3].frame, 99999999999u);
  EXPECT_EQ(p.events[3].key, 38);
}

TEST(session_script, refuses_bad_lines_naming_file_and_line) {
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
      {"0 down\rUP\n", "s.txt:1: carriage return inside the line (only a line end may have one)"},
      {"0 down UP\n1 up UP # a\rb\n", "s.txt:2: carriage return inside the line (only a line end may have one)"},
      {"0 down UP\r\r\n", "s.txt:1: carriage return inside the line (only a line end may have one)"},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.text);
    EXPECT_FALSE(p.ok) << c.text;
    EXPECT_EQ(p.error, c.error);
  }
}

// A line of exactly the limit, without its line end, is the longest taken.
std::string line_of(std::size_t length, const char* end) {
  std::string line = "7 down UP";
  // Blanks keep the line a valid event, so its length alone decides. A length under 9 would cut
  // into the event itself.
  line.resize(length, ' ');
  return line + end;
}

// One line of 4096 bytes is closed by CR LF, the next by the end of the text, and neither ending
// counts towards the limit. One byte more is refused.
TEST(session_script, lines_are_at_most_the_limit_without_their_end) {
  EXPECT_TRUE(parse(line_of(script_line_limit, "\r\n") + line_of(script_line_limit, "")).ok);
  const Parsed p = parse("0 down UP\n" + line_of(script_line_limit + 1, "\n"));
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.error, "s.txt:2: line longer than 4096 bytes");
}

// The reader takes the same lines as the parser, one at a time from the file.
TEST(session_script, reader_streams_the_file_line_by_line) {
  // A missing or relative TMPDIR falls back to P_tmpdir. The file name is fixed, so each case
  // overwrites the file of the one before.
  const char* own = std::getenv("TMPDIR");
  const std::string path = std::string(own != nullptr && own[0] == '/' ? own : P_tmpdir) + "/grelmont-script-reader-test.txt";
  const struct {
    std::string text;
    std::string error;  // empty: read to the end
  } cases[] = {
      {"\xEF\xBB\xBF" "0 down UP\r\n\n# c\n3 up up\n" + line_of(script_line_limit, "\r\n") + "9 down 0x20", ""},
      {"0 down UP\n1 up UP\n" + line_of(script_line_limit + 1, "\n") + "9 down UP\n",
       path + ":3: line longer than 4096 bytes"},
      {"0 down UP\n" + std::string(100000, 'x'), path + ":2: line longer than 4096 bytes"},
      {"4 down UP\n2 down UP\n", path + ":2: frame 2 comes after frame 4: frames must not decrease"},
  };
  for (const auto& c : cases) {
    // The temporary stream closes at the end of this statement, so the text is written out before
    // open_script reads it. Binary mode keeps the CR LF pairs as they are.
    std::ofstream(path, std::ios::binary) << c.text;
    const Parsed whole = parse(c.text);
    ScriptReader reader;
    char error[256] = "";
    ASSERT_TRUE(open_script(reader, path.c_str(), error, sizeof error)) << error;
    std::vector<ScriptEvent> events;
    ScriptEvent event{};
    ScriptRead read = ScriptRead::event;
    while ((read = next_script_event(reader, event, error, sizeof error)) == ScriptRead::event) events.push_back(event);
    close_script(reader);
    EXPECT_EQ(read == ScriptRead::end, c.error.empty()) << error;
    EXPECT_EQ(whole.ok, c.error.empty());
    if (!c.error.empty()) {
      EXPECT_EQ(std::string(error), c.error);
    }
    ASSERT_EQ(events.size(), whole.events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].frame, whole.events[i].frame);
      EXPECT_EQ(events[i].key, whole.events[i].key);
    }
  }
  std::remove(path.c_str());
}

// The device never delivers a line end, so a reader that collected the whole line before measuring
// it would not return.
TEST(session_script, endless_line_from_a_device_stops_at_the_limit) {
  ScriptReader reader;
  char error[256] = "";
  ASSERT_TRUE(open_script(reader, "/dev/zero", error, sizeof error));
  ScriptEvent event{};
  EXPECT_EQ(next_script_event(reader, event, error, sizeof error), ScriptRead::error);
  close_script(reader);
  EXPECT_EQ(std::string(error), "/dev/zero:1: line longer than 4096 bytes");
}

// The session's starting high score: one line before the events, written
// and read back by the format's own functions.
TEST(session_script, high_score_line_sets_the_start_and_comes_once_before_the_events) {
  char line[script_line_room];
  const std::string written(line, format_script_high_score(2147483647, line));
  EXPECT_EQ(written, "high_score 2147483647\n");
  const struct {
    std::string text;
    int32_t high_score;  // -1: refused
    const char* error;
  } cases[] = {
      {"# Grelmont session\n" + written + "0 down UP\n", 2147483647, ""},
      {"High_Score 0   # none yet\n1 up X\n", 0, ""},
      {"0 down UP\n", 0, ""},
      {"0 down UP\nhigh_score 5\n", -1, "s.txt:2: the high_score line must come once, before the events"},
      {"high_score 5\nhigh_score 6\n", -1, "s.txt:2: the high_score line must come once, before the events"},
      {"high_score\n", -1, "s.txt:1: expected high_score and a number from 0 to 2147483647"},
      {"high_score 2147483648\n", -1, "s.txt:1: expected high_score and a number from 0 to 2147483647"},
      {"high_score -1\n", -1, "s.txt:1: expected high_score and a number from 0 to 2147483647"},
      {"high_score 5 6\n", -1, "s.txt:1: expected high_score and a number from 0 to 2147483647"},
  };
  for (const auto& c : cases) {
    std::vector<ScriptEvent> events;
    // 77 is in no case, so the text without a high_score line shows that parse_script itself sets
    // the start to 0.
    ScriptStart start{77};
    char error[256] = "";
    const bool ok = parse_script(c.text.data(), c.text.size(), "s.txt", events, error, sizeof error, &start);
    EXPECT_EQ(ok, c.high_score >= 0) << c.text;
    EXPECT_STREQ(error, c.error) << c.text;
    if (ok) {
      EXPECT_EQ(start.high_score, c.high_score) << c.text;
    }
  }
}

TEST(session_script, missing_file_is_an_error) {
  std::vector<ScriptEvent> events;
  char error[256] = "";
  EXPECT_FALSE(read_script("/nonexistent/s.txt", events, error, sizeof error));
  // Checks a prefix: rfind from position 0 can match at the very start or not at all.
  EXPECT_EQ(std::string(error).rfind("/nonexistent/s.txt: cannot read the script", 0), 0u) << error;
}

}  // namespace
