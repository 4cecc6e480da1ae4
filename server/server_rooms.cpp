#include "server/server_rooms.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "common/net_protocol.h"
#include "common/room_code.h"
#include "server/turn_credentials.h"

namespace {

constexpr uint32_t rate_ways = 4;      // a source address may sit in one of four slots
constexpr uint32_t milli = 1000;
constexpr uint64_t cookie_period_ms = 10000;  // a cookie holds for one to two periods

struct Room {
  uint64_t id;
  uint16_t version;
  bool quick;
  uint8_t members;  // 0: free
  bool matched;
  uint8_t token[2][member_token_size];
  uint32_t address[2];
  uint16_t port[2];
  bool fetched[2];  // member i has had the other's offer
  uint16_t blob_size[2];
  uint8_t blob[2][max_blob_size];
  uint64_t since_ms;  // created, or matched
  int32_t next_free;
  int32_t wait_prev, wait_next;  // the list of rooms with one player, oldest first
};

struct RateSlot {
  uint32_t address;
  uint32_t tokens;  // thousandths of a request
  uint64_t last_ms;
  uint64_t warned_ms;  // the last slow-down answer
  bool used;
};

}  // namespace

struct RoomPool {
  ServerConfig config;
  RoomEventSink sink;
  Room* rooms;
  uint32_t room_count;
  int32_t free_head;
  int32_t* index;  // open addressing over ids, -1 empty
  uint32_t index_size;
  // Two tables of token buckets by source address: one charged by requests
  // that prove their sender hears its address (a cookie, a member's token),
  // one by all else. A sender of forged addresses can drain the second for
  // an address, never the first.
  RateSlot* rates;
  RateSlot* proven_rates;
  uint32_t rate_sets;
  uint32_t in_use;
  uint32_t* owner;  // rooms[i]'s creator while it waits, for the per-address cap
  // Rooms with one player: a create looks through these only, not the whole
  // pool, so that its cost follows the rooms that wait, not --max-rooms.
  int32_t waiting_head, waiting_tail;
  uint8_t cookie_key[crypto_generichash_KEYBYTES];  // made at start-up, never sent
};

