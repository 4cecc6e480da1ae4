/*
 * Passes messages between endpoints of one process through a single queue, each entry stamped with
 * the time it falls due. The functions behind a Transport find their endpoint through the context
 * pointer, and what they send goes through post_at, which applies delay, jitter, cuts and loss.
 * loop_service hands an endpoint its earliest entry already due by the network's clock. loop_start
 * has to run first, since it sets the pointers these functions follow.
 */
#include "common/net_loopback.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t queue_room = 1 << 14;

uint32_t next_random(LoopNetwork& n) {
  n.random = n.random * 1664525u + 1013904223u;
  // The low bits of such a generator repeat after short periods, so they are dropped before
  // callers take a remainder; the result has 24 bits.
  return n.random >> 8;
}

LoopEndpoint& endpoint(void* context) { return *static_cast<LoopEndpoint*>(context); }

bool valid(int peer) { return peer >= 0 && peer < loop_endpoints; }

// Queues a message or an event sent at `sent` from one endpoint to another,
// as the link between them lets it pass.
void post_at(LoopNetwork& n, uint64_t sent, int from, int to, NetEventKind kind, const uint8_t* data,
             std::size_t size, bool reliable) {
  const LoopLink& link = n.links[from][to];
  // With delay 40 and jitter 10, a message sent at 100 is due from 140 to 150. A link without
  // jitter draws no number, so turning jitter on shifts the random sequence for the whole network.
  uint64_t due = sent + link.delay_ms + (link.jitter_ms != 0 ? next_random(n) % (link.jitter_ms + 1) : 0);
  // The time of sending decides, so a message sent just before the cut still arrives during it.
  if (sent >= link.cut_from && sent < link.cut_until) {
    if (!reliable || link.cut_until == loop_forever) return;
    due = link.cut_until + link.delay_ms;  // sent again once the path is back
  } else if (!reliable && link.loss_percent != 0 && next_random(n) % 100 < link.loss_percent) {
    return;
  }
  if (reliable) {
    // Jitter may give a later message an earlier time: after one due at 150, one computed as 142
    // is raised to 150, and order then keeps it second.
    if (due < n.last_reliable_due[from][to]) due = n.last_reliable_due[from][to];
    n.last_reliable_due[from][to] = due;
  }
  // A full queue drops the message, reliable or not, which keeps the vector within the room
  // reserved by loop_start.
  if (n.queue.size() >= queue_room) return;
  LoopDatagram d;
  d.from = from;
  d.to = to;
  d.due = due;
  d.order = n.order++;
  d.kind = kind;
  d.reliable = reliable;
  d.size = size;
  if (size > 0) std::memcpy(d.data, data, size);
  n.queue.push_back(d);
}

void post(LoopNetwork& n, int from, int to, NetEventKind kind, const uint8_t* data, std::size_t size,
          bool reliable) {
  post_at(n, n.now_ms, from, to, kind, data, size, reliable);
}

// An answer the other endpoint gives as soon as the message reaches it.
void answer(LoopNetwork& n, int from, int to, NetEventKind kind) {
  // With 30 ms there and 50 ms back, the answer is due in 80 ms, plus the jitter of the way back.
  // A cut is judged at the moment the answer sets out.
  post_at(n, n.now_ms + n.links[to][from].delay_ms, from, to, kind, nullptr, 0, true);
}

bool loop_listen(void* context, uint16_t port, char* error, std::size_t error_size) {
  LoopEndpoint& e = endpoint(context);
  for (const LoopEndpoint& other : e.network->endpoints) {
    if (other.port == port && other.index != e.index) {
      std::snprintf(error, error_size, "cannot listen on port %u", static_cast<unsigned>(port));
      return false;
    }
  }
  e.port = port;
  return true;
}

bool loop_join(void* context, const char* host, uint16_t port, int& peer, char* error, std::size_t error_size) {
  LoopEndpoint& e = endpoint(context);
  LoopNetwork& n = *e.network;
  (void)host;
  for (const LoopEndpoint& other : n.endpoints) {
    if (other.port != port || other.index == e.index) continue;
    peer = other.index;
    // The host hears of the connection one way later, the joiner a round trip later.
    post(n, e.index, other.index, NetEventKind::connected, nullptr, 0, true);
    answer(n, other.index, e.index, NetEventKind::connected);
    return true;
  }
  // The join still succeeds with a valid peer number, so the caller notices the failure by no
  // connected event arriving.
  peer = (e.index + 1) % loop_endpoints;  // nobody listens: no answer will come
  (void)error;
  (void)error_size;
  return true;
}

