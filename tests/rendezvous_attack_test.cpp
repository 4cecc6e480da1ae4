// The meeting server against an attacker who forges source addresses: over
// UDP anyone can send a request "from" any address, and only what comes back
// to that address proves the sender is there.
#include <gtest/gtest.h>

#include <cstring>

#include "common/net_protocol.h"
#include "common/rendezvous_protocol.h"
#include "server/server_rooms.h"

namespace {

ServerConfig spoof_config() {
  ServerConfig c{};
  c.server_tag = 4;
  c.max_rooms = 64;
  c.rooms_per_address = 4;
  c.requests_per_second = 1000;
  c.request_burst = 1000;
  c.waiting_ms = 10 * 60 * 1000;
  c.matched_ms = 60 * 1000;
  return c;
}

struct Spoofed {
  RoomPool* pool;
  uint64_t now = 50000;
  Spoofed() : pool(make_room_pool(spoof_config(), nullptr)) {}
  ~Spoofed() { free_room_pool(pool); }

  // One datagram in; the answer (if any) goes to address:port, which a
  // forger never sees.
  bool send(const RendezvousMessage& m, uint32_t address, uint16_t port, RendezvousMessage& answer) {
    uint8_t in[request_size], out[request_size];
    const std::size_t n = write_rendezvous(m, in);
    const std::size_t a = handle_datagram(*pool, in, n, address, port, now, out);
    EXPECT_LE(a, n) << "an answer is never longer than its request";
    return a > 0 && parse_rendezvous(out, a, answer);
  }

  // What a forger sends: a create as a program makes it, answers unread.
  void forge_create(uint32_t address, uint16_t port, bool quick) {
    RendezvousMessage m{}, unread{};
    m.type = RendezvousType::create;
    m.create.version = protocol_version;
    m.create.quick = quick;
    send(m, address, port, unread);
  }

  // What a player's program does: asks, and reads the answers it gets.
  RendezvousMessage client_create(uint32_t address, uint16_t port, bool quick) {
    RendezvousMessage m{}, a{};
    m.type = RendezvousType::create;
    m.create.version = protocol_version;
    m.create.quick = quick;
    EXPECT_TRUE(send(m, address, port, a));
    if (a.type != RendezvousType::cookie) return a;
    std::memcpy(m.create.cookie, a.cookie.cookie, address_cookie_size);
    EXPECT_TRUE(send(m, address, port, a));
    return a;
  }

  // A join as a program makes it: asked, then asked with the cookie.
  RendezvousMessage client_join(uint64_t room, uint32_t address, uint16_t port) {
    RendezvousMessage m{}, a{};
    m.type = RendezvousType::join;
    m.join = {protocol_version, 4, room, {}};
    EXPECT_TRUE(send(m, address, port, a));
    if (a.type != RendezvousType::cookie) return a;
    std::memcpy(m.join.cookie, a.cookie.cookie, address_cookie_size);
    EXPECT_TRUE(send(m, address, port, a));
    return a;
  }

  RendezvousMessage create_with(const uint8_t (&cookie)[address_cookie_size], uint32_t address) {
    RendezvousMessage m{}, a{};
    m.type = RendezvousType::create;
    m.create.version = protocol_version;
    std::memcpy(m.create.cookie, cookie, address_cookie_size);
    EXPECT_TRUE(send(m, address, 7000, a));
    return a;
  }