namespace {

uint32_t hash64(uint64_t v) {
  v ^= v >> 33;
  v *= 0xff51afd7ed558ccdull;
  v ^= v >> 33;
  return static_cast<uint32_t>(v);
}

uint32_t home_of(const RoomPool& p, uint64_t id) { return hash64(id) & (p.index_size - 1); }

int32_t find_room(const RoomPool& p, uint64_t id) {
  for (uint32_t i = home_of(p, id);; i = (i + 1) & (p.index_size - 1)) {
    const int32_t r = p.index[i];
    if (r < 0) return -1;
    if (p.rooms[r].id == id) return r;
  }
}

void index_insert(RoomPool& p, int32_t r) {
  uint32_t i = home_of(p, p.rooms[r].id);
  while (p.index[i] >= 0) i = (i + 1) & (p.index_size - 1);
  p.index[i] = r;
}

// Linear probing's removal: the entries after the hole that would no longer
// be found move back into it.
void index_remove(RoomPool& p, uint64_t id) {
  const uint32_t mask = p.index_size - 1;
  uint32_t hole = home_of(p, id);
  while (p.rooms[p.index[hole]].id != id) hole = (hole + 1) & mask;
  p.index[hole] = -1;
  for (uint32_t i = (hole + 1) & mask; p.index[i] >= 0; i = (i + 1) & mask) {
    const uint32_t home = home_of(p, p.rooms[p.index[i]].id);
    const bool stays = hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
    if (stays) continue;
    p.index[hole] = p.index[i];
    p.index[i] = -1;
    hole = i;
  }
}

void wait_link(RoomPool& p, int32_t r) {
  p.rooms[r].wait_prev = p.waiting_tail;
  p.rooms[r].wait_next = -1;
  if (p.waiting_tail >= 0) p.rooms[p.waiting_tail].wait_next = r;
  else p.waiting_head = r;
  p.waiting_tail = r;
}

void wait_unlink(RoomPool& p, int32_t r) {
  Room& room = p.rooms[r];
  if (room.wait_prev >= 0) p.rooms[room.wait_prev].wait_next = room.wait_next;
  else p.waiting_head = room.wait_next;
  if (room.wait_next >= 0) p.rooms[room.wait_next].wait_prev = room.wait_prev;
  else p.waiting_tail = room.wait_prev;
  room.wait_prev = room.wait_next = -1;
}

void emit(const RoomPool& p, RoomEventKind kind, uint64_t id, uint32_t address) {
  if (p.sink != nullptr) p.sink(RoomEvent{kind, id, address});
}

void release_room(RoomPool& p, int32_t r, RoomEventKind why) {
  emit(p, why, p.rooms[r].id, 0);
  index_remove(p, p.rooms[r].id);
  sodium_memzero(p.rooms[r].token, sizeof p.rooms[r].token);
  if (p.rooms[r].members == 1) wait_unlink(p, r);
  p.rooms[r].members = 0;
  p.owner[r] = 0;
  p.rooms[r].next_free = p.free_head;
  p.free_head = r;
  --p.in_use;
}

// A token bucket per address in a small set-associative table: a new
// address takes the slot least recently used in its set.
bool rate_allows(RoomPool& p, RateSlot* table, uint32_t address, uint64_t now, bool& warn) {
  warn = false;
  RateSlot* set = table + (hash64(address) % p.rate_sets) * rate_ways;
  RateSlot* slot = nullptr;
  for (uint32_t i = 0; i < rate_ways && slot == nullptr; ++i)
    if (set[i].used && set[i].address == address) slot = &set[i];
  const uint32_t full = p.config.request_burst * milli;
  if (slot == nullptr) {
    slot = &set[0];
    for (uint32_t i = 1; i < rate_ways; ++i)
      if (!set[i].used || (slot->used && set[i].last_ms < slot->last_ms)) slot = &set[i];
    *slot = RateSlot{address, full, now, 0, true};
  }
  const uint64_t elapsed = now > slot->last_ms ? now - slot->last_ms : 0;
  const uint64_t refill = elapsed * p.config.requests_per_second;  // thousandths
  slot->tokens = refill >= full - slot->tokens ? full : slot->tokens + static_cast<uint32_t>(refill);
  slot->last_ms = now;
  if (slot->tokens >= milli) {
    slot->tokens -= milli;
    return true;
  }
  if (now - slot->warned_ms >= 1000) {
    slot->warned_ms = now;
    warn = true;
  }
  return false;
}

std::size_t error_reply(const RoomPool& p, RendezvousError reason, uint8_t (&out)[request_size]) {
  RendezvousMessage m{};
  m.type = RendezvousType::error;
  m.error = {reason, protocol_version, p.config.server_tag};
  return write_rendezvous(m, out);
}

// The cookie of an address for a period: keyed BLAKE2b, so that only the
// server makes one and it holds no state for it.
void cookie_of(const RoomPool& p, uint32_t address, uint64_t period, uint8_t (&cookie)[address_cookie_size]) {
  uint8_t in[12];
  for (int i = 0; i < 4; ++i) in[i] = static_cast<uint8_t>(address >> (8 * i));
  for (int i = 0; i < 8; ++i) in[4 + i] = static_cast<uint8_t>(period >> (8 * i));
  crypto_generichash(cookie, sizeof cookie, in, sizeof in, p.cookie_key, sizeof p.cookie_key);
}

bool cookie_holds(const RoomPool& p, const uint8_t (&cookie)[address_cookie_size], uint32_t address, uint64_t now) {
  const uint64_t period = now / cookie_period_ms;
  for (uint64_t back = 0; back < 2 && back <= period; ++back) {
    uint8_t expected[address_cookie_size];
    cookie_of(p, address, period - back, expected);
    if (sodium_memcmp(expected, cookie, address_cookie_size) == 0) return true;
  }
  return false;
}

std::size_t cookie_reply(const RoomPool& p, uint32_t address, uint64_t now, uint8_t (&out)[request_size]) {
  RendezvousMessage m{};
  m.type = RendezvousType::cookie;
  cookie_of(p, address, now / cookie_period_ms, m.cookie.cookie);
  return write_rendezvous(m, out);
}

std::size_t room_reply(const RoomPool& p, int32_t r, int member, uint64_t now_ms, uint8_t (&out)[request_size]) {
  const Room& room = p.rooms[r];
  RendezvousMessage m{};
  m.type = RendezvousType::room;
  m.room.server_tag = p.config.server_tag;
  m.room.room = room.id;
  std::memcpy(m.room.token, room.token[member], member_token_size);
  m.room.host = member == 0;
  m.room.seen_address = room.address[member];
  m.room.seen_port = room.port[member];
  if (p.config.turn_secret != nullptr && p.config.turn_host[0] != '\0') {
    // The credentials name the room; the relay needs no other state of ours.
    char name[32];
    std::snprintf(name, sizeof name, "room-%llx-%d", static_cast<unsigned long long>(room.id), member);
    (void)now_ms;
    const uint64_t expiry = static_cast<uint64_t>(time(nullptr)) + p.config.turn_lifetime_s;
    if (make_turn_credentials(p.config.turn_secret, expiry, name, m.room.turn_user, sizeof m.room.turn_user,
                              m.room.turn_password, sizeof m.room.turn_password)) {
      std::snprintf(m.room.turn_host, sizeof m.room.turn_host, "%s", p.config.turn_host);
      m.room.turn_port = p.config.turn_port;
    }
  }
  const std::size_t size = write_rendezvous(m, out);
  sodium_memzero(&m, sizeof m);
  return size;
}

int32_t new_room(RoomPool& p, uint16_t version, bool quick, uint32_t address, uint16_t port, uint64_t now) {
  if (p.free_head < 0) return -1;
  const int32_t r = p.free_head;
  Room& room = p.rooms[r];
  p.free_head = room.next_free;
  do {
    uint64_t id;
    randombytes_buf(&id, sizeof id);
    room.id = id & ((uint64_t{1} << 35) - 1);
  } while (room.id >= room_part_limit || find_room(p, room.id) >= 0);
  room.version = version;
  room.quick = quick;
  room.members = 1;
  room.matched = false;
  randombytes_buf(room.token[0], member_token_size);
  room.address[0] = address;
  room.port[0] = port;
  room.fetched[0] = room.fetched[1] = false;
  room.blob_size[0] = room.blob_size[1] = 0;
  room.since_ms = now;
  p.owner[r] = address;
  index_insert(p, r);
  wait_link(p, r);
  ++p.in_use;
  emit(p, RoomEventKind::created, room.id, address);
  return r;
}

void add_joiner(RoomPool& p, int32_t r, uint32_t address, uint16_t port) {
  Room& room = p.rooms[r];
  wait_unlink(p, r);
  room.members = 2;
  randombytes_buf(room.token[1], member_token_size);
  room.address[1] = address;
  room.port[1] = port;
  p.owner[r] = 0;
  emit(p, RoomEventKind::joined, room.id, address);
}

std::size_t on_create(RoomPool& p, const RendezvousCreate& c, uint32_t address, uint16_t port, uint64_t now,
                      uint8_t (&out)[request_size]) {
  uint32_t held = 0;
  for (int32_t r = p.waiting_head; r >= 0; r = p.rooms[r].wait_next) {
    if (p.owner[r] != address) continue;
    // The same host asking again (its answer was lost) gets its room again.
    if (p.rooms[r].port[0] == port && p.rooms[r].quick == c.quick) return room_reply(p, r, 0, now, out);
    ++held;
  }
  if (c.quick) {
    for (int32_t r = p.waiting_head; r >= 0; r = p.rooms[r].wait_next) {
      const Room& room = p.rooms[r];
      if (!room.quick || room.version != c.version) continue;
      add_joiner(p, r, address, port);
      return room_reply(p, r, 1, now, out);
    }
  }
  if (held >= p.config.rooms_per_address) return error_reply(p, RendezvousError::slow_down, out);
  const int32_t r = new_room(p, c.version, c.quick, address, port, now);
  if (r < 0) return error_reply(p, RendezvousError::busy, out);
  return room_reply(p, r, 0, now, out);
}

std::size_t on_join(RoomPool& p, const RendezvousJoin& j, uint32_t address, uint16_t port, uint64_t now,
                    uint8_t (&out)[request_size]) {
  // A seat only for an address that heard the server's answer.
  if (!cookie_holds(p, j.cookie, address, now)) return cookie_reply(p, address, now, out);
  if (j.server_tag != p.config.server_tag) return error_reply(p, RendezvousError::wrong_server, out);
  const int32_t r = find_room(p, j.room);
  if (r < 0 || p.rooms[r].quick) return error_reply(p, RendezvousError::unknown_room, out);
  Room& room = p.rooms[r];
  if (room.members == 2) {
    if (room.address[1] == address && room.port[1] == port) return room_reply(p, r, 1, now, out);
    return error_reply(p, RendezvousError::full, out);
  }
  if (room.version != j.version) return error_reply(p, RendezvousError::version, out);
  add_joiner(p, r, address, port);
  return room_reply(p, r, 1, now, out);
}

int member_of(const RoomPool& p, int32_t r, const uint8_t (&token)[member_token_size]) {
  const Room& room = p.rooms[r];
  for (int i = 0; i < room.members; ++i)
    if (sodium_memcmp(room.token[i], token, member_token_size) == 0) return i;
  return -1;
}

std::size_t on_member(RoomPool& p, const RendezvousMessage& m, uint64_t now, uint8_t (&out)[request_size]) {
  const RendezvousMember& q = m.member;
  const int32_t r = q.server_tag == p.config.server_tag ? find_room(p, q.room) : -1;
  const int i = r >= 0 ? member_of(p, r, q.token) : -1;
  if (i < 0) return error_reply(p, RendezvousError::unknown_room, out);
  Room& room = p.rooms[r];
  // The host's leave ends the room. The joiner's leave, or the host turning
  // its joiner away (a wrong code), leaves the host waiting for another
  // player with both offers to make again; either may come first.
  if (m.type == RendezvousType::leave && i == 0) {
    release_room(p, r, RoomEventKind::left);
    return 0;
  }
  if (m.type == RendezvousType::reopen && i == 0 && q.blob_size > 0 &&
      (room.members != 2 || room.blob_size[1] < q.blob_size ||
       std::memcmp(room.blob[1], q.blob, q.blob_size) != 0)) {
    // The joiner the host turns away is gone already (a repeated or late
    // reopen): the one that came after it stays.
    RendezvousMessage a{};
    a.type = RendezvousType::offer;
    return write_rendezvous(a, out);
  }
  if (m.type == RendezvousType::leave || m.type == RendezvousType::reopen) {
    if (m.type == RendezvousType::reopen && i != 0) return error_reply(p, RendezvousError::unknown_room, out);
    if (room.members == 2) wait_link(p, r);
    room.members = 1;
    sodium_memzero(room.token[1], member_token_size);
    room.blob_size[0] = room.blob_size[1] = 0;
    room.fetched[0] = room.fetched[1] = false;
    room.matched = false;
    room.since_ms = now;
    p.owner[r] = room.address[0];
    emit(p, RoomEventKind::reopened, room.id, 0);
    if (m.type == RendezvousType::leave) return 0;
    RendezvousMessage a{};
    a.type = RendezvousType::offer;
    return write_rendezvous(a, out);
  }
  // An offer is set once: a member's later exchanges only ask.
  if (room.blob_size[i] == 0 && q.blob_size > 0) {
    std::memcpy(room.blob[i], q.blob, q.blob_size);
    room.blob_size[i] = q.blob_size;
  }
  RendezvousMessage a{};
  a.type = RendezvousType::offer;
  const int other = 1 - i;
  if (room.members == 2 && room.blob_size[other] > 0) {
    a.offer.blob_size = room.blob_size[other];
    std::memcpy(a.offer.blob, room.blob[other], room.blob_size[other]);
    room.fetched[i] = true;
  }
  if (!room.matched && room.fetched[0] && room.fetched[1]) {
    room.matched = true;
    room.since_ms = now;
    emit(p, RoomEventKind::matched, room.id, 0);
  }
  return write_rendezvous(a, out);
}

}  // namespace

