// Two whole online sessions in one process over the loopback transport, on a
// clock the test moves: a match through delay, jitter and loss ends with the
// straight game's World and the same script on both sides; then the cases of
// the protocol: a refused hello leaves the host waiting, a peer frozen far
// behind, a quit on the title, a checksum that disagrees, a lost goodbye.
// Then the protocol's bounds on what a changed peer may send.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/key_queue.h"
#include "common/net_loopback.h"
#include "common/net_session.h"
#include "common/versus_title.h"
#include "draw/draw.h"

namespace {

constexpr uint16_t port = 7733;

struct Event {
  uint32_t frame;
  KeyEvent key;
};

// A versus match: the title is passed to versus mode, then both sides press
// and release their keys at random.
std::vector<Event> versus_match(uint32_t frames, uint32_t seed) {
  std::vector<Event> events = {{5, {key_right, 1}}, {7, {key_right, 0}}, {9, {key_right, 1}},
                               {11, {key_right, 0}}, {13, {key_up, 1}},   {15, {key_up, 0}}};
  const uint8_t hero[] = {key_left, key_right, key_up, key_shift};
  const uint8_t invaders[] = {key_z, key_c, key_x, key_a, key_space};
  std::mt19937 random(seed);
  uint8_t held[256] = {};
  for (uint32_t f = 40; f < frames; ++f) {
    if (random() % 3 != 0) continue;
    const bool h = random() % 2 == 0;
    const uint8_t key = h ? hero[random() % sizeof hero] : invaders[random() % sizeof invaders];
    held[key] ^= 1;
    events.push_back({f, {key, held[key]}});
  }
  return events;
}

// The runner's game: every frame's events, then the step; `online`: the
// keys an online session's World takes of them.
uint64_t straight_game(const std::vector<Event>& events, uint32_t frames, bool online = false) {
  static World w;
  init_world(w);
  std::size_t next = 0;
  for (uint32_t f = 0; f < frames; ++f) {
    FrameInput inputs[2] = {};
    for (Side side : {Side::hero, Side::invaders}) {
      FrameInput& input = inputs[side_index(side)];
      for (std::size_t i = next; i < events.size() && events[i].frame == f; ++i)
        if (key_of_side(side, events[i].key.key)) add_key_event(input, events[i].key.key, events[i].key.down != 0);
    }
    FrameInput taken[2];
    if (online) versus_title_keys(w, inputs[0], inputs[1], taken);
    for (const FrameInput& input : online ? taken : inputs) apply_input(w, input);
    while (next < events.size() && events[next].frame == f) ++next;
    frame_step(w, frame_period_ms * f);
    flip_frame();
  }
  return world_checksum(w);
}

struct Player {
  std::unique_ptr<NetSession> session{new NetSession};
  const std::vector<Event>* script = nullptr;
  Side side = Side::hero;
  std::vector<std::string> recorded;
  uint64_t next = 0;
  bool frozen = false;
  bool begun = false;
};

void local_input(void* context, uint32_t frame, FrameInput& input) {
  const Player& p = *static_cast<Player*>(context);
  if (p.script == nullptr) return;
  for (const Event& e : *p.script)
    if (e.frame == frame && key_of_side(p.side, e.key.key)) add_key_event(input, e.key.key, e.key.down != 0);
}

void record(void* context, uint32_t frame, bool down, uint8_t key) {
  static_cast<Player*>(context)->recorded.push_back(std::to_string(frame) + (down ? " down " : " up ") +
                                                     std::to_string(key));
}

struct Match {
  LoopNetwork network;
  Player players[3];

  Match() { loop_start(network, 11); }

  void begin(int i, bool host, Side side, const std::vector<Event>* script, uint32_t frames,
             uint32_t input_delay = 2) {
    Player& p = players[i];
    p.script = script;
    p.side = side;
    SessionConfig c{};
    c.host = host;
    c.port = port;
    c.host_name = "loopback";
    c.side = side;
    c.input_delay = input_delay;
    c.frames = frames;
    c.frame_ms = 30;
    c.host_wait_ms = host ? 60000 : 0;
    c.pictures = 42;
    SessionHooks h{};
    h.context = &p;
    h.local_input = local_input;
    h.record = record;
    session_begin(*p.session, c, loop_transport(network, i), h, network.now_ms);
    p.next = network.now_ms;
    p.begun = true;
  }

