// The replay of submitted recordings against the headless runner's state
// trace, the refusals of bad recordings and the player-name rules.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "common/run_submission.h"
#include "server/hall/hall_verify.h"
#include "tests/hall/hall_client.h"

namespace {

// Returns what the command prints, or an empty text if it cannot be started. Its exit status is
// not looked at, so a command that fails shows only by its missing output. pclose waits for the
// command to end, so the files it writes are complete on return.
std::string run_command(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[1 << 16];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}


// The finished games of the runner's trace: a play frame that ends in the
// stage-over screen with no carry-over, in normal or invader mode.
struct TraceGame {
  int32_t mode;
  // The high score on the trace line just before the game's last one; the field after it is the
  // one on the last line itself.
  int64_t high_score_before;
  int64_t high_score_after;
  int32_t stage;
  uint32_t end_frame;
};

// A whole-number field of a trace line, found by its quoted name: a JSON
// parser per line is too slow for 180,000 lines in the sanitizer build.
int64_t field(const std::string& line, const char* name) {
  // The quotes and the colon belong to the key, so "mode" cannot match inside a longer name. A
  // missing field gives -1, which none of the comparisons in trace_games takes for a state or a
  // mode.
  const std::string key = std::string("\"") + name + "\":";
  const std::size_t at = line.find(key);
  return at == std::string::npos ? -1 : std::strtoll(line.c_str() + at + key.size(), nullptr, 10);
}

// Follows the changes of state from line to line. States 0, 1, 2, 3 with carry_over 1 and then 2,
// 3 with carry_over 0 give one game, ended on stage 2. A game in mode 2 is left out.
std::vector<TraceGame> trace_games(const std::string& trace) {
  std::vector<TraceGame> games;
  std::istringstream lines(trace);
  std::string line;
  // No state is -1, so the first line can neither start nor end a game.
  int64_t state = -1;
  int64_t high = 0;
  int32_t stage = 0;
  while (std::getline(lines, line)) {
    const int64_t now = field(line, "state");
    if (state == 0 && now == 1) stage = 1;
    if (state == 2 && now == 3) {
      if (field(line, "carry_over") == 1) ++stage;
      else if (field(line, "mode") != 2)
        games.push_back({static_cast<int32_t>(field(line, "mode")), high, field(line, "high_score"), stage,
                         static_cast<uint32_t>(field(line, "frame"))});
    }
    // Both are updated after the checks above, which need the values of the line before.
    state = now;
    high = field(line, "high_score");
  }
  return games;
}

// Each of the six recordings goes two ways, through the runner's trace and through hall_verify,
// and the games found must agree one by one and in order.
TEST(HallVerify, GamesAndScoresAreTheRunnersForEveryMode) {
  TempDir dir;
  std::size_t games = 0;
  for (const char* mode : {"normal", "invader", "mixed"}) {
    for (int seed : {3, 8}) {
      const std::string script = dir.path + "/s.txt";
      // The start's high score is kept out of the entries, whatever it is.
      run_command("echo 'high_score 999999' > " + script + " && " RANDOM_SCRIPT " " + std::to_string(seed) +
                  " 30000 " + mode + " | grep -v '^#' >> " + script);
      const std::string trace = dir.path + "/t.jsonl";
      // The trace covers the same 30000 frames that hall_verify is given below, so both see the
      // same games end.
      run_command(GRELMONT_REPLAY " " + script + " --frames 30000 --trace " + trace + " --assets " GRELMONT_ASSET_DIR);
      std::ifstream in(trace);
      std::stringstream text;
      text << in.rdbuf();
      const std::vector<TraceGame> expected = trace_games(text.str());

      std::ifstream s(script);
      std::stringstream recording;
      recording << s.rdbuf();
      HallReplay replay;
      char error[512] = "";
      const std::string r = recording.str();
      const HallRefusal refusal = hall_verify(r.data(), r.size(), 30000, replay, error, sizeof error);
      SCOPED_TRACE(std::string(mode) + " seed " + std::to_string(seed));
      // A script need not end a game, and then the refusal is the right answer. The sum after the
      // loops makes sure that this branch is not all that ran.
      if (expected.empty()) {
        EXPECT_EQ(refusal, HallRefusal::no_finished_game) << error;
        continue;
      }
      ASSERT_EQ(refusal, HallRefusal::none) << error;
      EXPECT_EQ(replay.start_high_score, 999999);
      ASSERT_EQ(replay.entries.size(), expected.size());
      // The high score pins a game's score only when it is beaten: 1200 points against 999999
      // leave 999999, which shows no more than that the score was not higher.
      for (std::size_t i = 0; i < expected.size(); ++i) {
        const HallEntry& e = replay.entries[i];
        EXPECT_EQ(e.mode, expected[i].mode);
        EXPECT_EQ(e.end_frame, expected[i].end_frame);
        EXPECT_EQ(e.stage, expected[i].stage);
        // The trace shows the score a game ends with only through the high score it takes.
        EXPECT_EQ(std::max<int64_t>(expected[i].high_score_before, e.score), expected[i].high_score_after);
        EXPECT_GE(e.score, 0);
      }
      games += expected.size();
    }
  }
  EXPECT_GT(games, 3u);  // the scripts do end games
}

// A game in normal mode the hero loses by standing still: Up starts it.
std::string idle_game() { return "high_score 50\n0 down UP\n2 up UP\n"; }

// Begins with a recording that is accepted, so that the refusals below come from what each case
// changes.
TEST(HallVerify, BadRecordingsAreRefusedWithTheirReason) {
  HallReplay replay;
  char error[512];
  // The two calls make two strings of the same content, and both live until hall_verify returns,
  // so the pointer of one and the size of the other fit together.
  ASSERT_EQ(hall_verify(idle_game().data(), idle_game().size(), 20000, replay, error, sizeof error),
            HallRefusal::none)
      << error;
  ASSERT_EQ(replay.entries.size(), 1u);
  EXPECT_EQ(replay.entries[0].mode, 0);

  std::string crowded = "0 down UP\n";
  // The <= adds one event more than a frame may hold, all in frame 5: 65 for the limit of 64 that
  // the message names.
  for (std::size_t i = 0; i <= run_frame_event_limit; ++i) crowded += "5 down LEFT\n";
  std::string big(run_recording_limit + 1, '#');
  const struct {
    const char* what;
    std::string text;
    // The number of frames claimed. Frames count from 0, so a claim of 2 ends at frame 1 and
    // leaves idle_game's event at frame 2 outside.
    uint32_t frames;
    HallRefusal refusal;
    // A piece of the message, looked for anywhere in it; "recording:2" is the number of the
    // offending line.
    const char* reason;
  } cases[] = {
      {"a bad line", "0 down UP\n1 sideways UP\n", 100, HallRefusal::format, "recording:2"},
      {"frames going back", "5 down UP\n1 up UP\n", 100, HallRefusal::format, "recording:2"},
      {"two high_score lines", "high_score 1\nhigh_score 2\n", 100, HallRefusal::format, "high_score"},
      {"events after the last frame", idle_game(), 2, HallRefusal::format, "after its last frame"},
      {"too many events in a frame", crowded, 100, HallRefusal::too_many_events, "more than 64 key events"},
      {"one frame past 3 hours", idle_game(), run_frame_limit + 1, HallRefusal::too_long, "3 hours"},
      {"an event past 3 hours", "360000 down UP\n", 0, HallRefusal::too_long, "3 hours"},
      {"a byte past 4 MB", big, 100, HallRefusal::too_large, "4194304"},
      {"no game ended", "0 down UP\n", 100, HallRefusal::no_finished_game, "ends no game"},
      {"quit before the game ends", "0 down UP\n2 up UP\n40 down ESCAPE\n", 20000, HallRefusal::no_finished_game,
       "ends no game"},
      {"only versus matches", "0 down RIGHT\n10 up RIGHT\n20 down RIGHT\n30 up RIGHT\n40 down UP\n45 up UP\n", 20000,
       HallRefusal::no_finished_game, "ends no game"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared so that the message of the case before cannot pass for this one's.
    error[0] = '\0';
    EXPECT_EQ(hall_verify(c.text.data(), c.text.size(), c.frames, replay, error, sizeof error), c.refusal);
    EXPECT_NE(std::string(error).find(c.reason), std::string::npos) << error;
  }
}

// The two alphabet cases mark the limit: 24 letters pass and 25 do not. Among the bytes written as
// escapes, some encode characters that are refused and others are broken UTF-8, such as a sequence
// cut short.
TEST(HallNames, PrintableUnicodeOnly) {
  const struct {
    const char* name;
    bool ok;
  } cases[] = {
      {"Ada", true},
      {"ゲーマー太郎", true},
      {"O'Brien <b>&amp;</b>", true},  // shown escaped, stored as it is
      {"Robert'); DROP TABLE runs;--", false},  // 28 characters: too long
      {"x'); DROP TABLE runs;--", true},
      {"", false},
      {" lead", false},
      {"trail ", false},
      {"tab\there", false},
      {"bell\x07", false},
      {"del\x7f", false},
      {"c1\xc2\x85", false},
      {"rlo\xe2\x80\xae", false},
      {"isolate\xe2\x81\xa6", false},
      {"zero\xe2\x80\x8bwidth", false},
      {"bom\xef\xbb\xbf", false},
      {"overlong\xc0\xaf", false},
      {"surrogate\xed\xa0\x80", false},
      {"cut\xe3\x81", false},
      {"stray\x80", false},
      {"past\xf4\x90\x80\x80", false},
      {"private\xee\x80\x80", false},
      {"abcdefghijklmnopqrstuvwx", true},
      {"abcdefghijklmnopqrstuvwxy", false},
  };
  for (const auto& c : cases) {
    char error[160] = "";
    EXPECT_EQ(check_player_name(c.name, std::strlen(c.name), error, sizeof error), c.ok) << c.name << ": " << error;
    if (!c.ok) {
      EXPECT_NE(error[0], 0);
    }
  }
  char error[160];
  // The length is given by hand, 3 + 1 + 4 = 8, as strlen would stop at the zero byte and hand
  // over only "nul".
  EXPECT_FALSE(check_player_name("nul\0byte", 8, error, sizeof error));
}

}  // namespace
