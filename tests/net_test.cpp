// Rollback, the rollback self-check and the session messages, without a
// display or a network: two rollbacks exchange packets through a simulated
// channel that delays, reorders and drops them.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "game/world.h"
#include "common/net_protocol.h"
#include "common/rollback.h"
#include "common/rollback_check.h"
#include "common/versus_title.h"

namespace {

constexpr uint8_t hero_keys[] = {key_left, key_right, key_up, key_down, key_shift, key_return, key_3};
constexpr uint8_t invader_keys[] = {key_z, key_c, key_x, key_a, key_space, key_d, key_s, key_1, key_2};

// A versus match: the title's cursor moved to versus mode and started, then
// random presses and releases of both sides' keys (Down among them, so that
// stages go on).
std::vector<std::vector<KeyEvent>> versus_match(uint32_t frames, uint32_t seed) {
  std::vector<std::vector<KeyEvent>> events(frames);
  const KeyEvent start[] = {{key_right, 1}, {key_right, 0}, {key_c, 1}, {key_c, 0}, {key_x, 1}, {key_x, 0}};
  for (int i = 0; i < 6; ++i) events[2 + static_cast<uint32_t>(i)].push_back(start[i]);
  std::mt19937 random(seed);
  bool held[256] = {};
  for (uint32_t f = 10; f < frames; ++f) {
    for (uint8_t key : hero_keys) {
      if (random() % 100 < 6) {
        held[key] = !held[key];
        events[f].push_back({key, static_cast<uint8_t>(held[key])});
      }
    }
    for (uint8_t key : invader_keys) {
      if (random() % 100 < 6 || (held[key] && random() % 100 < 3)) {  // auto-repeats too
        held[key] = held[key] ? random() % 2 == 0 : true;
        events[f].push_back({key, static_cast<uint8_t>(held[key])});
      }
    }
  }
  return events;
}

FrameInput side_input(const std::vector<KeyEvent>& events, Side side) {
  FrameInput input{};
  for (const KeyEvent& e : events)
    if (key_of_side(side, e.key)) {
      EXPECT_TRUE(add_key_event(input, e.key, e.down != 0));
    }
  return input;
}

World straight;

const World& straight_run(const std::vector<std::vector<KeyEvent>>& events) {
  init_world(straight);
  for (uint32_t f = 0; f < events.size(); ++f) {
    for (const KeyEvent& e : events[f]) {
      if (e.down != 0) key_event_down(straight, e.key);
      else key_event_up(straight, e.key);
    }
    frame_step(straight, frame_period_ms * f);
  }
  return straight;
}

struct Packet {
  uint32_t due;
  std::vector<uint8_t> bytes;
};

struct Peer {
  Rollback r;
  uint32_t peer_ack;
  uint32_t remote_frame;
  std::deque<Packet> inbox;
};

Peer peers[2];

struct Channel {
  uint32_t latency;  // ticks
  uint32_t jitter;   // ticks added at random
  uint32_t drop_percent;
  uint32_t cut_from = 0, cut_until = 0;  // ticks in which every packet of side 0 is lost
};

// Both sides play the match over the channel, one tick a frame; returns
// false when they never finish.
bool play_over(const std::vector<std::vector<KeyEvent>>& events, const Channel& channel,
               uint32_t input_delay, uint64_t& stalls, InputRule rule = nullptr) {
  const uint32_t frames = static_cast<uint32_t>(events.size());
  std::mt19937 random(7);
  for (int i = 0; i < 2; ++i) {
    rollback_start(peers[i].r, i == 0 ? Side::hero : Side::invaders, input_delay);
    peers[i].r.input_rule = rule;
    peers[i].peer_ack = 0;
    peers[i].inbox.clear();
  }
  stalls = 0;
  for (uint32_t tick = 0; tick < frames * 4; ++tick) {
    bool done = true;
    for (int i = 0; i < 2; ++i) {
      Peer& p = peers[i];
      Rollback& r = p.r;
      const Side local = r.local_side;
      // Packets due now, in the order they arrive.
      for (auto it = p.inbox.begin(); it != p.inbox.end();) {
        if (it->due > tick) {
          ++it;
          continue;
        }
        Message m;
        EXPECT_TRUE(parse_message(it->bytes.data(), it->bytes.size(), m));
        take_input_run(r, m.input.run);
        if (m.input.ack > p.peer_ack) p.peer_ack = m.input.ack;
        it = p.inbox.erase(it);
      }
      if (r.frame < frames) {
        while (rollback_next_input(r, local) <= r.frame + input_delay) {
          const uint32_t f = rollback_next_input(r, local);
          rollback_add_local(r, f < frames ? side_input(events[f], local) : FrameInput{});
        }
        if (rollback_can_advance(r)) rollback_advance(r);
        else {
          rollback_settle(r);
          ++stalls;
        }
      } else {
        rollback_settle(r);
      }
      done = done && r.confirmed >= frames;
      InputMessage m{};
      m.frame = r.frame;
      m.ack = rollback_next_input(r, other_side(local));
      fill_input_run(r, local, p.peer_ack, m.run);
      uint8_t bytes[max_message_size];
      const std::size_t size = write_input(bytes, m);
      if (random() % 100 < channel.drop_percent) continue;
      const uint32_t jitter = channel.jitter != 0 ? static_cast<uint32_t>(random() % (channel.jitter + 1)) : 0;
      const uint32_t due = tick + channel.latency + jitter;
      if (i == 0 && tick >= channel.cut_from && tick < channel.cut_until) continue;
      peers[1 - i].inbox.push_back({due, std::vector<uint8_t>(bytes, bytes + size)});
    }
    if (done) return true;
  }
  return false;
}

TEST(rollback, two_sides_over_a_delayed_lossy_channel_end_with_the_straight_game) {
  const auto events = versus_match(3000, 1);
  const World& expected = straight_run(events);
  ASSERT_EQ(expected.mode, mode_versus);  // the match was played, stages ended and went on
  ASSERT_GT(expected.score, 0);
  ASSERT_GT(expected.enemy_score, 0);
  struct Case {
    Channel channel;
    uint32_t input_delay;
  } cases[] = {
      {{0, 0, 0}, 0},   // no latency: nothing to predict wrong but the same tick
      {{2, 2, 5}, 1},   // 60 ms +- 30 ms, 5 % lost
      {{5, 0, 0}, 1},   // 150 ms
      {{6, 3, 10}, 0},  // worse than anything promised
  };
  for (const Case& c : cases) {
    uint64_t stalls = 0;
    ASSERT_TRUE(play_over(events, c.channel, c.input_delay, stalls)) << c.channel.latency;
    for (Peer& p : peers) {
      EXPECT_EQ(p.r.frame, 3000u);
      EXPECT_EQ(world_checksum(p.r.world), world_checksum(expected))
          << "latency " << c.channel.latency << " side " << side_name(p.r.local_side);
      EXPECT_LE(p.r.stats.longest_rollback, rollback_limit);
      if (c.channel.latency > c.input_delay) {
        EXPECT_GT(p.r.stats.rollbacks, 0u);
      }
    }
  }
}

// One way lost for 40 frames while the other way works: the side whose packets
// are lost runs on to its stall, and once they arrive again the other side
// gets every input it missed, whatever the input delay.
TEST(rollback, a_one_way_outage_is_survived_at_every_input_delay) {
  const auto events = versus_match(1000, 2);
  for (uint32_t delay = 0; delay <= max_input_delay; ++delay) {
    uint64_t stalls = 0;
    EXPECT_TRUE(play_over(events, {1, 0, 0, 500, 540}, delay, stalls))
        << "input delay " << delay << ": the hero's inputs from frame " << peers[1].r.known[0]
        << " never reach the invaders' side; the hero has them up to " << peers[0].r.known[0];
    EXPECT_EQ(world_checksum(peers[0].r.world), world_checksum(peers[1].r.world)) << delay;
  }
}

TEST(rollback, a_side_waits_rather_than_run_more_than_the_limit_ahead) {
  Rollback& r = peers[0].r;
  rollback_start(r, Side::hero, 0);
  for (uint32_t f = 0; f < 20; ++f) {
    rollback_add_local(r, FrameInput{});
    if (!rollback_can_advance(r)) break;
    rollback_advance(r);
  }
  EXPECT_EQ(r.frame, rollback_limit);
  EXPECT_EQ(r.confirmed, 0u);
  EXPECT_TRUE(rollback_add_remote(r, 0, FrameInput{}));
  EXPECT_TRUE(rollback_can_advance(r));
  // Out of order: refused until the gap is filled; a repeat is harmless.
  EXPECT_FALSE(rollback_add_remote(r, 2, FrameInput{}));
  EXPECT_TRUE(rollback_add_remote(r, 0, FrameInput{}));
  EXPECT_EQ(rollback_next_input(r, Side::invaders), 1u);
}

struct HookLog {
  std::vector<std::pair<uint32_t, FrameRole>> calls;
};

void log_hook(const FrameEvents&, const World&, uint32_t frame, FrameRole role, void* context) {
  static_cast<HookLog*>(context)->calls.push_back({frame, role});
}

// Frame 3's real invader input reaches the game only after frame 6 ran with
// the prediction: frames 0 to 6 are given once as newest; of the frames
// simulated again only those whose outcome changed come back as confirmed.
TEST(rollback, each_frame_is_given_once_and_again_only_when_a_rollback_changed_it) {
  Rollback& r = peers[0].r;
  HookLog log;
  rollback_start(r, Side::hero, 0);
  r.hook = log_hook;
  r.hook_context = &log;
  for (uint32_t f = 0; f < 7; ++f) {
    rollback_add_local(r, FrameInput{});
    rollback_advance(r);
  }
  for (uint32_t f = 0; f < 3; ++f) rollback_add_remote(r, f, FrameInput{});
  FrameInput s_press{};
  add_key_event(s_press, key_s, true);  // sets latch_s: every later frame differs
  rollback_add_remote(r, 3, s_press);
  for (uint32_t f = 4; f < 7; ++f) rollback_add_remote(r, f, FrameInput{});
  rollback_settle(r);
  std::vector<std::pair<uint32_t, FrameRole>> expected;
  for (uint32_t f = 0; f < 7; ++f) expected.push_back({f, FrameRole::newest});
  for (uint32_t f = 3; f < 7; ++f) expected.push_back({f, FrameRole::confirmed});
  EXPECT_EQ(log.calls, expected);
  EXPECT_EQ(r.stats.rollbacks, 1u);
  EXPECT_EQ(r.stats.longest_rollback, 4u);
  EXPECT_EQ(r.world.latch_s, 1);
}

// ---- The online title: versus mode only ----

// The straight game with the keys that the online title lets the World take.
const World& straight_online_run(const std::vector<std::vector<KeyEvent>>& events) {
  init_world(straight);
  for (uint32_t f = 0; f < events.size(); ++f) {
    FrameInput taken[2];
    versus_title_keys(straight, side_input(events[f], Side::hero), side_input(events[f], Side::invaders), taken);
    apply_input(straight, taken[0]);
    apply_input(straight, taken[1]);
    frame_step(straight, frame_period_ms * f);
  }
  return straight;
}

// Both sides mash keys on the title: the mode keys, the start keys and others,
// pressed and released at random.
std::vector<std::vector<KeyEvent>> title_mash(uint32_t frames, uint32_t seed) {
  std::vector<std::vector<KeyEvent>> events(frames);
  std::mt19937 random(seed);
  const uint8_t keys[] = {key_left, key_right, key_up, key_down, key_z, key_c, key_x, key_a};
  for (uint32_t f = 0; f < frames; ++f)
    for (uint8_t key : keys)
      if (random() % 100 < 20) events[f].push_back({key, static_cast<uint8_t>(random() % 3 != 0)});
  return events;
}

TEST(versus_title, the_title_starts_versus_mode_whatever_either_side_presses) {
  struct Case {
    const char* what;
    std::vector<std::vector<KeyEvent>> events;
    int32_t state;  // after the frames
  };
  const std::vector<Case> cases = {
      {"nothing pressed: the cursor goes to versus and waits", std::vector<std::vector<KeyEvent>>(8), state_title},
      {"the hero's Up before the cursor is there is not taken",
       {{}, {{key_up, 1}}, {}, {}, {}, {}}, state_title},
      {"Up held from the reset is not taken", {{{key_up, 1}}, {}, {}, {}, {}, {}}, state_title},
      {"the invaders' Z and X together on versus: X starts versus",
       {{}, {}, {}, {}, {{key_z, 1}, {key_x, 1}}, {}, {}}, state_play},
      {"the hero's Left with Up on versus: Up starts versus",
       {{}, {}, {}, {{key_left, 1}, {key_up, 1}}, {}, {}}, state_play},
      {"a local script's walk to versus (Right, Right, Up) starts as it would",
       {{}, {{key_right, 1}}, {{key_right, 1}}, {{key_up, 1}}, {}, {}}, state_play},
  };
  for (const Case& c : cases) {
    const World& w = straight_online_run(c.events);
    EXPECT_EQ(w.mode, mode_versus) << c.what;
    EXPECT_EQ(w.state, c.state) << c.what;
  }
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    const World& w = straight_online_run(title_mash(40, seed));
    ASSERT_EQ(w.mode, mode_versus) << "seed " << seed;
  }
}

