// Live matches on the server's side, on a clock of the test's own: what
// watchers may read of two players' streams, and the uploads refused; and
// the recent matches they become.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "server/hall/hall_live.h"
#include "server/hall/hall_store.h"

namespace {

constexpr WatchCode code{2, 123456789};
const uint8_t host_token[member_token_size] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t joiner_token[member_token_size] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
constexpr char host_hex[] = "0102030405060708090a0b0c0d0e0f10";
constexpr char joiner_hex[] = "100f0e0d0c0b0a090807060504030201";
constexpr uint64_t start_ms = 1000000;
constexpr uint64_t minute_ms = 60000;  // the uploads come a minute into the match: 2000 frames could be played

struct Table {
  LiveTable* t;
  // No read is held: the test's clock does not move while one waits.
  static LiveLimits unheld(LiveLimits limits) {
    limits.held = 0;
    return limits;
  }
  explicit Table(const LiveLimits& limits = {}) : t(live_make(unheld(limits))) {
    live_room_matched(*t, code.server_tag, code.room, host_token, joiner_token, start_ms);
  }
  ~Table() { live_free(t); }
  LiveAnswer upload(const char* token, uint64_t offset, uint64_t frames, const std::string& text, bool end = false,
                    uint64_t at = start_ms + minute_ms) {
    LiveAnswer a;
    live_upload(*t, {code, token, offset, frames, end, text.data(), text.size()}, at, a);
    return a;
  }
  LiveRead read(uint64_t from = 0, uint64_t watcher = 1, uint64_t at = start_ms + minute_ms) {
    LiveRead r;
    live_read(*t, code, from, 0, watcher, at, r);
    return r;
  }
};

TEST(LiveMatch, WatchersSeeWhatBothStreamsCover) {
  Table m;
  const std::string keys = "3 down RIGHT\n40 down Z\n40 up RIGHT\n";
  EXPECT_EQ(m.upload(host_hex, 0, 50, keys).status, 200);
  EXPECT_EQ(m.read().frames, 0u) << "one stream alone publishes nothing";
  EXPECT_EQ(m.upload(joiner_hex, 0, 30, "3 down RIGHT\n").status, 200);
  LiveRead r = m.read();
  EXPECT_EQ(r.frames, 30u);
  EXPECT_EQ(r.text, "3 down RIGHT\n");
  EXPECT_EQ(m.upload(joiner_hex, 13, 50, "40 down Z\n40 up RIGHT\n", true).status, 200);
  r = m.read();
  EXPECT_EQ(r.frames, 50u);
  EXPECT_EQ(r.text, keys);
  EXPECT_FALSE(r.disputed);
  // From an offset: the rest only.
  EXPECT_EQ(m.read(13).text, "40 down Z\n40 up RIGHT\n");
  EXPECT_EQ(m.read(5).status, 400) << "not a line's start";
}

// Where the two streams part, watchers get the frames before the first
// frame whose keys differ, and never more.
TEST(LiveMatch, DisagreeingStreamsPublishOnlyTheAgreedPrefix) {
  const struct {
    const char* host;
    const char* joiner;
    uint32_t published;
    const char* agreed;
  } cases[] = {
      {"10 down RIGHT\n60 down Z\n", "10 down RIGHT\n60 down X\n", 60, "10 down RIGHT\n"},
      {"10 down RIGHT\n70 down Z\n", "10 down RIGHT\n", 70, "10 down RIGHT\n"},  // a key left out
      {"10 down RIGHT\n", "10 down RIGHT\n20 down S\n", 20, "10 down RIGHT\n"},  // a key added
      {"5 down LEFT\n", "5 up LEFT\n", 5, ""},
  };
  for (const auto& c : cases) {
    Table m;
    ASSERT_EQ(m.upload(host_hex, 0, 100, c.host).status, 200);
    ASSERT_EQ(m.upload(joiner_hex, 0, 100, c.joiner).status, 200);
    LiveRead r = m.read();
    EXPECT_EQ(r.frames, c.published) << c.host << "/" << c.joiner;
    EXPECT_EQ(r.text, c.agreed);
    EXPECT_TRUE(r.disputed);
    // Agreeing keys after the parting do not move it.
    const std::string more = "150 down UP\n";
    m.upload(host_hex, std::strlen(c.host), 200, more);
    m.upload(joiner_hex, std::strlen(c.joiner), 200, more);
    EXPECT_EQ(m.read().frames, c.published);
  }
}

TEST(LiveMatch, BadUploadsAreRefusedAndChangeNothing) {
  LiveLimits small;
  small.match_frames = 1000;
  small.upload_bytes = 64;
  small.upload_frames = 500;
  const std::string big(65, 'x');
  const struct {
    const char* what;
    const char* token;
    uint64_t offset;
    uint64_t frames;
    std::string text;
    uint64_t at;
    int status;
  } cases[] = {
      {"a watcher, who has no token", nullptr, 0, 10, "1 down Z\n", start_ms + minute_ms, 403},
      {"a token that is not a player's", "00000000000000000000000000000000", 0, 10, "1 down Z\n", start_ms + minute_ms, 403},
      {"a token that is not hex", "0102030405060708090a0b0c0d0e0fzz", 0, 10, "1 down Z\n", start_ms + minute_ms, 403},
      {"too big", host_hex, 0, 10, big, start_ms + minute_ms, 413},
      {"too many frames at once", host_hex, 0, 501, "", start_ms + minute_ms, 422},
      {"too fast: frames a second after the start", host_hex, 0, 400, "", start_ms + 1000, 429},
      {"not where the stream is", host_hex, 9, 10, "1 down Z\n", start_ms + minute_ms, 409},
      {"not a whole line", host_hex, 0, 10, "1 down Z", start_ms + minute_ms, 400},
      {"not a key event", host_hex, 0, 10, "1 down NOSUCHKEY\n", start_ms + minute_ms, 400},
      {"a high score line", host_hex, 0, 10, "high_score 5\n", start_ms + minute_ms, 400},
      {"a key in a frame not covered", host_hex, 0, 10, "10 down Z\n", start_ms + minute_ms, 400},
      {"keys out of order", host_hex, 0, 10, "5 down Z\n2 down Z\n", start_ms + minute_ms, 400},
  };
  for (const auto& c : cases) {
    Table m(small);
    const LiveAnswer a = m.upload(c.token, c.offset, c.frames, c.text, false, c.at);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.reason;
    EXPECT_FALSE(a.reason.empty()) << c.what;
    // Nothing was taken: the stream still starts at 0.
    EXPECT_EQ(m.upload(host_hex, 0, 10, "1 down Z\n").status, 200) << c.what;
  }
  // Longer than a match may be, a little at a time.
  Table m(small);
  uint64_t frames = 0;
  int status = 200;
  for (int i = 0; i < 4 && status == 200; ++i) status = m.upload(host_hex, 0, frames += 400, "").status;
  EXPECT_EQ(status, 422);
  EXPECT_EQ(frames, 1200u);
  // After its end a stream takes nothing, and frames never go back.
  Table e;
  EXPECT_EQ(e.upload(host_hex, 0, 10, "", false).status, 200);
  EXPECT_EQ(e.upload(host_hex, 0, 5, "").status, 400);
  EXPECT_EQ(e.upload(host_hex, 0, 20, "", true).status, 200);
  EXPECT_EQ(e.upload(host_hex, 0, 30, "").status, 409);
}

TEST(LiveMatch, EndsIntoARecentMatchAndIsKeptForItsWatchers) {
  LiveLimits limits;
  Table m(limits);
  std::vector<LiveFinished> ended;
  const uint64_t at = start_ms + minute_ms;
  m.upload(host_hex, 0, 100, "7 down A\n", true, at);
  live_sweep(*m.t, at, ended);
  EXPECT_TRUE(ended.empty()) << "one player's end is not the match's";
  m.upload(joiner_hex, 0, 100, "7 down A\n", true, at);
  live_sweep(*m.t, at + 1, ended);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].frames, 100u);
  EXPECT_EQ(ended[0].recording, "7 down A\n");
  EXPECT_STREQ(ended[0].ending, "finished");
  EXPECT_EQ(m.read(0, 1, at + 2).state, LiveState::playing) << "ended only once stored, with its number";
  live_stored(*m.t, code, 42);
  LiveRead r = m.read(0, 1, at + 2);
  EXPECT_EQ(r.state, LiveState::ended);
  EXPECT_EQ(r.match_id, 42);
  ended.clear();
  live_sweep(*m.t, at + limits.keep_ms + 10, ended);
  EXPECT_EQ(m.read(0, 1, at + limits.keep_ms + 20).status, 404);

  // Players who go silent end their match too; a room never played in goes.
  Table quiet(limits);
  quiet.upload(host_hex, 0, 50, "", false, at);
  quiet.upload(joiner_hex, 0, 40, "", false, at);
  ended.clear();
  live_sweep(*quiet.t, at + limits.idle_ms + 1, ended);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].frames, 40u);
  EXPECT_STREQ(ended[0].ending, "stopped");
  Table idle(limits);
  ended.clear();
  live_sweep(*idle.t, start_ms + limits.start_ms + 1, ended);
  EXPECT_TRUE(ended.empty());
  EXPECT_EQ(idle.read().status, 404);
}

