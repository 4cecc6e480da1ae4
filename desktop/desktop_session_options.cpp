#include "desktop/desktop_session_options.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "common/options.h"

#include "common/net_protocol.h"
#include "common/whole_number.h"

const char session_usage[] =
    "\n"
    "Online versus (UDP port 7733 by default):\n"
    "  --host [PORT]          wait for a player to join; this side plays the hero\n"
    "  --join HOST[:PORT]     join a host; this side plays the invaders\n"
    "  --side hero|invaders   the side to play instead\n"
    "  --input-delay N        frames between a key and its effect (0 to 8, default 1)\n"
    "  --headless             no window and no sound; keys from --script\n"
    "  --script FILE          with --headless: the input script (only this side's keys)\n"
    "  --frames N             with --headless: frames to play\n"
    "  --frame-ms N           with --headless: frame period in ms (1 to 30, default 30)\n"
    "Every session option with a value also takes it as --option=VALUE.\n";

namespace {

// A whole number from low to high; false for anything else.
bool parse_number(const char* text, uint32_t low, uint32_t high, uint32_t& value) {
  return parse_whole_number(text, low, high, value);
}

bool parse_port(const char* text, uint16_t& port) {
  uint32_t value;
  if (!parse_number(text, 1, 65535, value)) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

// HOST or HOST:PORT.
bool parse_join(const char* text, SessionOptions& o) {
  const char* colon = std::strrchr(text, ':');
  std::size_t length = colon != nullptr ? static_cast<std::size_t>(colon - text) : std::strlen(text);
  if (length == 0 || length >= sizeof o.host_name) return false;
  if (colon != nullptr && !parse_port(colon + 1, o.port)) return false;
  std::memcpy(o.host_name, text, length);
  o.host_name[length] = '\0';
  return true;
}

bool fail(char* error, std::size_t error_size, const char* text, const char* name) {
  std::snprintf(error, error_size, text, name);
  return false;
}

bool check(const SessionOptions& o, bool side_given, bool delay_given, char* error,
           std::size_t error_size) {
  const bool scripted = o.script_path != nullptr || o.frames != 0 || o.frame_ms != frame_period_ms;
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

constexpr OptionDef session_option_defs[] = {
    {"--host", OptionValue::optional_number}, {"--join", OptionValue::required},
    {"--side", OptionValue::required},        {"--input-delay", OptionValue::required},
    {"--headless", OptionValue::none},        {"--script", OptionValue::required},
    {"--frames", OptionValue::required},      {"--frame-ms", OptionValue::required},
};

// One session option and its value (nullptr when none was given).
bool take_option(const char* name, const char* value, SessionOptions& o, bool& side_given, bool& delay_given,
                 char* error, std::size_t error_size) {
  if (std::strcmp(name, "--host") == 0 || std::strcmp(name, "--join") == 0) {
    const bool host = name[2] == 'h';
    if (o.role != SessionRole::none) return fail(error, error_size, "%s", "--host and --join are given together or twice");
    o.role = host ? SessionRole::host : SessionRole::join;
    if (!side_given) o.side = host ? Side::hero : Side::invaders;
    if (host) {
      if (value == nullptr || parse_port(value, o.port)) return true;
      return fail(error, error_size, "%s: the port is a number from 1 to 65535", name);
    }
    if (value != nullptr && parse_join(value, o)) return true;
    return fail(error, error_size, "%s needs HOST or HOST:PORT (port 1 to 65535)", name);
  }
  if (std::strcmp(name, "--headless") == 0) {
    if (value != nullptr) return fail(error, error_size, "%s takes no value", name);
    o.headless = true;
    return true;
  }
  if (value == nullptr) return fail(error, error_size, "%s: missing value", name);
  if (std::strcmp(name, "--side") == 0) {
    side_given = true;
    if (std::strcmp(value, "hero") != 0 && std::strcmp(value, "invaders") != 0)
      return fail(error, error_size, "%s needs hero or invaders", name);
    o.side = value[0] == 'h' ? Side::hero : Side::invaders;
  } else if (std::strcmp(name, "--input-delay") == 0) {
    delay_given = true;
    if (!parse_number(value, 0, max_input_delay, o.input_delay))
      return fail(error, error_size, "%s needs a whole number from 0 to 8", name);
  } else if (std::strcmp(name, "--script") == 0) {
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

SessionOptionsOutcome parse_session_options(int argc, char** argv, SessionOptions& o, char** rest,
                                            int& rest_count, char* error, std::size_t error_size) {
  o = SessionOptions{};
  o.port = default_port;
  o.input_delay = 1;
  o.frame_ms = frame_period_ms;
  bool side_given = false;
  bool delay_given = false;
  rest_count = 0;
  if (argc > 0) rest[rest_count++] = argv[0];
  // The other options, with their values, are the desktop program's.
  OptionReader reader = option_reader(argc, argv, session_option_defs, std::size(session_option_defs));
  OptionFound f;
  for (;;) {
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
  rest[rest_count] = nullptr;
  if (!check(o, side_given, delay_given, error, error_size)) return SessionOptionsOutcome::usage_error;
  return SessionOptionsOutcome::ok;
}