  void step(int i) {
    Player& p = players[i];
    if (!p.begun || p.frozen || session_done(*p.session)) return;
    Transport t = loop_transport(network, i);
    NetEvent e;
    while (t.service(t.context, e, 0)) session_event(*p.session, e, network.now_ms);
    if (network.now_ms >= p.next) p.next = session_tick(*p.session, network.now_ms);
  }

  // Moves the clock a millisecond at a time until `done` or `limit_ms` more.
  template <typename Done>
  bool run_until(Done done, uint64_t limit_ms) {
    const uint64_t end = network.now_ms + limit_ms;
    while (network.now_ms < end) {
      for (int i = 0; i < 3; ++i) step(i);
      if (done()) return true;
      ++network.now_ms;
    }
    return false;
  }

  bool both_done(uint64_t limit_ms) {
    return run_until([&] { return session_done(*players[0].session) && session_done(*players[1].session); },
                     limit_ms);
  }
};

NetSession& host(Match& m) { return *m.players[0].session; }
NetSession& joiner(Match& m) { return *m.players[1].session; }

TEST(loopback_session, a_match_through_delay_jitter_and_loss_ends_with_the_straight_game) {
  const uint32_t frames = 900;
  const std::vector<Event> events = versus_match(frames, 3);
  const uint64_t straight = straight_game(events, frames);
  const struct {
    LoopLink link;
    const char* what;
  } links[] = {{{0, 0, 0, 0, 0}, "no delay"},
               {{40, 20, 10, 0, 0}, "40 ms, 20 ms jitter, 10 % lost"},
               {{150, 0, 0, 0, 0}, "150 ms"},
               {{20, 0, 0, 8000, 11000}, "a 3 s outage"}};
  for (const auto& l : links) {
    SCOPED_TRACE(l.what);
    Match m;
    loop_link_both(m.network, 0, 1, l.link);
    m.begin(0, true, Side::hero, &events, frames);
    m.begin(1, false, Side::invaders, &events, frames);
    ASSERT_TRUE(m.both_done(120000));
    for (int i = 0; i < 2; ++i) {
      const NetSession& s = *m.players[i].session;
      EXPECT_EQ(s.end, SessionEnd::finished) << s.message;
      EXPECT_EQ(s.rollback.frame, frames);
      EXPECT_EQ(world_checksum(s.rollback.world), straight);
    }
    EXPECT_EQ(m.players[0].recorded, m.players[1].recorded);
    EXPECT_EQ(host(m).rollback.world.mode, 2);  // versus
  }
}

TEST(loopback_session, a_refused_hello_leaves_the_host_waiting_for_the_next_player) {
  const uint32_t frames = 300;
  const std::vector<Event> events = versus_match(frames, 5);
  Match m;
  m.begin(0, true, Side::hero, &events, frames);
  m.begin(2, false, Side::hero, nullptr, frames);  // wants the host's side
  ASSERT_TRUE(m.run_until([&] { return session_done(*m.players[2].session); }, 10000));
  EXPECT_EQ(m.players[2].session->end, SessionEnd::failed);
  EXPECT_NE(std::strstr(m.players[2].session->message, "plays the hero side too"), nullptr);
  EXPECT_EQ(host(m).phase, SessionPhase::connecting);
  EXPECT_EQ(host(m).refused_joiners, 1u);
  m.begin(1, false, Side::invaders, &events, frames);
  ASSERT_TRUE(m.both_done(60000));
  EXPECT_EQ(host(m).end, SessionEnd::finished) << host(m).message;
  EXPECT_EQ(world_checksum(host(m).rollback.world), straight_game(events, frames));
}

// A connection that says no hello keeps no player waiting: the host hears the
// next one's hello at once, and drops the silent one later.
TEST(loopback_session, a_silent_connection_keeps_no_player_out) {
  const uint32_t frames = 200;
  const std::vector<Event> events = versus_match(frames, 6);
  Match m;
  m.begin(0, true, Side::hero, &events, frames);
  Transport silent = loop_transport(m.network, 2);
  int peer = -1;
  char error[64];
  ASSERT_TRUE(silent.join(silent.context, "loopback", port, peer, error, sizeof error));
  m.run_until([] { return false; }, 50);
  m.begin(1, false, Side::invaders, &events, frames);
  ASSERT_TRUE(m.run_until([&] { return host(m).phase == SessionPhase::playing; }, 200));
  ASSERT_TRUE(m.both_done(60000));
  EXPECT_EQ(host(m).end, SessionEnd::finished) << host(m).message;
  EXPECT_EQ(joiner(m).end, SessionEnd::finished) << joiner(m).message;
}

// The joiner stops for two seconds: the host runs on to the rollback limit
// and waits, and time sync brings the two together again.
TEST(loopback_session, a_peer_far_behind_stalls_the_other_and_both_end_with_the_straight_game) {
  const uint32_t frames = 600;
  const std::vector<Event> events = versus_match(frames, 9);
  Match m;
  loop_link_both(m.network, 0, 1, {10, 0, 0, 0, 0});
  m.begin(0, true, Side::hero, &events, frames);
  m.begin(1, false, Side::invaders, &events, frames);
  ASSERT_TRUE(m.run_until([&] { return joiner(m).phase == SessionPhase::playing && joiner(m).rollback.frame >= 200; }, 60000));
  m.players[1].frozen = true;
  m.run_until([] { return false; }, 2000);
  EXPECT_EQ(host(m).rollback.frame, rollback_next_input(host(m).rollback, Side::invaders) + rollback_limit);
  EXPECT_TRUE(host(m).stalled);
  m.players[1].frozen = false;
  ASSERT_TRUE(m.both_done(60000));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(m.players[i].session->end, SessionEnd::finished) << m.players[i].session->message;
    EXPECT_EQ(world_checksum(m.players[i].session->rollback.world), straight_game(events, frames));
  }
  EXPECT_GE(host(m).stalls, 1u);
}