TEST(versus_title, keys_outside_the_title_are_taken_as_pressed) {
  World w;
  init_world(w);
  FrameInput hero{}, invaders{};
  for (uint8_t key : {key_left, key_right, key_up}) add_key_event(hero, key, true);
  for (uint8_t key : {key_z, key_c, key_x}) add_key_event(invaders, key, true);
  for (int32_t state : {state_stage_setup, state_play, state_stage_over, state_match_over}) {
    w.state = state;
    FrameInput taken[2];
    versus_title_keys(w, hero, invaders, taken);
    EXPECT_TRUE(same_input(taken[0], hero) && same_input(taken[1], invaders)) << "state " << state;
  }
}

// Both peers choose the title's keys from their own rollback's World, the
// other side's keys predicted and corrected: over a lossy channel, at every
// input delay, they end with the straight game of the keys so chosen.
TEST(versus_title, both_sides_choose_the_same_keys_through_rollbacks) {
  for (uint32_t delay : {0u, 1u, 3u}) {
    std::vector<std::vector<KeyEvent>> events = title_mash(60, 40 + delay);
    const std::vector<std::vector<KeyEvent>> play = versus_match(600, 9);
    events.insert(events.end(), play.begin() + 10, play.end());
    uint64_t stalls = 0;
    ASSERT_TRUE(play_over(events, {3, 4, 20}, delay, stalls, versus_title_keys));
    const World& expected = straight_online_run(events);
    EXPECT_EQ(expected.mode, mode_versus);
    EXPECT_NE(expected.state, state_title);
    for (const Peer& p : peers) {
      EXPECT_EQ(p.r.frame, events.size());
      EXPECT_EQ(world_checksum(p.r.world), world_checksum(expected))
          << "delay " << delay << ", side " << side_name(p.r.local_side);
    }
  }
}

