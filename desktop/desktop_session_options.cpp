/*
 * Turns the command line into SessionOptions in one pass and puts the arguments that are not
 * session options into rest. parse_session_options sets the defaults, take_option applies the
 * session options as they come, and check judges the combination once all are read, because they
 * may come in any order. side_given and delay_given are carried between these steps to tell an
 * explicit choice from a default. A failure leaves its message in the caller's error buffer.
 * use_settings_server comes after the parse and fills in a server when the command line named
 * none.
 */
#include "desktop/desktop_session_options.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "common/options.h"

#include "common/net_protocol.h"
#include "common/whole_number.h"
#include "common/rendezvous_protocol.h"

const char session_usage[] =
    "\n"
    "Online versus (UDP port 7733 by default):\n"
    "  --host [PORT]          wait for a player to join; this side plays the hero\n"
    "  --join HOST[:PORT]     join a host; this side plays the invaders\n"
    "  --server HOST[:PORT]   a meeting server (UDP port 7734 by default): --host gets a\n"
    "                         room code there, and a friend joins with it\n"
    "  --join CODE            join the room of a room code (K7QD-2XMR-9TZA-HW4C)\n"
    "  --quick-match          play the next player of the same version the server has\n"
    "  --side hero|invaders   the side to play instead\n"
    "  --input-delay N        frames between a key and its effect (0 to 8, default 1)\n"
    "  --headless             no window and no sound; keys from --script\n"
    "  --script FILE          with --headless: the input script (only this side's keys)\n"
    "  --frames N             with --headless: frames to play\n"
    "  --frame-ms N           with --headless: frame period in ms (1 to 30, default 30)\n"
    "  --from-menu            (the menu's own) a window's session ends back in the menu\n"
    "Every session option with a value also takes it as --option=VALUE.\n";