TEST(LiveMatch, WatchersAreBoundedPerMatchAndInAll) {
  LiveLimits limits;
  limits.watchers_per_match = 2;
  limits.watchers = 3;
  Table m(limits);
  EXPECT_EQ(m.read(0, 1).status, 200);
  EXPECT_EQ(m.read(0, 1).status, 200) << "the same watcher again";
  EXPECT_EQ(m.read(0, 2).status, 200);
  EXPECT_EQ(m.read(0, 3).status, 503);
  // Another match takes one more; then the server is full.
  live_room_matched(*m.t, 2, 99, host_token, joiner_token, start_ms);
  LiveRead r;
  live_read(*m.t, {2, 99}, 0, 0, 4, start_ms + minute_ms, r);
  EXPECT_EQ(r.status, 200);
  live_read(*m.t, {2, 99}, 0, 0, 5, start_ms + minute_ms, r);
  EXPECT_EQ(r.status, 503);
  // A watcher unheard of for a while no longer counts.
  EXPECT_EQ(m.read(0, 6, start_ms + minute_ms + limits.watcher_idle_ms + 1).status, 200);
  EXPECT_EQ(live_watchers(*m.t), 2u);
}

// A read with nothing new waits for the next news, but only while few wait:
// the others are answered at once, so that watchers never hold every
// connection thread the uploads and the hall of fame need.
TEST(LiveMatch, FewReadsAreHeldAndNewsWakesThem) {
  LiveLimits limits;
  limits.held = 1;
  limits.hold_ms = 20000;
  LiveTable* t = live_make(limits);
  live_room_matched(*t, code.server_tag, code.room, host_token, joiner_token, start_ms);
  const uint64_t at = start_ms + minute_ms;
  LiveRead held{};
  std::thread waiting([&] { live_read(*t, code, 0, 0, 1, at, held); });
  for (int i = 0; i < 2000 && live_held(*t) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(live_held(*t), 1u);
  LiveRead other;
  live_read(*t, code, 0, 0, 2, at, other);  // answered at once: the one hold is taken
  EXPECT_EQ(other.status, 200);
  EXPECT_EQ(live_held(*t), 1u) << "the first read still waits";
  // One stream alone is no news for watchers; both are.
  LiveAnswer a;
  const std::string keys = "4 down Z\n";
  live_upload(*t, {code, host_hex, 0, 10, false, keys.data(), keys.size()}, at, a);
  EXPECT_EQ(live_held(*t), 1u);
  live_upload(*t, {code, joiner_hex, 0, 10, false, keys.data(), keys.size()}, at, a);
  waiting.join();
  EXPECT_EQ(held.frames, 10u);
  EXPECT_EQ(held.text, keys);
  live_free(t);
}

}  // namespace