RoomPool* make_room_pool(const ServerConfig& config, RoomEventSink sink) {
  RoomPool* p = new (std::nothrow) RoomPool{};
  if (p == nullptr || config.max_rooms == 0 || config.max_rooms > (1u << 24)) return delete p, nullptr;
  p->config = config;
  p->sink = sink;
  p->room_count = config.max_rooms;
  p->index_size = 1;
  while (p->index_size < 2 * config.max_rooms) p->index_size <<= 1;
  p->rate_sets = config.max_rooms < 1024 ? 1024 : config.max_rooms;
  p->rooms = static_cast<Room*>(std::calloc(p->room_count, sizeof(Room)));
  p->index = static_cast<int32_t*>(std::malloc(p->index_size * sizeof(int32_t)));
  p->rates = static_cast<RateSlot*>(std::calloc(std::size_t{p->rate_sets} * rate_ways * 2, sizeof(RateSlot)));
  p->owner = static_cast<uint32_t*>(std::calloc(p->room_count, sizeof(uint32_t)));
  if (p->rooms == nullptr || p->index == nullptr || p->rates == nullptr || p->owner == nullptr) {
    free_room_pool(p);
    return nullptr;
  }
  // Every page is touched now, so that the server's memory is all there
  // from the start and no flood makes it grow.
  std::memset(p->index, 0xFF, p->index_size * sizeof(int32_t));
  std::memset(static_cast<void*>(p->rooms), 0, std::size_t{p->room_count} * sizeof(Room));
  std::memset(p->rates, 0, std::size_t{p->rate_sets} * rate_ways * 2 * sizeof(RateSlot));
  p->proven_rates = p->rates + std::size_t{p->rate_sets} * rate_ways;
  std::memset(p->owner, 0, p->room_count * sizeof(uint32_t));
  randombytes_buf(p->cookie_key, sizeof p->cookie_key);
  p->free_head = -1;
  p->waiting_head = p->waiting_tail = -1;
  for (uint32_t r = p->room_count; r-- > 0;) {
    p->rooms[r].next_free = p->free_head;
    p->free_head = static_cast<int32_t>(r);
  }
  return p;
}

