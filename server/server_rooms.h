// The meeting server's rooms: a fixed pool made at start-up, an index by id,
// rate limits per source address (apart for requests that prove their
// address). No sockets: the main loop hands each
// datagram in and sends what comes out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/rendezvous_protocol.h"

struct ServerConfig {
  uint8_t server_tag;
  uint32_t max_rooms;             // rooms at once
  uint32_t rooms_per_address;     // waiting rooms one address may hold
  uint32_t requests_per_second;   // per source address, after the burst
  uint32_t request_burst;
  uint64_t waiting_ms;            // a room with one player lasts this long
  uint64_t matched_ms;            // a room whose players met lasts this long after
  char turn_host[max_turn_text];  // empty: no relay
  uint16_t turn_port;
  const char* turn_secret;        // coturn's shared secret; nullptr without a relay
  uint32_t turn_lifetime_s;       // how long issued credentials last
};

struct RoomPool;

enum class RoomEventKind : uint8_t { created, joined, matched, left, expired, ended, reopened };

struct RoomEvent {
  RoomEventKind kind;
  uint64_t room;
  uint32_t address;  // the member's, for created and joined
};

// Called for each room event (the main loop logs one line for each).
using RoomEventSink = void (*)(const RoomEvent& event);

// Allocates every room and table once; nullptr when memory is short.
RoomPool* make_room_pool(const ServerConfig& config, RoomEventSink sink);
void free_room_pool(RoomPool* pool);

// Handles one datagram from address:port at now_ms (a monotonic clock) and
// returns the answer's size in `out` (0: no answer).
std::size_t handle_datagram(RoomPool& pool, const uint8_t* data, std::size_t size, uint32_t address,
                            uint16_t port, uint64_t now_ms, uint8_t (&out)[request_size]);

// Ends the rooms whose time is up; call about once a second.
void sweep_rooms(RoomPool& pool, uint64_t now_ms);

uint32_t rooms_in_use(const RoomPool& pool);

// The member tokens of a room with two members (the host's first), for the
// uploads of its live match; false when there is no such room.
bool room_tokens(const RoomPool& pool, uint64_t room, uint8_t (&host)[member_token_size],
                 uint8_t (&joiner)[member_token_size]);

// The bytes the pool holds for each room, for the benchmark.
std::size_t bytes_per_room();