// The script a session recorded, as events.
std::vector<Event> recorded_events(const std::vector<std::string>& lines) {
  std::vector<Event> events;
  for (const std::string& line : lines) {
    unsigned frame = 0, key = 0;
    char kind[8] = "";
    if (std::sscanf(line.c_str(), "%u %7s %u", &frame, kind, &key) == 3)
      events.push_back({frame, {static_cast<uint8_t>(key), static_cast<uint8_t>(std::strcmp(kind, "down") == 0)}});
  }
  return events;
}

// The host quits on the title while the joiner's keys have come for frames
// it has not played: the script records the keys the World takes in those
// frames too, from the World they reach (the joiner's start, then its Z that
// steers once the match has begun), the same on both sides, and it replays
// as the online game went.
TEST(loopback_session, a_quit_on_the_title_records_the_keys_taken_in_the_frames_not_yet_played) {
  std::vector<Event> joiner_keys;
  Match m;
  loop_link_both(m.network, 0, 1, {10, 0, 0, 0, 0});
  m.begin(0, true, Side::hero, nullptr, 0, 8);
  m.begin(1, false, Side::invaders, &joiner_keys, 0, 2);
  ASSERT_TRUE(m.run_until([&] { return host(m).phase == SessionPhase::playing && host(m).rollback.frame >= 20; }, 60000));
  m.players[0].frozen = true;
  const uint32_t at = host(m).rollback.frame;
  ASSERT_LT(rollback_next_input(joiner(m).rollback, Side::invaders), at + 4);
  joiner_keys = {{at + 4, {key_x, 1}}, {at + 5, {key_z, 1}}};
  m.run_until([] { return false; }, 500);
  m.players[0].frozen = false;
  session_quit(host(m));
  ASSERT_TRUE(m.both_done(10000));
  EXPECT_EQ(host(m).rollback.frame, at);  // no frame was played after the quit
  EXPECT_EQ(m.players[0].recorded, m.players[1].recorded);
  const std::vector<Event> recorded = recorded_events(m.players[0].recorded);
  const uint32_t end = recorded.back().frame;  // the Escape, after the last frame recorded
  ASSERT_GE(end, at + 6);
  const std::string steer = std::to_string(at + 5) + " down " + std::to_string(key_z);
  EXPECT_NE(std::find(m.players[0].recorded.begin(), m.players[0].recorded.end(), steer), m.players[0].recorded.end());
  EXPECT_EQ(straight_game(recorded, end), straight_game(joiner_keys, end, true));
}