bool loop_service(void* context, NetEvent& event, uint32_t) {
  LoopEndpoint& e = endpoint(context);
  LoopNetwork& n = *e.network;
  // The queue's size stands for nothing found yet. The wait argument is ignored, as time moves
  // when the caller moves it.
  std::size_t best = n.queue.size();
  for (std::size_t i = 0; i < n.queue.size(); ++i) {
    const LoopDatagram& d = n.queue[i];
    if (d.to != e.index || d.due > n.now_ms) continue;
    if (best == n.queue.size() || d.due < n.queue[best].due ||
        (d.due == n.queue[best].due && d.order < n.queue[best].order))
      best = i;
  }
  if (best == n.queue.size()) return false;
  const LoopDatagram& d = n.queue[best];
  event.kind = d.kind;
  event.peer = d.from;
  event.size = d.size;
  // Copied out because erasing the entry invalidates d; event.data holds until this endpoint's
  // next event overwrites it.
  std::memcpy(e.held, d.data, d.size);
  event.data = e.held;
  if (d.kind == NetEventKind::connected) e.connected_to[d.from] = true;
  if (d.kind == NetEventKind::disconnected) e.connected_to[d.from] = false;
  n.queue.erase(n.queue.begin() + static_cast<std::ptrdiff_t>(best));
  return true;
}

void loop_send(void* context, int peer, const uint8_t* data, std::size_t size, bool reliable) {
  LoopEndpoint& e = endpoint(context);
  LoopNetwork& n = *e.network;
  if (!valid(peer) || size > max_message_size) return;
  uint8_t copy[max_message_size];
  std::memcpy(copy, data, size);
  // The hook gets a copy, since the caller's data is const, and it may change the size too.
  if (n.tamper != nullptr && !n.tamper(n.tamper_context, e.index, peer, copy, size)) return;
  post(n, e.index, peer, NetEventKind::received, copy, size, reliable);
}

void loop_flush(void*) {}

void loop_disconnect(void* context, int peer) {
  LoopEndpoint& e = endpoint(context);
  LoopNetwork& n = *e.network;
  if (!valid(peer)) return;
  // Sent as reliable, so it arrives after the reliable messages already queued on this link.
  post(n, e.index, peer, NetEventKind::disconnected, nullptr, 0, true);
  // The side that disconnects hears of it once the other has acknowledged.
  answer(n, peer, e.index, NetEventKind::disconnected);
}

uint32_t loop_round_trip_ms(void* context, int peer) {
  LoopEndpoint& e = endpoint(context);
  if (!valid(peer)) return 0;
  return e.network->links[e.index][peer].delay_ms + e.network->links[peer][e.index].delay_ms;
}

void loop_close(void* context) { endpoint(context).port = 0; }

}  // namespace

void loop_start(LoopNetwork& n, uint32_t seed) {
  n.now_ms = 1;
  n.random = seed;
  n.order = 0;
  for (int i = 0; i < loop_endpoints; ++i) {
    n.endpoints[i] = LoopEndpoint{};
    n.endpoints[i].network = &n;
    n.endpoints[i].index = i;
    for (int j = 0; j < loop_endpoints; ++j) {
      n.links[i][j] = LoopLink{};
      n.last_reliable_due[i][j] = 0;
    }
  }
  n.queue.clear();
  n.queue.reserve(queue_room);
  n.tamper = nullptr;
  n.tamper_context = nullptr;
}

Transport loop_transport(LoopNetwork& n, int index) {
  // The transport keeps a pointer into n, so the network must stay in place and outlive it.
  return Transport{&n.endpoints[index], loop_listen,  loop_join,         loop_service,
                   loop_send,           loop_flush,   loop_disconnect,   loop_round_trip_ms,
                   loop_close};
}

void loop_link_both(LoopNetwork& n, int a, int b, const LoopLink& link) {
  n.links[a][b] = link;
  n.links[b][a] = link;
}