void free_room_pool(RoomPool* p) {
  if (p == nullptr) return;
  if (p->rooms != nullptr) sodium_memzero(p->rooms, std::size_t{p->room_count} * sizeof(Room));
  sodium_memzero(p->cookie_key, sizeof p->cookie_key);
  std::free(p->rooms);
  std::free(p->index);
  std::free(p->rates);
  std::free(p->owner);
  delete p;
}

namespace {

// Whether a request shows that its sender hears the server at its address:
// a create or a join with the address's cookie, or a member's request with
// its token, which went only to the member.
bool proven(const RoomPool& p, const RendezvousMessage& m, uint32_t address, uint64_t now) {
  switch (m.type) {
    case RendezvousType::create:
      return cookie_holds(p, m.create.cookie, address, now);
    case RendezvousType::join:
      return cookie_holds(p, m.join.cookie, address, now);
    case RendezvousType::exchange:
    case RendezvousType::leave:
    case RendezvousType::reopen: {
      const int32_t r = m.member.server_tag == p.config.server_tag ? find_room(p, m.member.room) : -1;
      return r >= 0 && member_of(p, r, m.member.token) >= 0;
    }
    default:
      return false;
  }
}

std::size_t answer_datagram(RoomPool& p, const uint8_t* data, std::size_t size, uint32_t address, uint16_t port,
                            uint64_t now, uint8_t (&out)[request_size]) {
  RendezvousMessage m;
  const bool parsed = parse_rendezvous(data, size, m);
  bool warn = false;
  if (!rate_allows(p, parsed && proven(p, m, address, now) ? p.proven_rates : p.rates, address, now, warn))
    return warn ? error_reply(p, RendezvousError::slow_down, out) : 0;
  if (!parsed) return 0;
  switch (m.type) {
    case RendezvousType::create:
      // A room only for an address that heard the server's answer.
      if (!cookie_holds(p, m.create.cookie, address, now)) return cookie_reply(p, address, now, out);
      return on_create(p, m.create, address, port, now, out);
    case RendezvousType::join:
      return on_join(p, m.join, address, port, now, out);
    case RendezvousType::exchange:
    case RendezvousType::leave:
    case RendezvousType::reopen:
      return on_member(p, m, now, out);
    default:
      return 0;  // answers are never answered
  }
}

}  // namespace

