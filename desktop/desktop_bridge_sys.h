// The sealed path under ENet. ENet talks to this bridge over 127.0.0.1; the
// bridge agrees fresh keys with the other player's bridge (hellos with X25519
// public keys), seals every ENet datagram with the session's AEAD and sends
// it over the path: a UDP socket for a direct session, or the ICE stream of
// a room made on a meeting server (direct, punched through both NATs, or
// relayed). Datagrams that do not open are dropped. It runs in a thread of
// its own; the session polls its status.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/rendezvous_protocol.h"
#include "common/room_code.h"

enum class BridgeMode : uint8_t { direct_host, direct_join, room_host, room_join, quick_match };

struct BridgeSetup {
  BridgeMode mode;
  char peer_host[256];     // direct_join: the host to join
  uint16_t port;           // direct_host: the UDP port to listen on; direct_join: the host's
  char server[256];        // rooms: the meeting server
  uint16_t server_port;
  RoomCode code;           // room_join
  uint16_t enet_port;      // hosting: where ENet listens on 127.0.0.1
  uint16_t protocol;       // the program's protocol version (rooms pair equal ones)
};

enum class BridgeStatus : uint8_t { working, ready, failed };

// Starts the bridge; joiner modes return in loopback_port the port ENet joins.
bool bridge_start(const BridgeSetup& setup, uint16_t& loopback_port, char* error, std::size_t error_size);

// working: text says what it waits for (a room code while a host waits);
// ready: the keys are agreed with the other side (a wrong code shows up
// after, as a failure); failed: text says why and what to do next.
BridgeStatus bridge_status(char* text, std::size_t size);

// Where a joiner's ENet sends from (127.0.0.1:port): the bridge takes ENet's
// datagrams from there only, not from whichever local program spoke first.
void bridge_expect_enet(uint16_t port);

// A quick match's role, once the server has paired: 1 host, 2 joiner, 0 not yet.
int bridge_quick_role();

// "host", "srflx" or "relay" for a room; "direct" for a direct session.
const char* bridge_path_name();

// Datagrams refused (forged, replayed, from a stranger) so far.
uint64_t bridge_refused();

// The room this side is a member of and its member token, for the uploads
// of the live match; false before the server gave one, or when direct.
bool bridge_room_member(uint8_t& server_tag, uint64_t& room, uint8_t (&token)[member_token_size]);

// Ends the room on the server and stops the thread; harmless to call again.
void bridge_stop();

// A host's session refused the player it was sealed with: the bridge lets
// it go and waits for the next one.
void bridge_forget_player();
