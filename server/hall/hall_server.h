// The hall of fame: HTTP on TCP at the server's listening address, storage
// in SQLite or PostgreSQL, runs verified by replaying them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "server/hall/hall_live.h"

struct HallOptions {
  const char* listen = "127.0.0.1:7733";  // ADDR:PORT
  const char* database = nullptr;         // sqlite:PATH or postgresql://...; default sqlite in data_dir
  const char* data_dir = ".";
  const char* web_dir = nullptr;          // the web build, served at /play/
  const char* page_dir = nullptr;         // the hall-of-fame page; default: built in
  uint32_t threads = 16;                  // connections served at once
  uint32_t queue = 64;                    // connections waiting beyond those, then refused
  uint32_t verifiers = 0;                 // replays at once (0: one per processor)
  uint32_t db_connections = 16;           // connections to the database
  uint32_t rate = 20;                     // requests per second per client address (bursts of twice that)
  uint32_t lease_ms = 30000;              // how long a claimed run stays claimed
  uint32_t request_seconds = 30;          // longest time a connection may take for a request
  bool live = false;                      // live matches: only beside the rooms that announce them
  LiveLimits live_limits{};
};

// Starts serving in threads of its own; false with the reason in `error`.
bool hall_start(const HallOptions& options, char* error, std::size_t error_size);

// Stops serving and closes the database; harmless when not started.
void hall_stop();

// The TCP port actually listened on (for a port 0 in the address).
int hall_port();

// The rooms' announcements for live matches (nothing without them): a room's
// two members met, with their tokens (the host's first); a room's joiner
// was turned away.
void hall_room_matched(uint8_t server_tag, uint64_t room, const uint8_t (&host)[member_token_size],
                       const uint8_t (&joiner)[member_token_size]);
void hall_room_reopened(uint8_t server_tag, uint64_t room);