std::size_t handle_datagram(RoomPool& p, const uint8_t* data, std::size_t size, uint32_t address, uint16_t port,
                            uint64_t now, uint8_t (&out)[request_size]) {
  const std::size_t n = answer_datagram(p, data, size, address, port, now, out);
  // Every answer repeats the nonce of the request it answers, where the
  // request had it (a slow-down answer may go to one that does not parse).
  constexpr std::size_t at = 5;
  if (n >= at + request_nonce_size) {
    if (size >= at + request_nonce_size) std::memcpy(out + at, data + at, request_nonce_size);
    else std::memset(out + at, 0, request_nonce_size);
  }
  return n;
}

void sweep_rooms(RoomPool& p, uint64_t now) {
  for (uint32_t r = 0; r < p.room_count; ++r) {
    const Room& room = p.rooms[r];
    if (room.members == 0) continue;
    const uint64_t limit = room.matched ? p.config.matched_ms : p.config.waiting_ms;
    if (now - room.since_ms >= limit)
      release_room(p, static_cast<int32_t>(r), room.matched ? RoomEventKind::ended : RoomEventKind::expired);
  }
}

uint32_t rooms_in_use(const RoomPool& p) { return p.in_use; }

std::size_t bytes_per_room() {
  return sizeof(Room) + 2 * sizeof(int32_t) + sizeof(uint32_t) + 2 * rate_ways * sizeof(RateSlot);
}

bool room_tokens(const RoomPool& pool, uint64_t room, uint8_t (&host)[member_token_size],
                 uint8_t (&joiner)[member_token_size]) {
  const int32_t r = find_room(pool, room);
  if (r < 0 || pool.rooms[r].members != 2) return false;
  std::memcpy(host, pool.rooms[r].token[0], member_token_size);
  std::memcpy(joiner, pool.rooms[r].token[1], member_token_size);
  return true;
}
