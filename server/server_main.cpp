// grelmont-server: the meeting point of online sessions. It hands out
// rooms, tells each player what the other offers and which relay to use, and
// holds no game state.
#include <arpa/inet.h>
#include <sodium.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/net_protocol.h"
#include "common/rendezvous_protocol.h"
#include "common/room_code.h"
#include "server/server_net_sys.h"
#include "server/hall/hall_server.h"
#include "server/server_rooms.h"
#include "server/turn_credentials.h"

namespace {

const char usage[] =
    "Usage: grelmont-server [OPTION]...\n"
    "The meeting server of grelmont's online sessions (UDP port 7734 by default).\n"
    "\n"
    "  --listen ADDR:PORT        the address and UDP port to answer on (default 0.0.0.0:7734)\n"
    "  --turn HOST:PORT          the TURN relay both players are sent to\n"
    "  --turn-secret-file FILE   the relay's shared secret (a file of mode 0600)\n"
    "  --tag C                   this server's character in room codes (default 2)\n"
    "  --max-rooms N             rooms at once (default 4096)\n"
    "  --rate N                  requests per second from one address, to the rooms and to the\n"
    "                            hall of fame each (default 20)\n"
    "  --data-dir DIR            also serve the hall of fame over HTTP, on TCP at the\n"
    "                            same address and port, its runs in DIR/hall.sqlite\n"
    "  --database URL            the hall of fame's store instead: sqlite:PATH or\n"
    "                            postgresql://... (several servers may share one)\n"
    "  --web-dir DIR             the web build the hall of fame serves at /play/\n"
    "  --live-matches N          with the hall of fame: live matches held for watchers (default 64)\n"
    "  --watchers N              with the hall of fame: watchers of live matches in all (default 256)\n"
    "  -h, --help                this text\n"
    "  --version                 the version\n"
    "Every option with a value also takes it as --option=VALUE.\n";

struct Options {
  uint32_t listen_address;
  uint16_t listen_port;
  const char* turn;
  const char* turn_secret_file;
  uint8_t tag;
  uint32_t max_rooms;
  uint32_t rate;
  // The hall of fame, served when a data folder or a database is named.
  const char* data_dir;
  const char* database;
  const char* web_dir;
  uint32_t live_matches;
  uint32_t watchers;
};

// Written by the handler and polled by main's loop; 0 means keep running.
volatile std::sig_atomic_t stop_signal = 0;

void on_signal(int signal) { stop_signal = signal; }

void log_line(const char* text) {
  std::fprintf(stderr, "grelmont-server: %s\n", text);
  std::fflush(stderr);
}

// The switch has no default, so compilers that check enum switches can point out a kind added
// later.
const char* event_name(RoomEventKind kind) {
  switch (kind) {
    case RoomEventKind::created: return "created";
    case RoomEventKind::joined: return "joined";
    case RoomEventKind::matched: return "matched";
    case RoomEventKind::left: return "closed by a player";
    case RoomEventKind::expired: return "expired";
    case RoomEventKind::ended: return "ended";
    case RoomEventKind::reopened: return "reopened for another player";
  }
  return "?";
}

// The event sink receives nothing but the event, so the pool and tag reach tell_hall through these
// two. The pool stays null until make_room_pool has returned.
RoomPool* event_pool = nullptr;
uint8_t event_tag = 0;

// A room whose members met may become a live match, uploaded with their
// tokens; one whose joiner was turned away does not.
void tell_hall(const RoomEvent& e) {
  if (e.kind == RoomEventKind::matched && event_pool != nullptr) {
    uint8_t host[member_token_size], joiner[member_token_size];
    // The event carries only the room's id, so the tokens are copied out of the pool while the
    // room still has both members. If they cannot be had, nothing is announced. The copies are
    // wiped from the stack afterwards.
    if (room_tokens(*event_pool, e.room, host, joiner)) hall_room_matched(event_tag, e.room, host, joiner);
    sodium_memzero(host, sizeof host);
    sodium_memzero(joiner, sizeof joiner);
  } else if (e.kind == RoomEventKind::reopened) {
    hall_room_reopened(event_tag, e.room);
  }
}

// One line per room event. The room is named by its id only: the code's
// secret part never reaches the server.
void log_event(const RoomEvent& e) {
  // Runs inside handle_datagram and sweep_rooms, on the main loop's thread, so time spent here
  // delays the next answer.
  tell_hall(e);
  char text[128];
  // Address 0 marks an event with no sender to name, such as an expiry or a match.
  if (e.address != 0) {
    in_addr a{htonl(e.address)};
    char from[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a, from, sizeof from);
    std::snprintf(text, sizeof text, "room %011llx %s by %s", static_cast<unsigned long long>(e.room),
                  event_name(e.kind), from);
  } else {
    std::snprintf(text, sizeof text, "room %011llx %s", static_cast<unsigned long long>(e.room), event_name(e.kind));
  }
  log_line(text);
}

// Takes a plain decimal number from low to high and leaves value untouched on failure. strtoull
// alone would accept leading blanks and a sign, so the first character must be a digit, which also
// refuses empty text. A number too large for it comes back as the type's maximum and fails the
// test against high.
bool parse_count(const char* text, uint32_t low, uint32_t high, uint32_t& value) {
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (text[0] < '0' || text[0] > '9' || *end != '\0' || v < low || v > high) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

// 0: go on, otherwise the exit code plus one.
int parse_options(int argc, char** argv, Options& o) {
  // The initializer is positional: a member added in the middle of Options shifts every default
  // after it. The text members point into argv and are not copied.
  o = Options{0, default_server_port, nullptr, nullptr, 0, 4096, 20, nullptr, nullptr, nullptr, 64, 256};
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // The comma expression prints and yields 1, which main turns into exit code 0; the error
    // returns of 3 become exit code 2.
    if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) return std::fputs(usage, stdout), 1;
    if (std::strcmp(arg, "--version") == 0) return std::printf("grelmont-server %s\n", GRELMONT_VERSION), 1;
    char name[32] = "";
    const char* equals = std::strchr(arg, '=');
    // Both spellings end up in name and given: --rate=5 is split at the equals sign, while --rate
    // 5 takes the next argument and steps over it. A name of 32 characters or more leaves name
    // empty and so ends as an unknown option.
    const std::size_t length = equals != nullptr ? static_cast<std::size_t>(equals - arg) : std::strlen(arg);
    if (length < sizeof name) std::memcpy(name, arg, length), name[length] = '\0';
    const char* given = equals != nullptr ? equals + 1 : (i + 1 < argc ? argv[++i] : nullptr);
    // An option of no value is reported once it is known to be an option.
    const char* value = given != nullptr ? given : "";
    bool ok = true;
    if (std::strcmp(name, "--listen") == 0) {
      ok = given != nullptr && resolve_ipv4(value, default_server_port, o.listen_address, o.listen_port);
    } else if (std::strcmp(name, "--turn") == 0) {
      o.turn = value;
      // The colon is demanded here because main splits the relay's text at its last colon without
      // testing for null.
      ok = std::strlen(value) < max_turn_text && std::strchr(value, ':') != nullptr;
    } else if (std::strcmp(name, "--turn-secret-file") == 0) {
      o.turn_secret_file = value;
    } else if (std::strcmp(name, "--tag") == 0) {
      // Exactly one character is accepted; value[1] is read only once value[0] is known not to be
      // the terminator.
      const int tag = value[0] != '\0' && value[1] == '\0' ? server_tag_of(value[0]) : -1;
      ok = tag >= 0;
      o.tag = static_cast<uint8_t>(tag < 0 ? 0 : tag);
    } else if (std::strcmp(name, "--max-rooms") == 0) {
      ok = parse_count(value, 1, 1u << 20, o.max_rooms);
    } else if (std::strcmp(name, "--rate") == 0) {
      ok = parse_count(value, 1, 100000, o.rate);
    } else if (std::strcmp(name, "--data-dir") == 0) {
      o.data_dir = value;
    } else if (std::strcmp(name, "--database") == 0) {
      o.database = value;
    } else if (std::strcmp(name, "--web-dir") == 0) {
      o.web_dir = value;
    } else if (std::strcmp(name, "--live-matches") == 0) {
      ok = parse_count(value, 1, 4096, o.live_matches);
    } else if (std::strcmp(name, "--watchers") == 0) {
      ok = parse_count(value, 1, 65536, o.watchers);
    } else {
      return std::fprintf(stderr, "grelmont-server: unknown option '%s'\n%s", arg, usage), 3;
    }
    // Tested before ok, because a missing value was replaced by empty text and would otherwise be
    // reported as a bad one. For options that accept any text, this is the only check that catches
    // it.
    if (given == nullptr) return std::fprintf(stderr, "grelmont-server: %s: missing value\n%s", name, usage), 3;
    if (!ok) return std::fprintf(stderr, "grelmont-server: %s: bad value '%s'\n%s", name, value, usage), 3;
  }
  if ((o.turn == nullptr) != (o.turn_secret_file == nullptr))
    return std::fprintf(stderr, "grelmont-server: --turn and --turn-secret-file go together\n"), 3;
  return 0;
}

}  // namespace