// Changes the joiner's checksum of frame 60.
bool wrong_checksum(void*, int from, int, uint8_t* data, std::size_t& size) {
  Message m;
  if (from == 1 && parse_message(data, size, m) && m.type == MessageType::checksum && m.checksum.frame == 60)
    data[size - 1] ^= 1;
  return true;
}

TEST(loopback_session, a_checksum_that_disagrees_ends_both_sides_naming_the_frame) {
  const uint32_t frames = 600;
  const std::vector<Event> events = versus_match(frames, 4);
  Match m;
  m.network.tamper = wrong_checksum;
  m.begin(0, true, Side::hero, &events, frames);
  m.begin(1, false, Side::invaders, &events, frames);
  ASSERT_TRUE(m.both_done(60000));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(m.players[i].session->end, SessionEnd::desync);
    EXPECT_EQ(m.players[i].session->desync_frame, 60u);
    EXPECT_NE(std::strstr(m.players[i].session->message, "after frame 59"), nullptr);
  }
}

// A windowed player quits while the path is cut for good: it waits for the
// answer to its bye no longer than the bye wait, and the other side, which
// hears nothing more, ends at the silence limit.
TEST(loopback_session, a_lost_goodbye_ends_both_sides_within_their_limits) {
  const std::vector<Event> events = versus_match(3000, 8);
  Match m;
  loop_link_both(m.network, 0, 1, {10, 0, 0, 0, 0});
  m.begin(0, true, Side::hero, &events, 0);
  m.begin(1, false, Side::invaders, &events, 0);
  ASSERT_TRUE(m.run_until([&] { return host(m).phase == SessionPhase::playing && host(m).rollback.frame >= 100; }, 60000));
  const uint64_t quit_at = m.network.now_ms;
  loop_link_both(m.network, 0, 1, {10, 0, 0, quit_at, loop_forever});
  session_quit(host(m));
  ASSERT_TRUE(m.run_until([&] { return session_done(host(m)); }, 10000));
  EXPECT_EQ(host(m).end, SessionEnd::local_quit);
  EXPECT_LE(m.network.now_ms - quit_at, uint64_t{session_bye_wait_ms + session_close_wait_ms + 50});
  ASSERT_TRUE(m.run_until([&] { return session_done(joiner(m)); }, 10000));
  EXPECT_EQ(joiner(m).end, SessionEnd::peer_silent);
  EXPECT_LE(m.network.now_ms - quit_at, uint64_t{session_silence_limit_ms + session_close_wait_ms + 100});
  ASSERT_FALSE(m.players[0].recorded.empty());
  EXPECT_NE(m.players[0].recorded.back().find(" down " + std::to_string(key_escape)), std::string::npos);
}

// ---- The window's keys on their way to the frames ----

std::string frame_keys(KeyQueue& q, uint32_t frame, bool keep_taps) {
  FrameInput input{};
  key_queue_take(q, frame, keep_taps, input);
  std::string text;
  for (int i = 0; i < input.count; ++i)
    text += (input.events[i].down != 0 ? "+" : "-") + std::to_string(input.events[i].key) + " ";
  return text;
}

