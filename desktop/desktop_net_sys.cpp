#include "desktop/desktop_net_sys.h"

#include <enet/enet.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t peer_room = 2;
constexpr enet_uint32 silence_limit_ms = 5000;

bool started = false;
ENetHost* host = nullptr;
ENetPacket* held_packet = nullptr;  // the packet of the last received event

bool start_enet(char* error, std::size_t error_size) {
  if (started) return true;
  if (enet_initialize() != 0) {
    std::snprintf(error, error_size, "the network layer could not be started");
    return false;
  }
  started = true;
  return true;
}

// Datagrams without the right checksum (stray or forged) are dropped by ENet.
void guard_host() { host->checksum = enet_crc32; }

int index_of(ENetPeer* peer) { return static_cast<int>(peer - host->peers); }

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
  host = enet_host_create(&address, peer_room, 1, 0, 0);
  if (host == nullptr) {
    std::snprintf(error, error_size, "cannot listen on UDP port %u (is another program using it?)",
                  static_cast<unsigned>(port));
    return false;
  }
  guard_host();
  return true;
}

bool net_listen_loopback(uint16_t& port, char* error, std::size_t error_size) {
  if (!start_enet(error, error_size)) return false;
  ENetAddress address{};
  enet_address_set_host_ip(&address, "127.0.0.1");
  address.port = 0;
  host = enet_host_create(&address, peer_room, 1, 0, 0);
  if (host == nullptr) {
    std::snprintf(error, error_size, "cannot open a UDP socket on 127.0.0.1");
    return false;
  }
  guard_host();
  port = host->address.port;
  return port != 0;
}

bool net_join(const char* name, uint16_t port, int& peer, char* error, std::size_t error_size) {
  if (!start_enet(error, error_size)) return false;
  ENetAddress address{};
  if (enet_address_set_host(&address, name) != 0) {
    std::snprintf(error, error_size, "cannot find the host '%s'", name);
    return false;
  }
  address.port = port;
  host = enet_host_create(nullptr, 1, 1, 0, 0);
  if (host == nullptr) {
    std::snprintf(error, error_size, "cannot open a UDP socket");
    return false;
  }
  guard_host();
  ENetPeer* p = enet_host_connect(host, &address, 1, 0);
  if (p == nullptr) {
    std::snprintf(error, error_size, "cannot connect to %s:%u", name, static_cast<unsigned>(port));
    return false;
  }
  enet_peer_timeout(p, 0, silence_limit_ms, silence_limit_ms);
  peer = index_of(p);
  return true;
}

bool net_service(NetEvent& event, uint32_t timeout_ms) {
  release_held_packet();
  if (host == nullptr) return false;
  ENetEvent e;
  if (enet_host_service(host, &e, timeout_ms) <= 0) return false;
  event.peer = index_of(e.peer);
  event.data = nullptr;
  event.size = 0;
  switch (e.type) {
    case ENET_EVENT_TYPE_CONNECT:
      enet_peer_timeout(e.peer, 0, silence_limit_ms, silence_limit_ms);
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
  if (enet_peer_send(&host->peers[peer], 0, packet) != 0) enet_packet_destroy(packet);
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
  }
  if (started) enet_deinitialize();
  started = false;
}