TEST(rollback_check, finds_a_straight_game_that_went_its_own_way) {
  const auto events = versus_match(1200, 2);
  static RollbackCheck check;
  char error[256];
  for (uint32_t depth : {1u, 8u}) {
    init_world(straight);
    rollback_check_start(check, depth);
    bool same = true;
    for (uint32_t f = 0; f < events.size() && same; ++f) {
      if (f == 700) ++straight.score;  // what a platform handing the core a wrong value would do
      same = rollback_check_frame(check, straight, events[f].data(), events[f].size(), error, sizeof error);
      for (const KeyEvent& e : events[f]) {
        if (e.down != 0) key_event_down(straight, e.key);
        else key_event_up(straight, e.key);
      }
      frame_step(straight, frame_period_ms * f);
    }
    ASSERT_FALSE(same);
    EXPECT_NE(std::strstr(error, "after frame 699"), nullptr) << error;
  }
  // Untouched, it agrees to the end.
  init_world(straight);
  rollback_check_start(check, 8);
  for (uint32_t f = 0; f < events.size(); ++f) {
    ASSERT_TRUE(rollback_check_frame(check, straight, events[f].data(), events[f].size(), error, sizeof error))
        << error;
    for (const KeyEvent& e : events[f]) {
      if (e.down != 0) key_event_down(straight, e.key);
      else key_event_up(straight, e.key);
    }
    frame_step(straight, frame_period_ms * f);
  }
  EXPECT_TRUE(rollback_check_finish(check, straight, error, sizeof error)) << error;
}

