// Watching a live match: the keys both players agreed on, read from the
// meeting server's hall of fame, played on the game core with its picture
// and sound. It joins at any moment, plays what it missed at full speed,
// then follows a few seconds behind the players. Nothing it does reaches the
// match: a watcher has no way to send a key.
#pragma once

#include <cstddef>
#include <cstdint>

struct DesktopOptions;
struct Settings;

struct WatchOptions {
  const char* code = nullptr;  // a watch code (K7QD-2XMR) or a whole room code
  char server[256] = "";       // the meeting server, HOST; empty: [online] server
  uint16_t server_port = 0;
  bool headless = false;       // no window, no sound: the figures and --dump-final at the end
};

enum class WatchOptionsOutcome : uint8_t { none, ok, usage_error };

// Takes --watch CODE, --server HOST[:PORT] and --headless out of argv[1..]
// when --watch is there (none otherwise), putting the rest, argv[0] first,
// into `rest` (room for argc + 1); on usage_error the reason is in `error`.
WatchOptionsOutcome parse_watch_options(int argc, char** argv, WatchOptions& watch, char** rest, int& rest_count,
                                        char* error, std::size_t error_size);

// Watches the match to its end, after the program's settings and signals
// are set up; the server comes from `watch` or else from the settings.
// Returns the exit code: 0 when it was watched to its end, 1 for any other
// end (the reason said on stderr and, with a window, in a message box), 2
// when the options do not apply.
int run_watch(const WatchOptions& watch, const DesktopOptions& options, const Settings& settings);

// The usage text of watching.
extern const char watch_usage[];