  void cookie_for(uint32_t address, uint8_t (&cookie)[address_cookie_size]) {
    RendezvousMessage m{}, a{};
    m.type = RendezvousType::create;
    m.create.version = protocol_version;
    ASSERT_TRUE(send(m, address, 7000, a));
    ASSERT_EQ(a.type, RendezvousType::cookie);
    std::memcpy(cookie, a.cookie.cookie, address_cookie_size);
  }
};

TEST(SpoofedSources, CreatesFromAddressesThatNeverReadAnAnswerHoldNoRoom) {
  Spoofed s;
  // A thousand forged addresses, each below the per-address caps.
  for (uint32_t a = 1; a <= 1000; ++a)
    for (uint16_t port = 1; port <= 4; ++port) s.forge_create(0xC6120000u + a, port, a % 2 == 0);
  EXPECT_EQ(rooms_in_use(*s.pool), 0u);
  const RendezvousMessage host = s.client_create(0x0A000001, 40000, false);
  ASSERT_EQ(host.type, RendezvousType::room) << "a real host still gets a room";
  EXPECT_TRUE(host.room.host);
}

TEST(SpoofedSources, AForgedQuickMatchDoesNotTakeAWaitingPlayersPartner) {
  Spoofed s;
  const RendezvousMessage first = s.client_create(0x0A000001, 40000, true);
  ASSERT_EQ(first.type, RendezvousType::room);
  ASSERT_TRUE(first.room.host);
  // A forger, "from" an address it cannot hear, asks for a quick match.
  s.forge_create(0x0B0000FE, 5555, true);
  const RendezvousMessage second = s.client_create(0x0C000001, 41000, true);
  ASSERT_EQ(second.type, RendezvousType::room);
  EXPECT_FALSE(second.room.host) << "the real second player meets the one who waited";
  EXPECT_EQ(second.room.room, first.room.room);
}

// A create looks only through the rooms that wait: one that left, expired
// or met its partner is never handed out again, wherever it stood.
TEST(WaitingRooms, AQuickPlayerMeetsOnlyOneWhoStillWaits) {
  Spoofed s;
  const auto leave = [&s](const RendezvousMessage& r, uint32_t address) {
    RendezvousMessage m{}, none{};
    m.type = RendezvousType::leave;
    m.member.server_tag = 4;
    m.member.room = r.room.room;
    std::memcpy(m.member.token, r.room.token, member_token_size);
    EXPECT_FALSE(s.send(m, address, 1, none));
  };
  const RendezvousMessage first = s.client_create(1, 1, false);
  const RendezvousMessage gone = s.client_create(2, 1, true);
  const RendezvousMessage quick = s.client_create(3, 1, true);
  const RendezvousMessage last = s.client_create(4, 1, false);
  ASSERT_TRUE(first.room.host && gone.room.host && last.room.host);
  ASSERT_FALSE(quick.room.host) << "the second quick player meets the first";
  const RendezvousMessage waits = s.client_create(5, 1, true);
  ASSERT_TRUE(waits.room.host);
  leave(first, 1);
  EXPECT_EQ(s.client_create(6, 1, true).room.room, waits.room.room);
  EXPECT_TRUE(s.client_create(7, 1, true).room.host) << "nobody waits: the next one waits";
  s.now += spoof_config().waiting_ms;
  sweep_rooms(*s.pool, s.now);
  EXPECT_EQ(rooms_in_use(*s.pool), 0u);
  const RendezvousMessage waiting = s.client_create(8, 1, true);
  EXPECT_TRUE(waiting.room.host) << "an expired room is not paired";
  // The cap still counts the rooms an address holds while they wait.
  for (uint16_t port = 2; port <= 4; ++port) EXPECT_EQ(s.client_create(8, port, false).type, RendezvousType::room);
  EXPECT_EQ(s.client_create(8, 5, false).type, RendezvousType::error);

  // A room whose joiner left waits again, and leaves the list when it ends.
  const RendezvousMessage reopened = s.client_create(20, 1, false);
  const RendezvousMessage joined = s.client_join(reopened.room.room, 21, 1);
  ASSERT_EQ(joined.type, RendezvousType::room);
  leave(joined, 21);
  leave(reopened, 20);
  EXPECT_EQ(s.client_create(23, 1, true).room.room, waiting.room.room);
}

// A join "from" an address that never reads the answer takes no seat: the
// friend with the code still gets in.
TEST(SpoofedSources, AForgedJoinTakesNoSeat) {
  Spoofed s;
  const RendezvousMessage host = s.client_create(0x0A000001, 40000, false);
  ASSERT_EQ(host.type, RendezvousType::room);
  RendezvousMessage forged{}, unread{};
  forged.type = RendezvousType::join;
  forged.join = {protocol_version, 4, host.room.room, {}};
  for (uint32_t a = 1; a <= 50; ++a) s.send(forged, 0xC6130000u + a, 9, unread);
  const RendezvousMessage friend_seat = s.client_join(host.room.room, 0x0B000001, 41000);
  ASSERT_EQ(friend_seat.type, RendezvousType::room);
  EXPECT_FALSE(friend_seat.room.host);
}

// A flood forged with a player's address, or with many addresses, spends
// only the budget of requests that prove nothing: the player's requests
// with its cookie or its room's token are still answered, and so is a
// newcomer's.
TEST(SpoofedSources, AFloodOfForgedAddressesDoesNotSilenceAProvenPlayer) {
  ServerConfig c = spoof_config();
  c.requests_per_second = 20;
  c.request_burst = 40;
  struct Case {
    const char* what;
    uint32_t forged_first;  // the flood's addresses: forged_first + i % spread
    uint32_t spread;
  };
  const uint32_t host_address = 0x0A000001;
  const Case cases[] = {
      {"forged with the host's own address", host_address, 1},
      {"forged with 5000 addresses", 0xC6140000u, 5000},
  };
  for (const Case& k : cases) {
    Spoofed s;
    free_room_pool(s.pool);
    s.pool = make_room_pool(c, nullptr);
    const RendezvousMessage host = s.client_create(host_address, 40000, false);
    ASSERT_EQ(host.type, RendezvousType::room) << k.what;
    uint8_t cookie[address_cookie_size];
    s.cookie_for(host_address, cookie);
    RendezvousMessage junk{}, unread{};
    junk.type = RendezvousType::create;
    junk.create.version = protocol_version;
    for (uint32_t i = 0; i < 20000; ++i) s.send(junk, k.forged_first + i % k.spread, 9, unread);

    RendezvousMessage exchange{}, answer{};
    exchange.type = RendezvousType::exchange;
    exchange.member.server_tag = 4;
    exchange.member.room = host.room.room;
    std::memcpy(exchange.member.token, host.room.token, member_token_size);
    ASSERT_TRUE(s.send(exchange, host_address, 40000, answer)) << k.what;
    EXPECT_EQ(answer.type, RendezvousType::offer) << k.what;
    const RendezvousMessage again = s.create_with(cookie, host_address);
    EXPECT_EQ(again.type, RendezvousType::room) << k.what << ": a create with the cookie";
    EXPECT_EQ(s.client_create(0x0B000001, 41000, false).type, RendezvousType::room) << k.what << ": a newcomer";
  }
}

// Every answer repeats the nonce of its request, whatever it answers.
TEST(SpoofedSources, EveryAnswerRepeatsItsRequestsNonce) {
  Spoofed s;
  uint8_t cookie[address_cookie_size];
  s.cookie_for(0x0A000001, cookie);
  RendezvousMessage create{}, join{}, exchange{};
  create.type = RendezvousType::create;
  create.create.version = protocol_version;
  std::memcpy(create.create.cookie, cookie, address_cookie_size);
  join.type = RendezvousType::join;
  join.join = {protocol_version, 4, 77, {}};
  std::memcpy(join.join.cookie, cookie, address_cookie_size);
  exchange.type = RendezvousType::exchange;
  exchange.member.server_tag = 4;
  const struct {
    const char* what;
    RendezvousMessage m;
    RendezvousType answer;
  } cases[] = {
      {"a create without a cookie", [] { RendezvousMessage m{}; m.type = RendezvousType::create; return m; }(),
       RendezvousType::cookie},
      {"a create with one", create, RendezvousType::room},
      {"a join of no room", join, RendezvousType::error},
      {"an exchange of a stranger", exchange, RendezvousType::error},
  };
  uint8_t seed = 1;
  for (const auto& c : cases) {
    RendezvousMessage m = c.m, a{};
    for (uint8_t& b : m.nonce) b = seed++;
    ASSERT_TRUE(s.send(m, 0x0A000001, 7000, a)) << c.what;
    EXPECT_EQ(a.type, c.answer) << c.what;
    EXPECT_EQ(std::memcmp(a.nonce, m.nonce, request_nonce_size), 0) << c.what;
  }
}

// A cookie proves one address for a short while, and nothing else.
TEST(SpoofedSources, ACookieOfAnotherAddressAnOldOneOrAForgedOneTakesNoRoom) {
  struct Case {
    const char* what;
    uint32_t asked_for;  // the address the cookie went to
    uint32_t used_from;
    uint64_t later_ms;   // how long after it came
    uint8_t flip;        // bit flipped in its first byte
    bool room;
  };
  const Case cases[] = {
      {"its own, at once", 0x0A000001, 0x0A000001, 0, 0, true},
      {"its own, nine seconds on", 0x0A000001, 0x0A000001, 9000, 0, true},
      {"its own, half a minute on", 0x0A000001, 0x0A000001, 30000, 0, false},
      {"another address's", 0x0A000001, 0x0A000002, 0, 0, false},
      {"one bit changed", 0x0A000001, 0x0A000001, 0, 0x01, false},
  };
  for (const Case& c : cases) {
    Spoofed s;
    uint8_t cookie[address_cookie_size];
    s.cookie_for(c.asked_for, cookie);
    cookie[0] ^= c.flip;
    s.now += c.later_ms;
    const RendezvousMessage a = s.create_with(cookie, c.used_from);
    EXPECT_EQ(a.type, c.room ? RendezvousType::room : RendezvousType::cookie) << c.what;
    EXPECT_EQ(rooms_in_use(*s.pool), c.room ? 1u : 0u) << c.what;
  }
}

}  // namespace
