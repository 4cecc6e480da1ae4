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

constexpr uint8_t hello_kind = 0xA5;
constexpr uint8_t refusal_kind = 0xA6;
constexpr uint8_t handshake_magic[4] = {'G', 'M', 'H', '1'};
constexpr std::size_t hello_size = 1 + 4 + 1 + session_public_size;
// A refusal names the key it refuses: a joiner heeds only one of its own
// key, which a forger who merely knows the host's address cannot name.
constexpr std::size_t refusal_size = 1 + 4 + 1 + session_public_size;
constexpr uint8_t role_host = 1;
constexpr uint8_t role_joiner = 2;
constexpr uint8_t refused_wrong_code = 1;
constexpr uint8_t refused_busy = 2;
// A peer whose datagrams have not opened after this many tries, a second
// after the keys, has another code; a direct host that has heard nothing
// sealed from its peer for this long takes the next hello instead.
constexpr uint32_t failures_for_wrong_code = 3;
constexpr uint64_t wrong_code_after_ms = 1000;
constexpr uint64_t silent_peer_ms = 5000;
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
SessionKeyPair own_keys;
bool keyed = false;
uint8_t peer_public[session_public_size];
SessionCrypto crypto;
uint64_t opened = 0;
uint32_t failures = 0;
uint64_t keyed_ms = 0;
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

void send_hello_to_path() {
  uint8_t hello[hello_size];
  hello[0] = hello_kind;
  std::memcpy(hello + 1, handshake_magic, 4);
  hello[5] = hosting ? role_host : role_joiner;
  std::memcpy(hello + 6, own_keys.public_key, session_public_size);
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

void forget_peer() {
  keyed = false;
  peer_known = on_ice;
  opened = 0;
  failures = 0;
  session_crypto_wipe(crypto);
}

// A datagram from the other side (from: its address on a direct path).
void from_path(const uint8_t* data, std::size_t size, const sockaddr_in* from) {
  std::lock_guard<std::mutex> guard(lock);
  if (status == BridgeStatus::failed) return;
  const bool handshake = size >= 6 && std::memcmp(data + 1, handshake_magic, 4) == 0;
  if (handshake && data[0] == hello_kind && size == hello_size) {
    const uint8_t role = data[5];
    const uint8_t* key = data + 6;
    if (role != (hosting ? role_joiner : role_host)) return void(++refused);
    const bool known_key = keyed && std::memcmp(key, peer_public, session_public_size) == 0;
    const bool from_peer = from == nullptr || (peer_known && same(*from, peer));
    if (known_key && from_peer) {
      if (hosting) send_hello_to_path();  // the joiner's hello again: its answer was lost
      return;
    }
    if (keyed) {
      // Another player while this one plays (or a forger): told, not taken.
      ++refused;
      if (hosting && from != nullptr) send_refusal_to(from, refused_busy, key);
      return;
    }
    if (!hosting && from != nullptr && !same(*from, peer)) return void(++refused);
    std::memcpy(peer_public, key, session_public_size);
    if (!derive_session_keys(own_keys, peer_public, hosting, code_secret, crypto)) return void(++refused);
    keyed = true;
    keyed_ms = now_ms();
    if (status == BridgeStatus::working) {
      status = BridgeStatus::ready;
      std::snprintf(status_text, sizeof status_text, "connected");
    }
    if (from != nullptr) peer = *from, peer_known = true;
    if (hosting) send_hello_to_path();
    return;
  }
  if (handshake && data[0] == refusal_kind && size == refusal_size) {
    if (hosting || opened > 0 || (from != nullptr && !same(*from, peer)) ||
        sodium_memcmp(data + 6, own_keys.public_key, session_public_size) != 0)
      return void(++refused);
    status = BridgeStatus::failed;
    std::snprintf(status_text, sizeof status_text, "%s",
                  data[5] == refused_wrong_code
                      ? "the host refused this side: the room code is wrong; check it with your friend"
                      : "refused: the host already has a player");
    return;
  }
  if (!keyed || (from != nullptr && !same(*from, peer))) return void(++refused);
  uint8_t payload[datagram_room];
  const long n = open_datagram(crypto, data, size, payload, sizeof payload);
  if (n < 0) {
    ++refused;
    if (opened == 0 && ++failures >= failures_for_wrong_code && now_ms() - keyed_ms >= wrong_code_after_ms) {
      if (hosting) {
        send_refusal_to(from, refused_wrong_code, peer_public);
        std::fprintf(stderr, "grelmont: refused a player whose room code is wrong\n");
        // The host waits for the next player: directly at once, through a
        // room once the server has turned this one away.
        reopen_wanted = on_ice;
        forget_peer();
        status = BridgeStatus::working;
      } else {
        status = BridgeStatus::failed;
        std::snprintf(status_text, sizeof status_text,
                      "the host's messages do not open with this room code: the code is wrong; check it with your friend");
      }
    }
    return;
  }
  ++opened;
  if (enet_known)
    sendto(loopback, payload, static_cast<std::size_t>(n), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&enet),
           sizeof enet);
}

