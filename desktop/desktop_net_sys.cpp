#include "desktop/desktop_net_sys.h"

#include <enet/enet.h>

#include <cstdio>
#include <cstring>

namespace {

// Room for the player, a joiner to refuse and connections still opening or
// closing; a source address holds at most two of them, and one that has not
// finished opening (or closing) within the limit is dropped, so that forged
// connection requests cannot keep a real player out.
constexpr std::size_t peer_room = 8;
constexpr std::size_t peers_per_address = 2;
constexpr enet_uint32 half_open_limit_ms = 1500;
// ENet's own limit on unanswered reliable messages: above the session's
// silence limit, which counts from the last message heard, so that the
// session and not ENet's backed-off retransmissions decides when a peer is
// gone.
constexpr enet_uint32 reliable_limit_ms = 15000;
// Once connected: the session's own limits, and no throttling of the
// unreliable inputs: ENet would drop most of them for a while after an
// outage, leaving the session mute once the path is back.
void configure_peer(ENetPeer* peer) {
  enet_peer_timeout(peer, 0, reliable_limit_ms, reliable_limit_ms);
  enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_SCALE, 0);
}

// ENet doubles the wait before each resending of a reliable message: after
// an outage of a few seconds the next try may come seconds after the path is
// back, with the later reliable messages (checksums, the bye) queued behind
// it. The wait is kept to this.
constexpr enet_uint32 longest_resend_wait_ms = 400;

// Nothing the session sends is larger than this; ENet's defaults would hold
// 32 MB a peer while reassembling.
constexpr std::size_t largest_packet = 4096;
constexpr std::size_t waiting_data_room = 64 * 1024;
// Reliable messages and the unreliable inputs go on channels of their own:
// an input never waits behind a reliable message that is being sent again.
constexpr enet_uint8 reliable_channel = 0;
constexpr enet_uint8 input_channel = 1;
constexpr std::size_t channels = 2;

bool started = false;
bool listening = false;
ENetHost* host = nullptr;
ENetPacket* held_packet = nullptr;  // the packet of the last received event
ENetPeerState seen_state[peer_room];
enet_uint32 seen_since[peer_room];

bool start_enet(char* error, std::size_t error_size) {
  if (started) return true;
  if (enet_initialize() != 0) {
    std::snprintf(error, error_size, "the network layer could not be started");
    return false;
  }
  started = true;
  return true;
}

void cap_resend_waits() {
  for (std::size_t i = 0; i < host->peerCount; ++i) {
    ENetList& sent = host->peers[i].sentReliableCommands;
    for (ENetListIterator it = enet_list_begin(&sent); it != enet_list_end(&sent); it = enet_list_next(it)) {
      ENetOutgoingCommand& command = *reinterpret_cast<ENetOutgoingCommand*>(it);
      if (command.roundTripTimeout > longest_resend_wait_ms) command.roundTripTimeout = longest_resend_wait_ms;
    }
  }
}

// Datagrams without the right checksum (stray or forged) are dropped by ENet.
void guard_host() {
  host->checksum = enet_crc32;
  host->duplicatePeers = peers_per_address;
  host->maximumPacketSize = largest_packet;
  host->maximumWaitingData = waiting_data_room;
  for (std::size_t i = 0; i < peer_room; ++i) seen_state[i] = ENET_PEER_STATE_DISCONNECTED;
}

bool settled(ENetPeerState state) {
  return state == ENET_PEER_STATE_DISCONNECTED || state == ENET_PEER_STATE_CONNECTED ||
         state == ENET_PEER_STATE_ZOMBIE;
}

// Drops the connections that have been opening or closing for too long.
void drop_half_open() {
  const enet_uint32 now = enet_time_get();
  for (std::size_t i = 0; i < host->peerCount && i < peer_room; ++i) {
    ENetPeer& peer = host->peers[i];
    if (peer.state != seen_state[i]) {
      seen_state[i] = peer.state;
      seen_since[i] = now;
      continue;
    }
    if (settled(peer.state) || now - seen_since[i] < half_open_limit_ms) continue;
    enet_peer_reset(&peer);
    seen_state[i] = ENET_PEER_STATE_DISCONNECTED;
  }
}

int index_of(ENetPeer* peer) { return static_cast<int>(peer - host->peers); }

// The one source a host behind the sealing bridge takes datagrams from.
ENetAddress only_source{};

int from_other_sources(ENetHost* h, ENetEvent*) {
  return h->receivedAddress.host == only_source.host && h->receivedAddress.port == only_source.port ? 0 : 1;
}

void release_held_packet() {
  if (held_packet == nullptr) return;
  enet_packet_destroy(held_packet);
  held_packet = nullptr;
}

}  // namespace