// Faults of a core that a check must find, each planted in the step that
// both the straight game and the check use.
int32_t hero_x_kept_outside = 0;
uint32_t platform_clock_ms = 0;

// The hero's position of the frame before kept outside the World: a restored
// World does not bring it back.
bool step_keeping_state_outside(World& w, uint32_t clock_ms, FramePicture picture) {
  if (w.hero_x != hero_x_kept_outside) ++w.score;
  hero_x_kept_outside = w.hero_x;
  return step_frame(w, clock_ms, picture);
}

// A step that reads the platform's clock instead of the frame's.
bool step_reading_the_platform_clock(World& w, uint32_t, FramePicture picture) {
  return step_frame(w, platform_clock_ms, picture);
}

// Plays the match straight with `step`, feeding the check as the runner does;
// the check's message, empty when it found no difference to the end.
std::string check_match(const std::vector<std::vector<KeyEvent>>& events, uint32_t depth, CheckSchedule schedule,
                        FrameStep step) {
  static RollbackCheck check;
  char error[256] = "";
  init_world(straight);
  hero_x_kept_outside = 0;
  rollback_check_start(check, depth, schedule);
  check.step = step;
  for (uint32_t f = 0; f < events.size(); ++f) {
    platform_clock_ms = frame_period_ms * f;
    if (!rollback_check_frame(check, straight, events[f].data(), events[f].size(), error, sizeof error))
      return error;
    for (const KeyEvent& e : events[f]) {
      if (e.down != 0) key_event_down(straight, e.key);
      else key_event_up(straight, e.key);
    }
    step(straight, frame_period_ms * f, FramePicture::none);
  }
  return rollback_check_finish(check, straight, error, sizeof error) ? "" : error;
}

