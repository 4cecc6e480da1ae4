// The network layer of the desktop program: every ENet call goes through
// these functions. One host (listening or joining) at a time; peers are
// small numbers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/net_transport.h"  // NetEvent

// Listens on the UDP port of every interface, room for a player, joiners to
// refuse and connections opening or closing (at most two from one address,
// none opening for more than 1.5 s). On failure writes into `error`.
bool net_listen(uint16_t port, char* error, std::size_t error_size);

// The same on 127.0.0.1 only, on a free port written into `port`: for a
// host whose datagrams come through the sealing bridge.
bool net_listen_loopback(uint16_t& port, char* error, std::size_t error_size);

// The listening host takes datagrams from 127.0.0.1:port only (the sealing
// bridge's socket): another program on this machine cannot reach it past
// the bridge.
void net_take_only_from_loopback(uint16_t port);

// Starts connecting to host:port; the connected event tells when it is done.
// With local_port, from a socket on 127.0.0.1 whose port it writes there
// (for a joiner whose datagrams go through the sealing bridge).
bool net_join(const char* host, uint16_t port, int& peer, char* error, std::size_t error_size,
              uint16_t* local_port = nullptr);

// Takes the next event, waiting at most timeout_ms; false when none came.
bool net_service(NetEvent& event, uint32_t timeout_ms);

// Queues a message; reliable ones are sent again until they arrive.
void net_send(int peer, const uint8_t* data, std::size_t size, bool reliable);

// Sends what is queued now.
void net_flush();

// Disconnects once the queued messages are out.
void net_disconnect(int peer);

// The smoothed round-trip time to a peer.
uint32_t net_round_trip_ms(int peer);

// Closes the host and ENet; harmless to call again.
void net_close();
