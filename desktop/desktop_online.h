// How an online session reaches the other player: ENet on 127.0.0.1 behind
// the sealing bridge, directly (--host, --join HOST) or through a room of a
// meeting server (--server with --host, --join CODE, --quick-match).
#pragma once

#include <cstddef>

#include "desktop/desktop_session_options.h"

// Hosting: ENet listens on 127.0.0.1 and the bridge starts (and, with a
// server, asks for a room). For a quick match, `so` becomes a joiner's once
// the server pairs this player with one that waited.
bool online_listen(SessionOptions& so, char* text, std::size_t size);

// Joining: starts the bridge, waits (calling pump, which returns false to
// give up) until the keys are agreed, then joins ENet to it.
bool online_join(const SessionOptions& so, int& peer, bool (*pump)(const char* text), char* text,
                 std::size_t size);

// A quick match waits for the server's pairing: 1 host, 2 joiner, 0 not yet,
// -1 failed (text says why).
int online_quick_role(char* text, std::size_t size);

// While hosting: false with the reason once the bridge has failed; else the
// text to show while waiting (the room code, once there is one).
bool online_waiting(char* text, std::size_t size);

// The path taken: "direct", "host", "srflx" or "relay".
const char* online_path();

// Datagrams the bridge dropped: forged, replayed, from strangers.
unsigned long long online_refused();

// The session refused its player: the bridge waits for the next one.
void online_forget_player();

// Stops the bridge and ends the room; after net_close.
void online_close();