// Ended matches are kept as recent matches with their recordings, the most
// recent first, and no more than the kept number of them.
TEST(RecentMatches, NewestFirstAndBounded) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/grelmont-recent-XXXXXX";
  char* folder = pattern.data();
  ASSERT_NE(mkdtemp(folder), nullptr);
  // GRELMONT_TEST_DATABASE names another store (a PostgreSQL database) to try them on.
  const char* other = std::getenv("GRELMONT_TEST_DATABASE");
  const std::string url = other != nullptr ? std::string(other) : std::string("sqlite:") + folder + "/hall.sqlite";
  char error[512];
  HallStore* store = store_open(url.c_str(), 1, error, sizeof error);
  ASSERT_NE(store, nullptr) << error;
  const int64_t stored = recent_matches_kept + 3;
  for (int64_t i = 1; i <= stored; ++i) {
    StoreMatch m;
    m.watch_code = "2222-2222";
    m.frames = static_cast<uint32_t>(i);
    m.recording = std::to_string(i) + " down Z\n";
    m.started_at = i;
    m.ended_at = i;
    m.ending = "finished";
    int64_t id = 0;
    ASSERT_EQ(store_add_match(store, m, id, error, sizeof error), StoreOutcome::ok) << error;
  }
  std::vector<StoreMatch> rows;
  int64_t total = 0;
  ASSERT_EQ(store_matches(store, 0, 2, rows, total, error, sizeof error), StoreOutcome::ok);
  EXPECT_EQ(total, recent_matches_kept);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].frames, static_cast<uint32_t>(stored));
  EXPECT_EQ(rows[1].frames, static_cast<uint32_t>(stored - 1));
  StoreMatch one;
  ASSERT_EQ(store_match(store, rows[0].id, one, error, sizeof error), StoreOutcome::ok);
  EXPECT_EQ(one.recording, std::to_string(stored) + " down Z\n");
  EXPECT_EQ(store_match(store, 3, one, error, sizeof error), StoreOutcome::not_found) << "the oldest went";
  EXPECT_EQ(store_match(store, 4, one, error, sizeof error), StoreOutcome::ok);
  store_close(store);
  std::system((std::string("rm -rf '") + folder + "'").c_str());
}
