// What an online session needs of a network: datagram-like messages to
// numbered peers, reliable or not, and the peers' arrivals and departures.
// The desktop program's transport is ENet (desktop_net_sys); the tests'
// is the loopback (net_loopback), two sessions in one process.
#pragma once

#include <cstddef>
#include <cstdint>

enum class NetEventKind : uint8_t { connected, received, disconnected };

struct NetEvent {
  NetEventKind kind;
  int peer;
  const uint8_t* data;  // received: valid until the next service call
  std::size_t size;
};

struct Transport {
  void* context;
  // Listens for players; on failure writes into `error`.
  bool (*listen)(void* context, uint16_t port, char* error, std::size_t error_size);
  // Starts connecting; the connected event tells when it is done.
  bool (*join)(void* context, const char* host, uint16_t port, int& peer, char* error, std::size_t error_size);
  // The next event, waiting at most timeout_ms; false when none came.
  bool (*service)(void* context, NetEvent& event, uint32_t timeout_ms);
  void (*send)(void* context, int peer, const uint8_t* data, std::size_t size, bool reliable);
  void (*flush)(void* context);
  // Disconnects once the queued messages are out.
  void (*disconnect)(void* context, int peer);
  uint32_t (*round_trip_ms)(void* context, int peer);
  void (*close)(void* context);
};
