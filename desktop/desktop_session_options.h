// Command-line options of an online session. They are taken out of the
// command line before the desktop program's own options are read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/rollback.h"
#include "common/room_code.h"

enum class SessionRole : uint8_t { none, host, join };

struct SessionOptions {
  SessionRole role;
  uint16_t port;
  char host_name[256];      // --join: the host to join
  Side side;                // the side played on this machine
  uint32_t input_delay;     // frames between a key and its frame
  bool headless;            // no window, no sound: keys from a script
  const char* script_path;  // --headless: the input script
  uint32_t frames;          // --headless: frames to play
  uint32_t frame_ms;        // --headless: frame period
  char server[256];         // --server: the meeting server (empty: none)
  uint16_t server_port;
  bool room;                // --join with a room code
  RoomCode code;
  bool quick_match;         // --quick-match: a host or a joiner, as the server pairs
  bool from_menu;           // --from-menu: begun from the menu, which its end goes back to
};

enum class SessionOptionsOutcome : uint8_t { ok, usage_error };

// Reads the session options out of argv[1..] and puts the other arguments,
// argv[0] first, into `rest` (room for argc + 1 pointers; the count goes into
// rest_count). On usage_error writes the reason into `error`.
SessionOptionsOutcome parse_session_options(int argc, char** argv, SessionOptions& options,
                                            char** rest, int& rest_count, char* error,
                                            std::size_t error_size);

// Takes the meeting server from the settings when the command line named
// none; false (reason in error) for a value that is not HOST[:PORT].
bool use_settings_server(SessionOptions& options, const char* server, char* error, std::size_t error_size);

// The session part of the usage text.
extern const char session_usage[];
