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
    return a;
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

}  // namespace