TEST(rollback_check, finds_state_kept_outside_the_world_and_a_step_reading_outside_it_in_either_schedule) {
  const auto events = versus_match(600, 5);
  const struct {
    FrameStep step;
    const char* fault;  // nullptr: none
  } steps[] = {{step_frame, nullptr},
               {step_keeping_state_outside, "state kept outside the World"},
               {step_reading_the_platform_clock, "the platform's clock read"}};
  const struct {
    uint32_t depth;
    CheckSchedule schedule;
  } checks[] = {{1, CheckSchedule::in_turns}, {3, CheckSchedule::in_turns}, {8, CheckSchedule::in_turns},
                {8, CheckSchedule::every_frame}};
  for (const auto& s : steps) {
    for (const auto& c : checks) {
      const std::string found = check_match(events, c.depth, c.schedule, s.step);
      const std::string what = std::string(s.fault != nullptr ? s.fault : "no fault") + ", depth " +
                               std::to_string(c.depth) +
                               (c.schedule == CheckSchedule::every_frame ? ", every frame" : ", in turns");
      if (s.fault == nullptr) EXPECT_EQ(found, "") << what;
      else EXPECT_NE(found.find("differs from the straight run"), std::string::npos) << what << ": " << found;
    }
  }
}

TEST(sides, every_game_key_belongs_to_exactly_one_side_and_the_quit_keys_to_none) {
  for (uint8_t key : hero_keys) EXPECT_TRUE(key_of_side(Side::hero, key) && !key_of_side(Side::invaders, key));
  for (uint8_t key : invader_keys)
    EXPECT_TRUE(key_of_side(Side::invaders, key) && !key_of_side(Side::hero, key));
  for (uint8_t key : {uint8_t{key_escape}, uint8_t{key_pause}, uint8_t{'B'}, uint8_t{0}})
    EXPECT_FALSE(key_of_side(Side::hero, key) || key_of_side(Side::invaders, key));
}

