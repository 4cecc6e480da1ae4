// A transport without a network: endpoints in one process, messages handed
// over on a clock the caller moves, with delay, jitter, loss and cuts chosen
// per direction. Reliable messages keep their order and are lost only in a
// cut that never ends (as a connection that has died); unreliable ones may
// be lost, and jitter reorders them. A peer's number is its endpoint's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/net_protocol.h"
#include "common/net_transport.h"

constexpr int loop_endpoints = 4;
constexpr uint64_t loop_forever = ~uint64_t{0};

struct LoopLink {
  uint32_t delay_ms;
  uint32_t jitter_ms;     // each message waits delay + 0..jitter
  uint32_t loss_percent;  // of unreliable messages
  uint64_t cut_from;      // nothing passes from cut_from to cut_until
  uint64_t cut_until;     // (reliable messages pass after it; loop_forever: never)
};

struct LoopDatagram {
  int from;
  int to;
  uint64_t due;
  uint64_t order;
  NetEventKind kind;
  bool reliable;
  std::size_t size;
  uint8_t data[max_message_size];
};

// Sees every message as it is sent and may change it; false drops it.
using LoopTamper = bool (*)(void* context, int from, int to, uint8_t* data, std::size_t& size);

struct LoopNetwork;

struct LoopEndpoint {
  LoopNetwork* network;
  int index;
  uint16_t port;  // listening on it; 0: not
  bool connected_to[loop_endpoints];
  uint8_t held[max_message_size];  // the message of the last received event
};

struct LoopNetwork {
  uint64_t now_ms;  // moved by the caller
  uint32_t random;
  uint64_t order;
  LoopEndpoint endpoints[loop_endpoints];
  LoopLink links[loop_endpoints][loop_endpoints];  // [from][to]
  uint64_t last_reliable_due[loop_endpoints][loop_endpoints];
  std::vector<LoopDatagram> queue;
  LoopTamper tamper;
  void* tamper_context;
};

void loop_start(LoopNetwork& network, uint32_t seed);

// The transport of one endpoint.
Transport loop_transport(LoopNetwork& network, int endpoint);

// The same link both ways.
void loop_link_both(LoopNetwork& network, int a, int b, const LoopLink& link);