// A key tapped between two frames is pressed in one frame and released in
// the next, as in local play; a script's keys go as they are.
TEST(key_queue, a_tap_lasts_a_frame_and_a_full_frame_leaves_the_rest_for_the_next) {
  KeyQueue q;
  key_queue_clear(q);
  key_queue_push(q, key_x, true);
  key_queue_push(q, key_x, false);
  EXPECT_EQ(frame_keys(q, 10, true), "+88 ");
  EXPECT_EQ(frame_keys(q, 11, true), "-88 ");
  key_queue_push(q, key_x, true);
  EXPECT_EQ(frame_keys(q, 12, true), "+88 ");
  key_queue_push(q, key_x, false);
  EXPECT_EQ(frame_keys(q, 13, true), "-88 ");  // held over a frame: released at once

  key_queue_clear(q);
  key_queue_push(q, key_x, true);
  key_queue_push(q, key_x, false);
  EXPECT_EQ(frame_keys(q, 10, false), "+88 -88 ");

  key_queue_clear(q);
  for (int i = 0; i < 20; ++i) key_queue_push(q, key_z, i % 2 == 0);
  FrameInput first{};
  key_queue_take(q, 5, false, first);
  EXPECT_EQ(first.count, max_frame_events);
  EXPECT_EQ(frame_keys(q, 6, false), "+90 -90 +90 -90 ");
}

// ---- The protocol's bounds ----

struct Bounds : ::testing::Test {
  std::unique_ptr<Rollback> r{new Rollback};
  NetPeer p{};
  Outgoing out{};

  void SetUp() override {
    rollback_start(*r, Side::hero, 2);
    peer_start(p, Side::hero, 1);
    for (int f = 0; f < 40; ++f) rollback_add_local(*r, FrameInput{});
  }

  PeerTaken take(const uint8_t* data, std::size_t size) {
    Message m;
    EXPECT_TRUE(parse_message(data, size, m));
    return peer_take(p, *r, m, out);
  }

  PeerTaken input(uint32_t frame, int32_t advantage, uint32_t ack) {
    InputMessage in{};
    in.frame = frame;
    in.advantage = advantage;
    in.ack = ack;
    in.run.first = rollback_next_input(*r, Side::invaders);
    in.run.count = 1;
    uint8_t bytes[max_message_size];
    return take(bytes, write_input(bytes, in));
  }
};

TEST_F(Bounds, an_acknowledgement_past_this_sides_inputs_does_not_stop_them) {
  input(0, 0, 0xFFFFFFFFu);
  peer_input(p, *r, out);
  Message m;
  ASSERT_TRUE(parse_message(out.data, out.size, m));
  EXPECT_GT(m.input.run.count, 0u);
  input(0, 0, 10);
  input(0, 0, 5);
  EXPECT_EQ(p.peer_ack, 10u);  // never lowered
}

TEST_F(Bounds, the_time_sync_slows_only_for_an_advance_this_side_measures) {
  for (int f = 0; f < 8; ++f) rollback_advance(*r);  // frame 8, the other side's inputs up to 1
  const struct {
    uint32_t frame;
    int32_t advantage;
    uint32_t most_ms;
  } cases[] = {
      {0, INT32_MIN, 15},  // a peer claiming to be far behind: no more than a real lag of it
      {8, INT32_MIN, 0},   // level with this side: no slowing whatever it claims
      {100000, -50, 0},    // a frame past what its inputs allow is brought back: this side is behind
      {8, 0, 0},
  };
  for (const auto& c : cases) {
    p.heard_frame = false;
    input(c.frame, c.advantage, 0);
    EXPECT_LE(time_sync_extra_ms(p, *r, 30), c.most_ms) << c.frame << " " << c.advantage;
  }
  // Far behind by its inputs too: a real lag, which slows this side.
  p.heard_frame = false;
  input(0, -8, 0);
  EXPECT_GT(time_sync_extra_ms(p, *r, 30), 0u);
}

TEST_F(Bounds, checksums_of_frames_never_checked_are_refused_not_a_desync) {
  const uint32_t frames[] = {0, 31, 30 * checksum_room};
  for (uint32_t frame : frames) {
    uint8_t bytes[max_message_size];
    const PeerTaken t = take(bytes, write_checksum(bytes, {frame, 12345}));
    EXPECT_EQ(t.note, PeerNote::refused) << frame;
  }
  uint8_t bytes[max_message_size];
  EXPECT_EQ(take(bytes, write_checksum(bytes, {30, 12345})).note, PeerNote::none);
}

}  // namespace