// A run from the invaders' player: their keys pass; a hero key or a key of
// no side anywhere in it (the last event of a later frame) refuses it whole.
TEST(sides, a_run_holds_only_the_senders_keys) {
  InputRun run{};
  run.first = 7;
  run.count = 3;
  add_key_event(run.frames[0], key_z, true);
  add_key_event(run.frames[2], key_x, true);
  add_key_event(run.frames[2], key_z, false);
  EXPECT_TRUE(run_keys_of_side(run, Side::invaders));
  EXPECT_FALSE(run_keys_of_side(run, Side::hero));
  for (uint8_t stray : {uint8_t{key_up}, uint8_t{key_escape}, uint8_t{0}}) {
    InputRun bad = run;
    add_key_event(bad.frames[2], stray, true);
    EXPECT_FALSE(run_keys_of_side(bad, Side::invaders)) << int{stray};
  }
  EXPECT_TRUE(run_keys_of_side(InputRun{}, Side::hero));
}

std::vector<uint8_t> bytes_of(const uint8_t* data, std::size_t size) { return {data, data + size}; }

// One of every message, the input run holding a full frame.
std::vector<std::vector<uint8_t>> sample_messages() {
  uint8_t b[max_message_size];
  std::vector<std::vector<uint8_t>> all;
  all.push_back(bytes_of(b, write_hello(b, MessageType::hello, {1, 0x1122334455667788ull, Side::invaders})));
  all.push_back(bytes_of(b, write_hello(b, MessageType::welcome, {1, 42, Side::hero})));
  all.push_back(bytes_of(b, write_refusal(b, {RefusalReason::pictures, 7, 99})));
  InputMessage in{};
  in.frame = 1000;
  in.advantage = -3;
  in.ack = 990;
  in.run.first = 995;
  in.run.count = max_packet_frames;
  for (int e = 0; e < max_frame_events; ++e) add_key_event(in.run.frames[2], static_cast<uint8_t>(0x41 + e), e % 2 == 0);
  all.push_back(bytes_of(b, write_input(b, in)));
  all.push_back(bytes_of(b, write_checksum(b, {60, 0xFEDCBA9876543210ull})));
  ByeMessage bye{};
  bye.reason = ByeReason::quit;
  bye.frame = 77;
  bye.ack = 70;
  bye.run.first = 70;
  bye.run.count = 1;
  all.push_back(bytes_of(b, write_bye(b, bye)));
  return all;
}