// Setup runs in the order later steps need: options, libsodium, relay secret, room pool, UDP
// socket, signals, then the hall of fame. After that a single loop answers datagrams until a
// signal arrives. The exit code is 0 after a signal, 1 when startup fails and 2 for bad options.
int main(int argc, char** argv) {
  Options o;
  if (const int done = parse_options(argc, argv, o); done != 0) return done - 1;
  // Has to come before the pool, whose cookie key is drawn from libsodium's random source. A
  // result of 1 means it was already set up, so only negative values are failures.
  if (sodium_init() < 0) return log_line("cannot start libsodium"), 1;
  static char secret[260];
  ServerConfig config{};
  config.server_tag = o.tag;
  config.max_rooms = o.max_rooms;
  config.rooms_per_address = 4;
  config.requests_per_second = o.rate;
  // The bucket holds two seconds' worth: at the default rate of 20, a new address may send 40
  // requests at once and then 20 a second.
  config.request_burst = o.rate * 2;
  // An unmatched room lasts ten minutes. The match restarts its clock, after which it is kept for
  // one more minute.
  config.waiting_ms = 10 * 60 * 1000;
  config.matched_ms = 60 * 1000;
  config.turn_lifetime_s = 4 * 60 * 60;
  if (o.turn != nullptr) {
    char error[512];
    if (!read_secret_file(o.turn_secret_file, secret, sizeof secret, error, sizeof error))
      return log_line(error), 1;
    std::snprintf(config.turn_host, sizeof config.turn_host, "%s", o.turn);
    char* colon = std::strrchr(config.turn_host, ':');
    config.turn_port = static_cast<uint16_t>(std::strtoul(colon + 1, nullptr, 10));
    *colon = '\0';
    // The pool copies config, but this stays a pointer to the static buffer, which therefore must
    // keep the secret until the pool is freed.
    config.turn_secret = secret;
    // One set made now: the HMAC's library sets itself up before the first
    // room, not while answering.
    char user[max_turn_text], password[max_turn_text];
    if (!make_turn_credentials(secret, 0, "start", user, sizeof user, password, sizeof password))
      return log_line("cannot compute relay credentials"), 1;
    sodium_memzero(password, sizeof password);
  }
  RoomPool* pool = make_room_pool(config, log_event);
  if (pool == nullptr) return log_line("not enough memory for the rooms"), 1;
  // Set before the loop, as room events arise only from handling datagrams and from sweeping.
  event_pool = pool;
  event_tag = o.tag;
  char error[512];
  if (!server_socket_open(o.listen_address, o.listen_port, error, sizeof error)) return log_line(error), 1;

  struct sigaction action {};
  action.sa_handler = on_signal;  // no SA_RESTART: the wait ends at once
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // A write to a TCP peer that has gone then fails with an error instead of ending the whole
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  // The hall of fame: HTTP on TCP beside the rooms' UDP, at the same
  // address and port, in threads of its own.
  const bool hall = o.data_dir != nullptr || o.database != nullptr;
  if (hall) {
    in_addr a{htonl(o.listen_address)};
    char at[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a, at, sizeof at);
    static char listen[INET_ADDRSTRLEN + 8];
    std::snprintf(listen, sizeof listen, "%s:%u", at, static_cast<unsigned>(o.listen_port));
    HallOptions h;
    h.listen = listen;
    h.database = o.database;
    // Assigned only when given, so that with --database alone HallOptions keeps its own default.
    if (o.data_dir != nullptr) h.data_dir = o.data_dir;
    h.web_dir = o.web_dir;
    h.rate = o.rate;  // one address's requests a second, over HTTP as over UDP
    h.live = true;    // the rooms here announce their matches
    h.live_limits.matches = o.live_matches;
    h.live_limits.watchers = o.watchers;
    if (!hall_start(h, error, sizeof error)) {
      server_socket_close();
      free_room_pool(pool);
      return log_line(error), 1;
    }
    char text[96];
    std::snprintf(text, sizeof text, "the hall of fame answers on TCP %s", listen);
    log_line(text);
  }
  {
    char text[160];
    in_addr a{htonl(o.listen_address)};
    char at[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a, at, sizeof at);
    std::snprintf(text, sizeof text, "answering on %s:%u, tag %c, room for %u rooms, relay %s", at,
                  static_cast<unsigned>(o.listen_port), server_tag_char(o.tag), o.max_rooms,
                  o.turn != nullptr ? o.turn : "none");
    log_line(text);
  }
  uint8_t in[request_size];
  uint8_t out[request_size];
  uint64_t next_sweep = server_now_ms() + 1000;
  while (stop_signal == 0) {
    uint32_t address = 0;
    uint16_t port = 0;
    // The 250 ms limit lets the sweep run without traffic, and a signal landing just before the
    // wait is still noticed when it ends. An oversized datagram gives a size one above the
    // buffer's, so size must be checked before it is used to read from in.
    const std::size_t size = server_receive(in, sizeof in, address, port, 250);
    const uint64_t now = server_now_ms();
    if (size > 0) {
      const std::size_t reply = handle_datagram(*pool, in, size, address, port, now, out);
      if (reply > 0) server_send(out, reply, address, port);
    }
    if (now >= next_sweep) {
      sweep_rooms(*pool, now);
      // Counted from now and not from the missed time, so a long stall is followed by one sweep
      // and no burst: due at 5000 but run at 5200, the next comes at 6200.
      next_sweep = now + 1000;
    }
  }
  char text[96];
  // Logged before the teardown, since the count is read from the pool.
  std::snprintf(text, sizeof text, "stopping on signal %d; %u rooms dropped", static_cast<int>(stop_signal),
                rooms_in_use(*pool));
  log_line(text);
  if (hall) hall_stop();
  server_socket_close();
  free_room_pool(pool);
  // Last, because the pool's config pointed at the secret. Unlike a plain memset, this call is not
  // optimised away.
  sodium_memzero(secret, sizeof secret);
  return 0;
}