namespace {

// A whole number from low to high; false for anything else.
bool parse_number(const char* text, uint32_t low, uint32_t high, uint32_t& value) {
  return parse_whole_number(text, low, high, value);
}

// Port 0 is refused, and port is written only on success, so a default set beforehand stays in
// place.
bool parse_port(const char* text, uint16_t& port) {
  uint32_t value;
  if (!parse_number(text, 1, 65535, value)) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

// HOST or HOST:PORT, into name and port.
bool parse_host_port(const char* text, char (&name)[256], uint16_t& port) {
  // The last colon splits the text: "host:7000" gives length 4 and port 7000. Without a colon the
  // port is left as it was, which keeps the caller's default.
  const char* colon = std::strrchr(text, ':');
  std::size_t length = colon != nullptr ? static_cast<std::size_t>(colon - text) : std::strlen(text);
  // An empty name, as in ":7000", is refused, and so is one over 255 characters, since the array
  // must also hold the ending zero.
  if (length == 0 || length >= sizeof name) return false;
  if (colon != nullptr && !parse_port(colon + 1, port)) return false;
  std::memcpy(name, text, length);
  name[length] = '\0';
  return true;
}

// HOST or HOST:PORT.
bool parse_join(const char* text, SessionOptions& o) { return parse_host_port(text, o.host_name, o.port); }

// text is a printf format with one %s, which name fills; a message without an option's name is
// passed as name, with "%s" as the format. The constant false lets a caller report and return in
// one statement.
bool fail(char* error, std::size_t error_size, const char* text, const char* name) {
  std::snprintf(error, error_size, text, name);
  return false;
}

bool check(const SessionOptions& o, bool side_given, bool delay_given, char* error,
           std::size_t error_size) {
  // These need no given-flags: a null path, zero frames (take_option refuses 0) and the default
  // period stand for options left out.
  const bool scripted = o.script_path != nullptr || o.frames != 0 || o.frame_ms != frame_period_ms;
  // --quick-match sets the host role, so it meets this need as well.
  if (o.role == SessionRole::none) {
    if (o.headless || scripted || side_given || delay_given)
      return fail(error, error_size, "%s", "--headless, --script, --frames, --frame-ms, --side and --input-delay need --host or --join");
    return true;
  }
  if (!o.headless && scripted)
    return fail(error, error_size, "%s", "--script, --frames and --frame-ms need --headless");
  if (o.headless && (o.script_path == nullptr || o.frames == 0))
    return fail(error, error_size, "%s", "--headless needs --script FILE and --frames N");
  return true;
}

// take_option compares names one by one and treats whatever is left as --frame-ms, so a new entry
// here needs its own branch there.
constexpr OptionDef session_option_defs[] = {
    {"--host", OptionValue::optional_number}, {"--join", OptionValue::required},
    {"--side", OptionValue::required},        {"--input-delay", OptionValue::required},
    {"--headless", OptionValue::none},        {"--script", OptionValue::required},
    {"--frames", OptionValue::required},      {"--frame-ms", OptionValue::required},
    {"--server", OptionValue::required},      {"--quick-match", OptionValue::none},
    {"--from-menu", OptionValue::none},
};

// One session option and its value (nullptr when none was given).
bool take_option(const char* name, const char* value, SessionOptions& o, bool& side_given, bool& delay_given,
                 char* error, std::size_t error_size) {
  if (std::strcmp(name, "--host") == 0 || std::strcmp(name, "--join") == 0) {
    const bool host = name[2] == 'h';
    // --quick-match sets the role too, so it cannot be combined with these in either order: here
    // if it came first, in its own branch if it came second.
    if (o.role != SessionRole::none) return fail(error, error_size, "%s", "--host and --join are given together or twice");
    o.role = host ? SessionRole::host : SessionRole::join;
    // An earlier --side is kept, and a later one overwrites this default, so the order of the two
    // does not matter.
    if (!side_given) o.side = host ? Side::hero : Side::invaders;
    if (host) {
      if (value == nullptr || parse_port(value, o.port)) return true;
      return fail(error, error_size, "%s: the port is a number from 1 to 65535", name);
    }
    if (value != nullptr) {
      // The room code is tried before the host name. A mistyped code stops here with its own
      // message instead of being taken for a host to look up.
      const RoomCodeParse code = parse_room_code(value, o.code);
      if (code == RoomCodeParse::mistyped)
        return fail(error, error_size, "%s: the room code is mistyped; check it with your friend", name);
      o.room = code == RoomCodeParse::ok;
      if (o.room || parse_join(value, o)) return true;
    }
    return fail(error, error_size, "%s needs HOST, HOST:PORT (port 1 to 65535) or a room code", name);
  }
  if (std::strcmp(name, "--from-menu") == 0) {
    o.from_menu = true;
    return value == nullptr || fail(error, error_size, "%s takes no value", name);
  }
  if (std::strcmp(name, "--headless") == 0 || std::strcmp(name, "--quick-match") == 0) {
    if (value != nullptr) return fail(error, error_size, "%s takes no value", name);
    if (name[2] == 'h') {
      o.headless = true;
      return true;
    }
    if (o.role != SessionRole::none) return fail(error, error_size, "%s", "--quick-match goes without --host and --join");
    o.quick_match = true;
    // watch_bridge in the session changes this to join, and the side to the invaders, if the
    // server answers with role 2.
    o.role = SessionRole::host;  // until the server pairs
    if (!side_given) o.side = Side::hero;
    return true;
  }
  if (value == nullptr) return fail(error, error_size, "%s: missing value", name);
  if (std::strcmp(name, "--side") == 0) {
    side_given = true;
    if (std::strcmp(value, "hero") != 0 && std::strcmp(value, "invaders") != 0)
      return fail(error, error_size, "%s needs hero or invaders", name);
    // The first letter is enough, as only the two full words get past the comparison above.
    o.side = value[0] == 'h' ? Side::hero : Side::invaders;
  } else if (std::strcmp(name, "--input-delay") == 0) {
    delay_given = true;
    if (!parse_number(value, 0, max_input_delay, o.input_delay))
      return fail(error, error_size, "%s needs a whole number from 0 to 8", name);
  } else if (std::strcmp(name, "--server") == 0) {
    if (!parse_host_port(value, o.server, o.server_port))
      return fail(error, error_size, "%s needs HOST or HOST:PORT (port 1 to 65535)", name);
  } else if (std::strcmp(name, "--script") == 0) {
    // Only the pointer is kept, unlike the host and server names, which are copied; the text must
    // outlive o.
    o.script_path = value;
  } else if (std::strcmp(name, "--frames") == 0) {
    if (!parse_number(value, 1, 0x7FFFFFFFu, o.frames))
      return fail(error, error_size, "%s needs a whole number of at least 1", name);
  } else if (!parse_number(value, 1, frame_period_ms, o.frame_ms)) {
    return fail(error, error_size, "%s needs a whole number from 1 to 30", name);
  }
  return true;
}

}  // namespace

// rest receives argv[0] and the arguments not taken here, in their order: "prog --host 7000 --x"
// gives prog and --x, with rest_count 2. It needs room for argc + 1 pointers, for the case that
// nothing is taken.
SessionOptionsOutcome parse_session_options(int argc, char** argv, SessionOptions& o, char** rest,
                                            int& rest_count, char* error, std::size_t error_size) {
  o = SessionOptions{};
  o.port = default_port;
  o.input_delay = 1;
  o.frame_ms = frame_period_ms;
  o.server_port = default_server_port;
  bool side_given = false;
  bool delay_given = false;
  rest_count = 0;
  if (argc > 0) rest[rest_count++] = argv[0];
  // The other options, with their values, are the desktop program's.
  OptionReader reader = option_reader(argc, argv, session_option_defs, std::size(session_option_defs));
  OptionFound f;
  for (;;) {
    // The position is noted before next_option moves the reader on, so argv[at] below is the
    // argument this step began with.
    const int at = reader.next;
    const OptionStep step = next_option(reader, f, error, error_size);
    if (step == OptionStep::end) break;
    if (step == OptionStep::error) return SessionOptionsOutcome::usage_error;
    if (step != OptionStep::option) {
      rest[rest_count++] = argv[at];
      continue;
    }
    if (!take_option(f.def->name, f.value, o, side_given, delay_given, error, error_size))
      return SessionOptionsOutcome::usage_error;
  }
  // The closing null pointer matches argv's own form and is not counted in rest_count.
  rest[rest_count] = nullptr;
  if (!check(o, side_given, delay_given, error, error_size)) return SessionOptionsOutcome::usage_error;
  return SessionOptionsOutcome::ok;
}

// Call it after parse_session_options, which clears o and sets the default port that a setting
// without a port relies on.
bool use_settings_server(SessionOptions& o, const char* server, char* error, std::size_t error_size) {
  // The command line's server wins, together with its port, and an empty setting means no server;
  // neither case is an error.
  if (o.server[0] != '\0' || server[0] == '\0') return true;
  if (parse_host_port(server, o.server, o.server_port)) return true;
  std::snprintf(error, error_size, "[online] server = %s: needs HOST or HOST:PORT (port 1 to 65535)", server);
  return false;
}