bool net_listen(uint16_t port, char* error, std::size_t error_size) {
  if (!start_enet(error, error_size)) return false;
  ENetAddress address{};
  address.host = ENET_HOST_ANY;
  address.port = port;
  host = enet_host_create(&address, peer_room, channels, 0, 0);
  if (host == nullptr) {
    std::snprintf(error, error_size, "cannot listen on UDP port %u (is another program using it?)",
                  static_cast<unsigned>(port));
    return false;
  }
  guard_host();
  listening = true;
  return true;
}

bool net_listen_loopback(uint16_t& port, char* error, std::size_t error_size) {
  if (!start_enet(error, error_size)) return false;
  ENetAddress address{};
  enet_address_set_host_ip(&address, "127.0.0.1");
  address.port = 0;
  host = enet_host_create(&address, peer_room, channels, 0, 0);
  if (host == nullptr) {
    std::snprintf(error, error_size, "cannot open a UDP socket on 127.0.0.1");
    return false;
  }
  guard_host();
  listening = true;
  port = host->address.port;
  return port != 0;
}

void net_take_only_from_loopback(uint16_t port) {
  if (host == nullptr) return;
  enet_address_set_host_ip(&only_source, "127.0.0.1");
  only_source.port = port;
  host->intercept = from_other_sources;
}

bool net_join(const char* name, uint16_t port, int& peer, char* error, std::size_t error_size,
              uint16_t* local_port) {
  if (!start_enet(error, error_size)) return false;
  ENetAddress address{};
  if (enet_address_set_host(&address, name) != 0) {
    std::snprintf(error, error_size, "cannot find the host '%s'", name);
    return false;
  }
  address.port = port;
  ENetAddress local{};
  enet_address_set_host_ip(&local, "127.0.0.1");
  host = enet_host_create(local_port != nullptr ? &local : nullptr, 1, channels, 0, 0);
  if (host == nullptr) {
    std::snprintf(error, error_size, "cannot open a UDP socket");
    return false;
  }
  if (local_port != nullptr) *local_port = host->address.port;
  guard_host();
  ENetPeer* p = enet_host_connect(host, &address, channels, 0);
  if (p == nullptr) {
    std::snprintf(error, error_size, "cannot connect to %s:%u", name, static_cast<unsigned>(port));
    return false;
  }
  enet_peer_timeout(p, 0, reliable_limit_ms, reliable_limit_ms);
  peer = index_of(p);
  return true;
}

bool net_service(NetEvent& event, uint32_t timeout_ms) {
  release_held_packet();
  if (host == nullptr) return false;
  if (listening) drop_half_open();
  cap_resend_waits();
  ENetEvent e;
  if (enet_host_service(host, &e, timeout_ms) <= 0) return false;
  event.peer = index_of(e.peer);
  event.data = nullptr;
  event.size = 0;
  switch (e.type) {
    case ENET_EVENT_TYPE_CONNECT:
      configure_peer(e.peer);
      event.kind = NetEventKind::connected;
      return true;
    case ENET_EVENT_TYPE_RECEIVE:
      held_packet = e.packet;
      event.kind = NetEventKind::received;
      event.data = e.packet->data;
      event.size = e.packet->dataLength;
      return true;
    case ENET_EVENT_TYPE_DISCONNECT:
      event.kind = NetEventKind::disconnected;
      return true;
    case ENET_EVENT_TYPE_NONE:
      break;
  }
  return false;
}

void net_send(int peer, const uint8_t* data, std::size_t size, bool reliable) {
  if (host == nullptr || peer < 0 || static_cast<std::size_t>(peer) >= host->peerCount) return;
  ENetPacket* packet = enet_packet_create(data, size, reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  if (packet == nullptr) return;
  if (enet_peer_send(&host->peers[peer], reliable ? reliable_channel : input_channel, packet) != 0)
    enet_packet_destroy(packet);
}

void net_flush() {
  if (host != nullptr) enet_host_flush(host);
}

void net_disconnect(int peer) {
  if (host == nullptr || peer < 0 || static_cast<std::size_t>(peer) >= host->peerCount) return;
  enet_peer_disconnect_later(&host->peers[peer], 0);
}

uint32_t net_round_trip_ms(int peer) {
  if (host == nullptr || peer < 0 || static_cast<std::size_t>(peer) >= host->peerCount) return 0;
  return host->peers[peer].roundTripTime;
}

void net_close() {
  release_held_packet();
  if (host != nullptr) {
    enet_host_flush(host);
    enet_host_destroy(host);
    host = nullptr;
    listening = false;
  }
  if (started) enet_deinitialize();
  started = false;
}
