/*
 * Joins three layers: the options choose a bridge mode, the bridge carries the traffic to the
 * other player, and ENet talks to the bridge over 127.0.0.1. A host opens ENet first and then the
 * bridge, since the bridge needs ENet's port; a joiner starts the bridge first, since ENet needs
 * the port it sends to. In a quick match online_listen starts the bridge, online_quick_role is
 * polled for the role, and a player made joiner goes on to online_join over the same bridge.
 */
#include "desktop/desktop_online.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "common/net_protocol.h"
#include "desktop/desktop_bridge_sys.h"
#include "desktop/desktop_net_sys.h"

namespace {

// True while a bridge runs: online_join then reuses it, and online_close knows there is one to
// stop.
bool started = false;
uint16_t bridge_port = 0;  // where a joiner's ENet sends

BridgeSetup setup_of(const SessionOptions& so, BridgeMode mode) {
  BridgeSetup b{};
  b.mode = mode;
  std::snprintf(b.peer_host, sizeof b.peer_host, "%s", so.host_name);
  b.port = so.port;
  std::snprintf(b.server, sizeof b.server, "%s", so.server);
  b.server_port = so.server_port;
  b.code = so.code;
  b.protocol = protocol_version;
  return b;
}

bool needs_server(const SessionOptions& so, char* text, std::size_t size) {
  if (so.server[0] != '\0') return true;
  std::snprintf(text, size, "%s needs a meeting server: --server HOST[:PORT] or server = HOST[:PORT] in [online]",
                so.quick_match ? "--quick-match" : "a room code");
  return false;
}

}  // namespace

bool online_listen(SessionOptions& so, char* text, std::size_t size) {
  if (so.quick_match && !needs_server(so, text, size)) return false;
  BridgeSetup b = setup_of(so, so.quick_match            ? BridgeMode::quick_match
                               : so.server[0] != '\0'    ? BridgeMode::room_host
                                                         : BridgeMode::direct_host);
  if (!net_listen_loopback(b.enet_port, text, size)) return false;
  started = bridge_start(b, bridge_port, text, size);
  if (started) net_take_only_from_loopback(bridge_port);  // ENet hears the bridge alone
  return started;
}

// The status is read first, so a failed bridge gives -1 with its reason in text, whatever role it
// had reached.
int online_quick_role(char* text, std::size_t size) {
  if (bridge_status(text, size) == BridgeStatus::failed) return -1;
  return bridge_quick_role();
}

bool online_join(const SessionOptions& so, int& peer, bool (*pump)(const char* text), char* text,
                 std::size_t size) {
  if (so.room && !needs_server(so, text, size)) return false;
  if (!started) {
    if (!bridge_start(setup_of(so, so.room ? BridgeMode::room_join : BridgeMode::direct_join), bridge_port, text,
                      size))
      return false;
    started = true;
  }
  // A direct joiner's ENet starts at once (its first datagrams wait for the
  // keys); through a room it starts once the path is there.
  if (so.room || so.quick_match) {
    // Polls every 20 ms; pump gets the bridge's current text and ends the wait by returning false.
    // A false return leaves the bridge running, so online_close is still needed.
    for (;;) {
      const BridgeStatus s = bridge_status(text, size);
      if (s == BridgeStatus::failed) return false;
      if (s == BridgeStatus::ready) break;
      if (!pump(text)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  uint16_t enet_port = 0;
  if (!net_join("127.0.0.1", bridge_port, peer, text, size, &enet_port)) return false;
  bridge_expect_enet(enet_port);  // before ENet's first datagram, which goes out at its next service
  return true;
}

bool online_waiting(char* text, std::size_t size) {
  char status[512];
  const BridgeStatus s = bridge_status(status, sizeof status);
  if (s == BridgeStatus::failed) {
    std::snprintf(text, size, "%s", status);
    return false;
  }
  // Other working statuses leave text as the caller had it; only one beginning with the nine
  // characters of "room code" replaces it.
  if (s == BridgeStatus::working && std::strncmp(status, "room code", 9) == 0) std::snprintf(text, size, "%s", status);
  return true;
}

const char* online_path() { return bridge_path_name(); }

unsigned long long online_refused() { return bridge_refused(); }

void online_close() {
  if (started) bridge_stop();
  started = false;
}

void online_forget_player() { bridge_forget_player(); }