void from_ice(const uint8_t* data, std::size_t size) { from_path(data, size, nullptr); }

// A datagram from ENet.
void from_enet(const uint8_t* data, std::size_t size, const sockaddr_in& from) {
  std::lock_guard<std::mutex> guard(lock);
  if (from.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) return;
  if (!enet_known) enet = from, enet_known = true;
  if (!same(from, enet) || !keyed) return;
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
    request.join = {setup.protocol, setup.code.server_tag, setup.code.room};
  } else {
    request.type = RendezvousType::create;
    request.create = {setup.protocol, setup.mode == BridgeMode::quick_match, {}};
  }
  char text[512];
  bool answered = ask_server(request, answer, server);
  if (answered && request.type == RendezvousType::create && answer.type == RendezvousType::cookie) {
    // The server's proof that this address is ours, sent back with the create.
    std::memcpy(request.create.cookie, answer.cookie.cookie, address_cookie_size);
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
  if (setup.mode == BridgeMode::room_host) {
    code_secret = random_secret();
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
  char offer[max_blob_size];
  exchange.member.blob_size = static_cast<uint16_t>(ice_local_offer(offer, sizeof offer));
  if (exchange.member.blob_size == 0) return fail_with("no network address to offer the other player");
  std::memcpy(exchange.member.blob, offer, exchange.member.blob_size);
  // Offers until the other side's has come.
  const uint64_t until = now_ms() + (hosting ? host_room_wait_ms : join_offer_wait_ms);
  while (!stopping) {
    if (now_ms() >= until) return fail_with("the other player did not come; ask for a new room code");
    if (!ask_server(exchange, answer, server)) {
      std::snprintf(text, sizeof text, "the meeting server at %s stopped answering", server_name);
      return fail_with(text);
    }
    if (server_error(answer)) return false;
    if (answer.type == RendezvousType::offer && answer.offer.blob_size > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(exchange_every_ms));
  }
  if (stopping) return false;
  if (!ice_set_remote_offer(reinterpret_cast<const char*>(answer.offer.blob), answer.offer.blob_size))
    return fail_with("the other player's connection offer does not parse");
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
    make_session_key_pair(own_keys);
  }
  RendezvousMessage answer{};
  if (!ask_server(member_request(RendezvousType::reopen), answer, server) || server_error(answer))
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
      // The joiner says hello until the host's sealed datagrams open.
      if (!hosting && opened == 0 && now >= next_hello && (on_ice || peer_known)) {
        send_hello_to_path();
        next_hello = now + hello_every_ms;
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
  failures = 0;
  refused = 0;
  code_secret = 0;
  if (!session_crypto_start()) return std::snprintf(error, error_size, "cannot start the encryption"), false;
  make_session_key_pair(own_keys);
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
      return std::snprintf(error, error_size, "cannot find the meeting server '%s'", s.server), false;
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
      return std::snprintf(error, error_size, "cannot find the host '%s'", s.peer_host), false;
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
  sodium_memzero(&own_keys, sizeof own_keys);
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