TEST(protocol, messages_read_back_as_written) {
  const auto all = sample_messages();
  Message m;
  ASSERT_TRUE(parse_message(all[0].data(), all[0].size(), m));
  EXPECT_EQ(m.type, MessageType::hello);
  EXPECT_EQ(m.hello.pictures, 0x1122334455667788ull);
  EXPECT_EQ(m.hello.side, Side::invaders);
  ASSERT_TRUE(parse_message(all[2].data(), all[2].size(), m));
  EXPECT_EQ(m.refusal.reason, RefusalReason::pictures);
  EXPECT_EQ(m.refusal.version, 7);
  ASSERT_TRUE(parse_message(all[3].data(), all[3].size(), m));
  EXPECT_EQ(m.input.advantage, -3);
  EXPECT_EQ(m.input.run.first, 995u);
  EXPECT_EQ(m.input.run.count, max_packet_frames);
  EXPECT_EQ(m.input.run.frames[2].count, max_frame_events);
  EXPECT_EQ(m.input.run.frames[2].events[15].key, 0x50);
  EXPECT_EQ(m.input.run.frames[2].events[15].down, 0);
  EXPECT_LE(all[3].size(), max_message_size);
  ASSERT_TRUE(parse_message(all[4].data(), all[4].size(), m));
  EXPECT_EQ(m.checksum.checksum, 0xFEDCBA9876543210ull);
  ASSERT_TRUE(parse_message(all[5].data(), all[5].size(), m));
  EXPECT_EQ(m.bye.reason, ByeReason::quit);
  EXPECT_EQ(m.bye.frame, 77u);
}

// Every cut, every extra byte and random bytes are refused whole, and
// random changes of real messages never read past their end (the sanitizer
// build watches).
TEST(protocol, malformed_messages_are_refused) {
  Message m;
  for (const auto& message : sample_messages()) {
    for (std::size_t size = 0; size < message.size(); ++size)
      EXPECT_FALSE(parse_message(message.data(), size, m)) << size;
    auto longer = message;
    longer.push_back(0);
    EXPECT_FALSE(parse_message(longer.data(), longer.size(), m));
  }
  const std::vector<std::vector<uint8_t>> refused = {
      {'G', 'X', 1}, {'G', 'R', 0}, {'G', 'R', 99},
      {'G', 'R', 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2},  // side 2
      {'G', 'R', 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9},  // reason 9
  };
  for (const auto& bytes : refused) EXPECT_FALSE(parse_message(bytes.data(), bytes.size(), m));
  std::mt19937 random(3);
  const auto all = sample_messages();
  for (int round = 0; round < 20000; ++round) {
    auto bytes = all[random() % all.size()];
    for (int k = 0; k < 3; ++k) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
    if (parse_message(bytes.data(), bytes.size(), m) && m.type == MessageType::input) {
      EXPECT_LE(m.input.run.count, max_packet_frames);
      for (uint32_t f = 0; f < m.input.run.count; ++f) EXPECT_LE(m.input.run.frames[f].count, max_frame_events);
    }
  }
}

TEST(protocol, checksums_differing_for_one_frame_are_found_whichever_comes_first) {
  ChecksumBook book{};
  EXPECT_TRUE(book_checksum(book, 0, 30, 5));
  EXPECT_TRUE(book_checksum(book, 1, 30, 5));
  EXPECT_TRUE(book_checksum(book, 1, 60, 6));
  EXPECT_FALSE(book_checksum(book, 0, 60, 7));
  // A frame that fell out of the book long ago is not compared with a new one.
  EXPECT_TRUE(book_checksum(book, 0, 30 + 30 * checksum_room, 1));
}

TEST(checksum, every_field_counts) {
  static World a, b;
  init_world(a);
  b = a;
  EXPECT_EQ(world_checksum(a), world_checksum(b));
  for (std::size_t at : {std::size_t{0}, offsetof(World, frame_start_ms), offsetof(World, key_down) + 255,
                         sizeof(World) - 1}) {
    b = a;
    reinterpret_cast<unsigned char*>(&b)[at] ^= 1;
    EXPECT_NE(world_checksum(a), world_checksum(b)) << at;
  }
}

}  // namespace
