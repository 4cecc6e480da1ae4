// The meeting server's rooms on one core: whole rooms (create, join, both
// offers, leave) a second through the room logic, and the memory each room
// holds. Rows of the one benchmark table.
#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_table.h"
#include "common/net_protocol.h"
#include "common/rendezvous_protocol.h"
#include "server/server_rooms.h"

namespace {

uint8_t out[request_size];

struct Requests {
  uint8_t create[request_size];
  RendezvousMessage join;
  RendezvousMessage exchange;
};

std::size_t send(RoomPool& pool, const RendezvousMessage& m, uint32_t address, uint64_t now, RendezvousMessage& answer) {
  uint8_t in[request_size];
  const std::size_t n = write_rendezvous(m, in);
  const std::size_t a = handle_datagram(pool, in, n, address, 1000, now, out);
  return a > 0 && parse_rendezvous(out, a, answer) ? a : 0;
}

// A create as a player's program makes it: asked, then asked again with the
// cookie that proves its address.
bool create(RoomPool& pool, uint32_t address, uint64_t now, RendezvousMessage& answer) {
  RendezvousMessage m{};
  m.type = RendezvousType::create;
  m.create = {protocol_version, false, {}};
  if (send(pool, m, address, now, answer) == 0 || answer.type != RendezvousType::cookie) return false;
  std::memcpy(m.create.cookie, answer.cookie.cookie, address_cookie_size);
  return send(pool, m, address, now, answer) > 0 && answer.type == RendezvousType::room;
}

// One room from its start to its end, as two players make it.
bool one_room(RoomPool& pool, uint32_t host_address, uint64_t now) {
  RendezvousMessage m{}, host{}, joiner{}, answer{};
  if (!create(pool, host_address, now, host)) return false;
  m = RendezvousMessage{};
  m.type = RendezvousType::join;
  m.join = {protocol_version, host.room.server_tag, host.room.room, {}};
  if (send(pool, m, host_address + 1, now, joiner) == 0 || joiner.type != RendezvousType::cookie) return false;
  std::memcpy(m.join.cookie, joiner.cookie.cookie, address_cookie_size);
  if (send(pool, m, host_address + 1, now, joiner) == 0 || joiner.type != RendezvousType::room) return false;
  for (const RendezvousRoom* r : {&host.room, &joiner.room, &host.room}) {
    m = RendezvousMessage{};
    m.type = RendezvousType::exchange;
    m.member.server_tag = r->server_tag;
    m.member.room = r->room;
    std::memcpy(m.member.token, r->token, member_token_size);
    m.member.blob_size = 400;  // an offer of a few candidates
    std::memset(m.member.blob, 'c', 400);
    send(pool, m, host_address, now, answer);
  }
  m = RendezvousMessage{};
  m.type = RendezvousType::leave;
  m.member.server_tag = host.room.server_tag;
  m.member.room = host.room.room;
  std::memcpy(m.member.token, host.room.token, member_token_size);
  send(pool, m, host_address, now, answer);
  return true;
}

}  // namespace

int main() {
  if (sodium_init() < 0) return 1;
  ServerConfig config{};
  config.max_rooms = 4096;
  config.rooms_per_address = 4;
  config.requests_per_second = 20;
  config.request_burst = 40;
  config.waiting_ms = 600000;
  config.matched_ms = 60000;
  std::strcpy(config.turn_host, "198.51.100.7");
  config.turn_port = 3478;
  config.turn_secret = "bench-secret";
  config.turn_lifetime_s = 3600;
  RoomPool* pool = make_room_pool(config, nullptr);
  if (pool == nullptr) return 1;
  // Half the pool waits, as on a busy evening, while rooms come and go.
  uint32_t address = 0x0B000000;
  for (uint32_t i = 0; i < config.max_rooms / 2; ++i) {
    RendezvousMessage a{};
    create(*pool, address++, 1, a);
  }
  // Each room from new addresses, so that the rate limit stays out of it.
  uint64_t now = 1;
  bool ok = true;
  auto run = [&] {
    ok = one_room(*pool, address, now) && ok;
    address += 2;
  };
  std::vector<double> per_room;
  for (int r = 0; r < 15; ++r) {
    const uint64_t calls = bench::calls_for(run, 0.05);
    per_room.push_back(bench::time_batch(run, calls));
  }
  if (!ok) return std::fprintf(stderr, "server_bench: a room was refused\n"), 1;
  const double rooms_per_second = 1.0 / bench::median(per_room);
  std::printf("meeting server: whole rooms a second on one core (create and join each with its cookie, 3 offers, leave; 2048 waiting)\t-\t-\t%.0f rooms/s\t-\n",
              rooms_per_second);
  std::printf("meeting server: memory a room holds (set aside at start-up, with its share of the rate table)\t-\t-\t%zu bytes\t-\n",
              bytes_per_room());
  free_room_pool(pool);
  return 0;
}
