#include "desktop/desktop_bridge_sys.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/rendezvous_protocol.h"
#include "common/session_crypto.h"
#include "common/watch_code.h"
#include "desktop/desktop_ice_sys.h"

namespace {

// The hellos. Each carries its side's X25519 public key, its share of the
// exchange on the room code (zeros without a code) and a proof, and a step:
// the joiner offers its values (no proof yet), the host answers with its
// own and its proof, the joiner proves it holds the code too. Only a proved
// joiner is taken; a room session's hello that proves nothing is ignored.
constexpr uint8_t hello_kind = 0xA5;
constexpr uint8_t refusal_kind = 0xA6;
constexpr uint8_t handshake_magic[4] = {'G', 'M', 'H', '2'};
constexpr std::size_t hello_key_at = 7;
constexpr std::size_t hello_share_at = hello_key_at + session_public_size;
constexpr std::size_t hello_proof_at = hello_share_at + handshake_share_size;
constexpr std::size_t hello_size = hello_proof_at + proof_tag_size;
constexpr uint8_t step_offer = 1;
constexpr uint8_t step_answer = 2;
constexpr uint8_t step_proof = 3;
// A refusal (a direct host's that has a player) names the key it refuses: a
// joiner heeds only one of its own key, which a forger who merely knows the
// host's address cannot name.
constexpr std::size_t refusal_size = 1 + 4 + 1 + session_public_size;
// A room's joiner whose code is wrong tells the host so, naming the values
// of the offer the host answered: the host lets it go at once. Anyone who
// could name them has seen that offer pass.
constexpr std::size_t wrong_code_notice_size = refusal_size + handshake_share_size;
constexpr uint8_t refused_wrong_code = 1;
constexpr uint8_t role_host = 1;
constexpr uint8_t role_joiner = 2;
constexpr uint8_t refused_busy = 2;
// A room's joiner that has had answers for this long and none proved the
// code has another code; a room's host that answered and had no proof for
// this long turns that player away. A direct host that has heard nothing
// sealed from its peer for this long takes the next hello instead.
constexpr uint64_t joiner_wrong_code_ms = 2000;
constexpr uint64_t host_wrong_code_ms = 10000;
constexpr uint64_t silent_peer_ms = 5000;
// Each hello of new values costs a derivation, and to someone on the path
// without the code each is one guess of it: at most this many a second.
constexpr uint32_t derivations_per_second = 20;
constexpr uint32_t answers_kept = 4;
// A room's two sides trade, through the server with their connection
// offers, a pin of their hello values: a hello that does not match the
// other side's pin (a stranger's, made up or changed) is dropped before it
// costs a derivation or gets an answer.
constexpr std::size_t pin_size = 16;
constexpr uint64_t hello_every_ms = 200;
constexpr uint64_t server_wait_ms = 500;    // for each try
constexpr uint32_t server_tries = 8;
constexpr uint64_t exchange_every_ms = 200;
constexpr uint64_t host_room_wait_ms = 10 * 60 * 1000;
constexpr uint64_t join_offer_wait_ms = 30000;
constexpr uint64_t gather_wait_ms = 10000;
constexpr uint64_t connect_wait_ms = 20000;
constexpr std::size_t datagram_room = max_sealed_payload + sealed_overhead;

std::mutex lock;
std::thread worker;
std::atomic<bool> stopping{false};
BridgeSetup setup;

// Under the lock.
BridgeStatus status = BridgeStatus::working;
char status_text[512];
int quick_role = 0;
bool hosting = false;
uint64_t code_secret = 0;
HandshakeSide own_side;
bool keyed = false;
uint8_t peer_public[session_public_size];
uint8_t own_proof[proof_tag_size];
SessionCrypto crypto;
uint64_t opened = 0;
uint64_t keyed_ms = 0;
uint64_t unproved_since_ms = 0;  // a room's first hello that proved nothing, while not keyed
uint8_t peer_pin[pin_size];
uint8_t turned_away_pin[pin_size];  // the pin of the joiner a reopen turns away

// The other side's values this side derived keys for lately, so that a
// hello sent again costs nothing.
struct Derived {
  bool used;
  uint64_t at_ms;
  uint8_t peer_public[session_public_size];
  uint8_t peer_share[handshake_share_size];
  HandshakeKeys keys;
};
Derived derived[answers_kept];
uint32_t derive_tokens = derivations_per_second;
uint64_t derive_refill_ms = 0;
bool reopen_wanted = false;  // a room host refused a wrong code
char waiting_text[256];      // what a room host shows while it waits
std::atomic<uint64_t> refused{0};
bool on_ice = false;

int loopback = -1;       // ENet's side
sockaddr_in enet{};      // where ENet is
bool enet_known = false;
int direct = -1;         // a direct session's path
sockaddr_in peer{};      // a direct session's other side
bool peer_known = false;
int server_socket = -1;
RendezvousRoom room{};
bool have_room = false;

uint64_t now_ms() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

void set_status(BridgeStatus s, const char* text) {
  std::lock_guard<std::mutex> guard(lock);
  if (status == BridgeStatus::failed) return;  // the first failure is the one told
  status = s;
  std::snprintf(status_text, sizeof status_text, "%s", text);
}

bool resolve(const char* name, uint16_t port, sockaddr_in& out) {
  out = sockaddr_in{};
  out.sin_family = AF_INET;
  out.sin_port = htons(port);
  if (inet_pton(AF_INET, name, &out.sin_addr) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  out.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

int udp_socket(uint32_t address, uint16_t port) {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(address);
  a.sin_port = htons(port);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

bool same(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// ---- The path ----

void send_path(const uint8_t* data, std::size_t size) {
  if (on_ice) {
    ice_send(data, size);
  } else if (direct >= 0 && peer_known) {
    sendto(direct, data, size, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
  }
}

void send_hello_to_path(uint8_t step, const uint8_t* proof) {
  uint8_t hello[hello_size] = {};
  hello[0] = hello_kind;
  std::memcpy(hello + 1, handshake_magic, 4);
  hello[5] = hosting ? role_host : role_joiner;
  hello[6] = step;
  std::memcpy(hello + hello_key_at, own_side.kx.public_key, session_public_size);
  std::memcpy(hello + hello_share_at, own_side.share, handshake_share_size);
  if (proof != nullptr) std::memcpy(hello + hello_proof_at, proof, proof_tag_size);
  send_path(hello, sizeof hello);
}

void send_refusal_to(const sockaddr_in* to, uint8_t reason, const uint8_t* refused_key) {
  uint8_t refusal[refusal_size];
  refusal[0] = refusal_kind;
  std::memcpy(refusal + 1, handshake_magic, 4);
  refusal[5] = reason;
  std::memcpy(refusal + 6, refused_key, session_public_size);
  if (to != nullptr) sendto(direct, refusal, sizeof refusal, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(to), sizeof *to);
  else send_path(refusal, sizeof refusal);
}

void forget_derived() {
  sodium_memzero(derived, sizeof derived);
  unproved_since_ms = 0;
}

void forget_peer() {
  keyed = false;
  peer_known = on_ice;
  opened = 0;
  session_crypto_wipe(crypto);
  sodium_memzero(own_proof, sizeof own_proof);
  forget_derived();
}

const Derived* kept_for(const uint8_t* key, const uint8_t* share) {
  for (const Derived& d : derived)
    if (d.used && sodium_memcmp(d.peer_public, key, session_public_size) == 0 &&
        sodium_memcmp(d.peer_share, share, handshake_share_size) == 0)
      return &d;
  return nullptr;
}

// The keys for the other side's values: kept ones, or derived within the
// budget; nullptr when the budget is spent or the values give no keys.
const Derived* derived_for(const uint8_t* key, const uint8_t* share) {
  if (const Derived* kept = kept_for(key, share)) return kept;
  Derived* oldest = &derived[0];
  for (Derived& d : derived)
    if (!d.used || (oldest->used && d.at_ms < oldest->at_ms)) oldest = &d;
  const uint64_t now = now_ms();
  if (now - derive_refill_ms >= 1000 / derivations_per_second) {
    const uint64_t more = (now - derive_refill_ms) * derivations_per_second / 1000;
    derive_tokens = static_cast<uint32_t>(derive_tokens + more > derivations_per_second ? derivations_per_second
                                                                                         : derive_tokens + more);
    derive_refill_ms = now;
  }
  if (derive_tokens == 0) return nullptr;
  --derive_tokens;
  Derived d{};
  if (!derive_handshake(own_side, key, share, hosting, d.keys)) return nullptr;
  d.used = true;
  d.at_ms = now;
  std::memcpy(d.peer_public, key, session_public_size);
  std::memcpy(d.peer_share, share, handshake_share_size);
  *oldest = d;
  handshake_wipe(d.keys);
  return oldest;
}

void take_peer(const Derived& d, const sockaddr_in* from) {
  std::memcpy(peer_public, d.peer_public, session_public_size);
  crypto = d.keys.crypto;
  std::memcpy(own_proof, d.keys.own_proof, proof_tag_size);
  keyed = true;
  keyed_ms = now_ms();
  forget_derived();
  if (status == BridgeStatus::working) {
    status = BridgeStatus::ready;
    std::snprintf(status_text, sizeof status_text, "connected");
  }
  if (from != nullptr) peer = *from, peer_known = true;
}

// A hello of a direct session: no code, and so nothing to prove; the host
// takes the first joiner that offers, as a listener-proof session can.
void direct_hello(uint8_t step, const uint8_t* key, const uint8_t* share, const sockaddr_in& from) {
  const bool known_key = keyed && sodium_memcmp(key, peer_public, session_public_size) == 0;
  if (hosting) {
    if (step != step_offer) return void(++refused);
    if (known_key && peer_known && same(from, peer)) return send_hello_to_path(step_answer, own_proof);  // its answer was lost
    if (keyed) {
      // Another player while this one plays (or a forger): told, not taken.
      ++refused;
      return send_refusal_to(&from, refused_busy, key);
    }
    const Derived* d = derived_for(key, share);
    if (d == nullptr) return void(++refused);
    take_peer(*d, &from);
    return send_hello_to_path(step_answer, own_proof);
  }
  if (known_key) return;  // the host's answer again
  if (step != step_answer || !same(from, peer) || keyed) return void(++refused);
  const Derived* d = derived_for(key, share);
  if (d == nullptr) return void(++refused);
  take_peer(*d, &from);
}

void pin_of(const uint8_t* key, const uint8_t* share, uint8_t* pin) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, pin_size);
  crypto_generichash_update(&state, key, session_public_size);
  crypto_generichash_update(&state, share, handshake_share_size);
  crypto_generichash_final(&state, pin, pin_size);
}

// A hello of a room's session, over its ICE stream: taken only with the
// proof that its sender used the same code.
void room_hello(uint8_t step, const uint8_t* key, const uint8_t* share, const uint8_t* proof) {
  uint8_t pin[pin_size];
  pin_of(key, share, pin);
  if (sodium_memcmp(pin, peer_pin, pin_size) != 0) return void(++refused);
  if (keyed) {
    if (sodium_memcmp(key, peer_public, session_public_size) != 0) ++refused;
    return;
  }
  const bool answers = hosting ? step == step_offer : step == step_answer;
  const bool proves = hosting ? step == step_proof : step == step_answer;
  if (!answers && !proves) return void(++refused);
  const Derived* d = derived_for(key, share);
  if (d == nullptr) return void(++refused);
  if (proves && sodium_memcmp(proof, d->keys.peer_proof, proof_tag_size) == 0) {
    take_peer(*d, nullptr);
    if (!hosting) send_hello_to_path(step_proof, own_proof);
    return;
  }
  if (hosting && answers) {
    send_hello_to_path(step_answer, d->keys.own_proof);
  } else {
    ++refused;  // a proof that does not hold: another code, or a forger
  }
  if (unproved_since_ms == 0) unproved_since_ms = now_ms();
}

// A room's host lets the player go whose code is wrong, and waits for the next.
void refuse_wrong_code() {
  std::fprintf(stderr, "grelmont: refused a player whose room code is wrong\n");
  reopen_wanted = true;  // the server turns this one away
  std::memcpy(turned_away_pin, peer_pin, pin_size);
  // Its hellos, still coming, match nothing until the next joiner's offer.
  sodium_memzero(peer_pin, pin_size);
  forget_peer();
}

void send_wrong_code_notice() {
  uint8_t notice[wrong_code_notice_size];
  notice[0] = refusal_kind;
  std::memcpy(notice + 1, handshake_magic, 4);
  notice[5] = refused_wrong_code;
  std::memcpy(notice + 6, own_side.kx.public_key, session_public_size);
  std::memcpy(notice + 6 + session_public_size, own_side.share, handshake_share_size);
  for (int i = 0; i < 2; ++i) send_path(notice, sizeof notice);
}

// A datagram from the other side (from: its address on a direct path).
void from_path(const uint8_t* data, std::size_t size, const sockaddr_in* from) {
  std::lock_guard<std::mutex> guard(lock);
  if (status == BridgeStatus::failed) return;
  const bool handshake = size >= 6 && std::memcmp(data + 1, handshake_magic, 4) == 0;
  if (handshake && data[0] == hello_kind && size == hello_size) {
    if (data[5] != (hosting ? role_joiner : role_host)) return void(++refused);
    if (from == nullptr) room_hello(data[6], data + hello_key_at, data + hello_share_at, data + hello_proof_at);
    else direct_hello(data[6], data + hello_key_at, data + hello_share_at, *from);
    return;
  }
  if (handshake && data[0] == refusal_kind && size == wrong_code_notice_size) {
    if (!hosting || !on_ice || keyed || data[5] != refused_wrong_code ||
        kept_for(data + 6, data + 6 + session_public_size) == nullptr)
      return void(++refused);
    return refuse_wrong_code();
  }
  if (handshake && data[0] == refusal_kind && size == refusal_size) {
    // Only a direct host refuses; a room's hellos prove the code instead.
    if (hosting || from == nullptr || opened > 0 || !same(*from, peer) || data[5] != refused_busy ||
        sodium_memcmp(data + 6, own_side.kx.public_key, session_public_size) != 0)
      return void(++refused);
    status = BridgeStatus::failed;
    std::snprintf(status_text, sizeof status_text, "refused: the host already has a player");
    return;
  }
  if (!keyed || (from != nullptr && !same(*from, peer))) return void(++refused);
  uint8_t payload[datagram_room];
  // Keys agreed through the hellos are the same on both sides: a datagram
  // that does not open is forged or damaged, and decides nothing.
  const long n = open_datagram(crypto, data, size, payload, sizeof payload);
  if (n < 0) return void(++refused);
  ++opened;
  if (enet_known)
    sendto(loopback, payload, static_cast<std::size_t>(n), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&enet),
           sizeof enet);
}

void from_ice(const uint8_t* data, std::size_t size) { from_path(data, size, nullptr); }

// A datagram from ENet.
void from_enet(const uint8_t* data, std::size_t size, const sockaddr_in& from) {
  std::lock_guard<std::mutex> guard(lock);
  if (!enet_known || !same(from, enet) || !keyed) return;
  uint8_t sealed[datagram_room];
  const std::size_t n = seal_datagram(crypto, data, size, sealed, sizeof sealed);
  if (n > 0) send_path(sealed, n);
}

// ---- The meeting server ----

bool ask_server(const RendezvousMessage& question, RendezvousMessage& answer, const sockaddr_in& server) {
  // A fresh nonce for each request: only the server's answer repeats it.
  RendezvousMessage request = question;
  randombytes_buf(request.nonce, request_nonce_size);
  uint8_t out[request_size];
  const std::size_t n = write_rendezvous(request, out);
  for (uint32_t attempt = 0; attempt < server_tries && !stopping; ++attempt) {
    sendto(server_socket, out, n, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&server), sizeof server);
    const uint64_t until = now_ms() + server_wait_ms;
    for (uint64_t now = now_ms(); now < until && !stopping; now = now_ms()) {
      pollfd p{server_socket, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(until - now)) <= 0) continue;
      uint8_t in[request_size];
      sockaddr_in from{};
      socklen_t from_size = sizeof from;
      const ssize_t got = recvfrom(server_socket, in, sizeof in, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &from_size);
      if (got > 0 && same(from, server) && parse_rendezvous(in, static_cast<std::size_t>(got), answer) &&
          sodium_memcmp(answer.nonce, request.nonce, request_nonce_size) == 0 &&
          (answer.type == RendezvousType::room || answer.type == RendezvousType::offer ||
           answer.type == RendezvousType::error || answer.type == RendezvousType::cookie))
        return true;
    }
  }
  return false;
}

bool fail_with(const char* text) {
  set_status(BridgeStatus::failed, text);
  return false;
}

bool server_error(const RendezvousMessage& answer) {
  if (answer.type != RendezvousType::error) return false;
  char text[512];
  if (answer.error.reason == RendezvousError::wrong_server)
    std::snprintf(text, sizeof text, "this code was made by the server with tag %c, not by %s; use the server your friend uses (--server)",
                  server_tag_char(setup.code.server_tag), setup.server);
  else
    std::snprintf(text, sizeof text, "%s", rendezvous_error_text(answer.error.reason));
  return !fail_with(text);
}

// A request of this room's member: an exchange or a leave.
RendezvousMessage member_request(RendezvousType type) {
  RendezvousMessage m{};
  m.type = type;
  m.member.server_tag = room.server_tag;
  m.member.room = room.room;
  std::memcpy(m.member.token, room.token, member_token_size);
  return m;
}

uint64_t random_secret() {
  uint64_t v;
  do {
    randombytes_buf(&v, sizeof v);
    v &= (uint64_t{1} << 35) - 1;
  } while (v >= room_part_limit);
  return v;
}

// Gets a room: creates one, joins one, or is paired in a quick match.
bool get_room(const sockaddr_in& server) {
  char server_name[300];
  std::snprintf(server_name, sizeof server_name, "%s:%u", setup.server, static_cast<unsigned>(setup.server_port));
  RendezvousMessage request{}, answer{};
  if (setup.mode == BridgeMode::room_join) {
    request.type = RendezvousType::join;
    request.join = {setup.protocol, setup.code.server_tag, setup.code.room, {}};
  } else {
    request.type = RendezvousType::create;
    request.create = {setup.protocol, setup.mode == BridgeMode::quick_match, {}};
  }
  char text[512];
  bool answered = ask_server(request, answer, server);
  if (answered && answer.type == RendezvousType::cookie) {
    // The server's proof that this address is ours, sent back with the request.
    uint8_t* cookie = request.type == RendezvousType::create ? request.create.cookie : request.join.cookie;
    std::memcpy(cookie, answer.cookie.cookie, address_cookie_size);
    answered = ask_server(request, answer, server);
  }
  if (!answered) {
    std::snprintf(text, sizeof text, "no answer from the meeting server at %s; check --server or [online] server, or try again later", server_name);
    return fail_with(text);
  }
  if (server_error(answer) || answer.type != RendezvousType::room) return false;
  {
    std::lock_guard<std::mutex> guard(lock);
    room = answer.room;
    have_room = true;
    hosting = room.host;
    quick_role = hosting ? 1 : 2;
    if (!hosting) enet_known = false;  // a paired joiner's ENet joins from a port of its own
  }
  if (setup.mode == BridgeMode::room_join) code_secret = setup.code.secret;
  if (setup.mode == BridgeMode::room_host) code_secret = random_secret();
  bool made = false;
  {
    std::lock_guard<std::mutex> guard(lock);
    made = make_handshake_side(setup.mode != BridgeMode::quick_match, room.room, code_secret, own_side);
  }
  if (!made) return fail_with("cannot make this session's keys");
  if (setup.mode == BridgeMode::room_host) {
    char code[room_code_text_size];
    format_room_code({room.server_tag, room.room, code_secret}, code);
    char watch[watch_code_text_size];
    format_watch_code({room.server_tag, room.room}, watch);
    std::printf("room code: %s\nwatch code: %s\n", code, watch);
    std::fflush(stdout);
    std::snprintf(waiting_text, sizeof waiting_text, "room code %s (watch %s): waiting for your friend", code, watch);
  } else {
    if (setup.mode == BridgeMode::quick_match) {
      // No code to pass on: the watch code is how friends find the match.
      char watch[watch_code_text_size];
      format_watch_code({room.server_tag, room.room}, watch);
      std::printf("watch code: %s\n", watch);
      std::fflush(stdout);
    }
    std::snprintf(waiting_text, sizeof waiting_text, "%s",
                  setup.mode == BridgeMode::quick_match ? "waiting for another player" : "joining the room");
  }
  set_status(BridgeStatus::working, waiting_text);
  return true;
}

// Starts the checks with a fresh agent, trades offers through the room and
// waits for a working pair.
bool connect_room(const sockaddr_in& server) {
  char server_name[300];
  std::snprintf(server_name, sizeof server_name, "%s:%u", setup.server, static_cast<unsigned>(setup.server_port));
  char text[512];
  RendezvousMessage answer{};

  IceSetup ice{};
  ice.controlling = hosting;
  sockaddr_in relay{};
  if (room.turn_host[0] != '\0' && resolve(room.turn_host, room.turn_port, relay)) {
    inet_ntop(AF_INET, &relay.sin_addr, ice.turn_host, sizeof ice.turn_host);
    std::snprintf(ice.stun_host, sizeof ice.stun_host, "%s", ice.turn_host);
    ice.stun_port = ice.turn_port = room.turn_port;
    std::snprintf(ice.turn_user, sizeof ice.turn_user, "%s", room.turn_user);
    std::snprintf(ice.turn_password, sizeof ice.turn_password, "%s", room.turn_password);
  }
  ice.local_addresses = std::getenv("GRELMONT_ICE_ADDRESSES");
  if (!ice_start(ice, from_ice, text, sizeof text)) return fail_with(text);
  sodium_memzero(&ice, sizeof ice);
  {
    std::lock_guard<std::mutex> guard(lock);
    on_ice = true;
    peer_known = true;
  }
  const uint64_t gather_until = now_ms() + gather_wait_ms;
  while (ice_state() == IceState::gathering && now_ms() < gather_until && !stopping)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  RendezvousMessage exchange = member_request(RendezvousType::exchange);
  // The offer starts with the pin of this side's hello values, then the
  // connection offer.
  char offer[max_blob_size - pin_size];
  const std::size_t offer_size = ice_local_offer(offer, sizeof offer);
  if (offer_size == 0) return fail_with("no network address to offer the other player; check that this machine is on a network");
  {
    std::lock_guard<std::mutex> guard(lock);
    pin_of(own_side.kx.public_key, own_side.share, exchange.member.blob);
  }
  std::memcpy(exchange.member.blob + pin_size, offer, offer_size);
  exchange.member.blob_size = static_cast<uint16_t>(pin_size + offer_size);
  // Offers until the other side's has come.
  const uint64_t until = now_ms() + (hosting ? host_room_wait_ms : join_offer_wait_ms);
  while (!stopping) {
    if (now_ms() >= until) return fail_with("the other player did not come; ask for a new room code");
    if (!ask_server(exchange, answer, server)) {
      std::snprintf(text, sizeof text, "the meeting server at %s stopped answering; try again later", server_name);
      return fail_with(text);
    }
    if (server_error(answer)) return false;
    if (answer.type == RendezvousType::offer && answer.offer.blob_size > pin_size) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(exchange_every_ms));
  }
  if (stopping) return false;
  {
    std::lock_guard<std::mutex> guard(lock);
    std::memcpy(peer_pin, answer.offer.blob, pin_size);
  }
  if (!ice_set_remote_offer(reinterpret_cast<const char*>(answer.offer.blob + pin_size),
                            answer.offer.blob_size - pin_size))
    return fail_with("the other player's connection offer does not parse; both players need the same version of grelmont");
  // Once more, so that the server sees both offers taken and the host has
  // had the joiner's.
  ask_server(exchange, answer, server);
  set_status(BridgeStatus::working, "connecting to the other player");
  const uint64_t connect_until = now_ms() + connect_wait_ms;
  while (ice_state() != IceState::ready && !stopping) {
    if (ice_state() == IceState::failed || now_ms() >= connect_until)
      return fail_with("no path to the other player: neither a direct path nor the relay worked; try again later or another network");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A room host that refused a wrong code: the server turns that joiner away,
// and a fresh agent waits for the next one.
bool reopen_room(const sockaddr_in& server) {
  ice_stop();
  {
    std::lock_guard<std::mutex> guard(lock);
    on_ice = false;
    forget_peer();
    if (!make_handshake_side(setup.mode != BridgeMode::quick_match, room.room, code_secret, own_side)) {
      status = BridgeStatus::failed;
      std::snprintf(status_text, sizeof status_text, "cannot make this session's keys");
      return false;
    }
  }
  // The reopen names the joiner turned away by the pin its offer starts with.
  RendezvousMessage reopen = member_request(RendezvousType::reopen);
  {
    std::lock_guard<std::mutex> guard(lock);
    std::memcpy(reopen.member.blob, turned_away_pin, pin_size);
  }
  reopen.member.blob_size = pin_size;
  RendezvousMessage answer{};
  if (!ask_server(reopen, answer, server) || server_error(answer))
    return fail_with("the meeting server did not reopen the room; start again for a new room code");
  set_status(BridgeStatus::working, waiting_text);
  return connect_room(server);
}

void run(bool rooms, sockaddr_in server) {
  if (rooms && !(get_room(server) && connect_room(server))) return;
  uint64_t next_hello = 0;
  while (!stopping) {
    const uint64_t now = now_ms();
    bool reopen = false;
    {
      std::lock_guard<std::mutex> guard(lock);
      if (status == BridgeStatus::failed) break;
      reopen = reopen_wanted;
      reopen_wanted = false;
    }
    if (reopen && !reopen_room(server)) return;
    {
      std::lock_guard<std::mutex> guard(lock);
      // The joiner says hello until the host's sealed datagrams open: its
      // offer, and in a room, once the host's answer proved the code, its
      // own proof.
      if (!hosting && opened == 0 && now >= next_hello && (on_ice || peer_known)) {
        if (keyed && on_ice) send_hello_to_path(step_proof, own_proof);
        else send_hello_to_path(step_offer, nullptr);
        next_hello = now + hello_every_ms;
      }
      // A room's hellos that proved nothing for a while, and none that did:
      // the other side used another code (or only a forger spoke).
      if (on_ice && !keyed && unproved_since_ms != 0 &&
          now - unproved_since_ms >= (hosting ? host_wrong_code_ms : joiner_wrong_code_ms)) {
        if (hosting) {
          refuse_wrong_code();
        } else {
          send_wrong_code_notice();
          status = BridgeStatus::failed;
          std::snprintf(status_text, sizeof status_text,
                        "the host's answer does not prove this room code: the room code is wrong; check it with "
                        "your friend");
          break;
        }
      }
      // A direct host's hello that nothing sealed followed (a stranger's, or
      // a player who left) does not hold the host.
      if (hosting && !on_ice && keyed && opened == 0 && now - keyed_ms >= silent_peer_ms) {
        forget_peer();
        if (status == BridgeStatus::ready) status = BridgeStatus::working;
      }
    }
    pollfd p[2] = {{loopback, POLLIN, 0}, {direct, POLLIN, 0}};
    if (poll(p, direct >= 0 ? 2 : 1, 20) <= 0) continue;
    uint8_t data[datagram_room + 1];
    for (int i = 0; i < 2; ++i) {
      if ((p[i].revents & POLLIN) == 0 || (i == 1 && direct < 0)) continue;
      // A few datagrams a turn from each side, so neither starves the other.
      for (int k = 0; k < 64; ++k) {
        sockaddr_in from{};
        socklen_t from_size = sizeof from;
        const ssize_t n = recvfrom(p[i].fd, data, sizeof data, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &from_size);
        if (n <= 0) break;
        if (static_cast<std::size_t>(n) > datagram_room) {
          ++refused;
          continue;
        }
        if (i == 0) from_enet(data, static_cast<std::size_t>(n), from);
        else from_path(data, static_cast<std::size_t>(n), &from);
      }
    }
  }
}

void close_all() {
  if (loopback >= 0) close(loopback);
  if (direct >= 0) close(direct);
  if (server_socket >= 0) close(server_socket);
  loopback = direct = server_socket = -1;
}

}  // namespace

bool bridge_start(const BridgeSetup& s, uint16_t& loopback_port, char* error, std::size_t error_size) {
  setup = s;
  stopping = false;
  status = BridgeStatus::working;
  std::snprintf(status_text, sizeof status_text, "starting");
  quick_role = 0;
  keyed = on_ice = enet_known = peer_known = have_room = reopen_wanted = false;
  opened = 0;
  refused = 0;
  code_secret = 0;
  forget_derived();
  derive_tokens = derivations_per_second;
  derive_refill_ms = 0;
  if (!session_crypto_start() || !make_handshake_side(false, 0, 0, own_side))
    return std::snprintf(error, error_size, "cannot start the encryption"), false;
  hosting = s.mode == BridgeMode::direct_host || s.mode == BridgeMode::room_host;
  loopback = udp_socket(INADDR_LOOPBACK, 0);
  if (loopback < 0) return std::snprintf(error, error_size, "cannot open a UDP socket on 127.0.0.1"), false;
  sockaddr_in bound{};
  socklen_t bound_size = sizeof bound;
  getsockname(loopback, reinterpret_cast<sockaddr*>(&bound), &bound_size);
  loopback_port = ntohs(bound.sin_port);
  if (hosting || s.mode == BridgeMode::quick_match) {
    enet = sockaddr_in{};
    enet.sin_family = AF_INET;
    enet.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    enet.sin_port = htons(s.enet_port);
    enet_known = true;
  }
  const bool rooms = s.mode == BridgeMode::room_host || s.mode == BridgeMode::room_join || s.mode == BridgeMode::quick_match;
  sockaddr_in server{};
  if (rooms) {
    if (!resolve(s.server, s.server_port, server)) {
      close_all();
      return std::snprintf(error, error_size, "cannot find the meeting server '%s'; check its name (--server or [online] server)", s.server), false;
    }
    server_socket = udp_socket(INADDR_ANY, 0);
  } else if (s.mode == BridgeMode::direct_host) {
    direct = udp_socket(INADDR_ANY, s.port);
    if (direct < 0) {
      close_all();
      return std::snprintf(error, error_size, "cannot listen on UDP port %u (is another program using it?)",
                           static_cast<unsigned>(s.port)), false;
    }
  } else {
    if (!resolve(s.peer_host, s.port, peer)) {
      close_all();
      return std::snprintf(error, error_size, "cannot find the host '%s'; check its name or address", s.peer_host), false;
    }
    peer_known = true;
    direct = udp_socket(INADDR_ANY, 0);
  }
  if ((rooms && server_socket < 0) || (!rooms && direct < 0)) {
    close_all();
    return std::snprintf(error, error_size, "cannot open a UDP socket"), false;
  }
  worker = std::thread(run, rooms, server);
  return true;
}

BridgeStatus bridge_status(char* text, std::size_t size) {
  std::lock_guard<std::mutex> guard(lock);
  if (text != nullptr) std::snprintf(text, size, "%s", status_text);
  return status;
}

void bridge_expect_enet(uint16_t port) {
  std::lock_guard<std::mutex> guard(lock);
  enet = sockaddr_in{};
  enet.sin_family = AF_INET;
  enet.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  enet.sin_port = htons(port);
  enet_known = port != 0;
}

int bridge_quick_role() {
  std::lock_guard<std::mutex> guard(lock);
  return quick_role;
}

const char* bridge_path_name() { return on_ice ? ice_path_name(ice_path()) : "direct"; }

uint64_t bridge_refused() { return refused.load(); }

void bridge_stop() {
  stopping = true;
  if (worker.joinable()) worker.join();
  if (have_room && server_socket >= 0) {
    sockaddr_in server{};
    if (resolve(setup.server, setup.server_port, server)) {
      uint8_t out[request_size];
      const std::size_t n = write_rendezvous(member_request(RendezvousType::leave), out);
      sendto(server_socket, out, n, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&server), sizeof server);
    }
  }
  if (on_ice) ice_stop();
  std::lock_guard<std::mutex> guard(lock);
  session_crypto_wipe(crypto);
  handshake_wipe(own_side);
  forget_derived();
  sodium_memzero(own_proof, sizeof own_proof);
  // The code's secret, the room's token and the relay's credentials go too.
  code_secret = 0;
  sodium_memzero(&setup.code, sizeof setup.code);
  sodium_memzero(&room, sizeof room);
  have_room = on_ice = false;
  close_all();
}

void bridge_forget_player() {
  std::lock_guard<std::mutex> guard(lock);
  if (!hosting || !keyed) return;
  // The session refused this player (another version, other pictures, the
  // same side): the host waits for the next one, directly at once, through
  // a room once the server has opened it again.
  reopen_wanted = on_ice;
  std::memcpy(turned_away_pin, peer_pin, pin_size);
  if (on_ice) sodium_memzero(peer_pin, pin_size);
  forget_peer();
  if (status == BridgeStatus::ready) status = BridgeStatus::working;
}

bool bridge_room_member(uint8_t& server_tag, uint64_t& room_id, uint8_t (&token)[member_token_size]) {
  std::lock_guard<std::mutex> guard(lock);
  if (!have_room) return false;
  server_tag = room.server_tag;
  room_id = room.room;
  std::memcpy(token, room.token, member_token_size);
  return true;
}
