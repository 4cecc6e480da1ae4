// Watch codes: the public part of a room code, its first two groups
// ("K7QD-2XMR": the server's tag and the room's id). A watcher needs nothing
// more, and it holds nothing of the secret the two players share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/room_code.h"

constexpr std::size_t watch_code_text_size = 10;  // 8 characters, a dash, the end

struct WatchCode {
  uint8_t server_tag;
  uint64_t room;
};

// Writes "TRRR-RRRR"; false when a part is out of range.
bool format_watch_code(const WatchCode& code, char (&text)[watch_code_text_size]);

// Reads a watch code ("K7QD-2XMR" or "K7QD2XMR", either case), or a whole
// room code, of which only the public part is kept. False for anything else.
bool parse_watch_code(const char* text, WatchCode& code);
