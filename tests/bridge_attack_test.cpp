// The sealing bridge of a direct session against datagrams forged with the
// other side's address and port: the test plays the other side (and its
// forger) on 127.0.0.1 with sockets of its own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "common/net_protocol.h"
#include "common/rendezvous_protocol.h"
#include "common/session_crypto.h"
#include "desktop/desktop_bridge_sys.h"

namespace {

constexpr uint8_t hello_kind = 0xA5;
constexpr uint8_t refusal_kind = 0xA6;
constexpr uint8_t magic[4] = {'G', 'M', 'H', '2'};
constexpr uint8_t role_host = 1;
constexpr uint8_t role_joiner = 2;
constexpr uint8_t step_offer = 1;
constexpr std::size_t key_at = 7;
constexpr std::size_t share_at = key_at + session_public_size;
constexpr std::size_t hello_size = share_at + handshake_share_size + proof_tag_size;

struct Socket {
  int fd = -1;
  uint16_t port = 0;
  Socket() {
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    port = ntohs(a.sin_port);
  }
  ~Socket() { close(fd); }
  void send_to(uint16_t to, const std::vector<uint8_t>& d) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(to);
    sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // The next datagram within wait_ms that `want` takes; empty when none.
  template <typename Want>
  std::vector<uint8_t> next(uint32_t wait_ms, Want want, uint16_t* from_port = nullptr) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (int turn = 0; turn < 10000; ++turn) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      uint8_t data[2048];
      sockaddr_in from{};
      socklen_t size = sizeof from;
      const ssize_t n = recvfrom(fd, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &size);
      if (n <= 0) continue;
      std::vector<uint8_t> d(data, data + n);
      if (!want(d)) continue;
      if (from_port != nullptr) *from_port = ntohs(from.sin_port);
      return d;
    }
    return {};
  }
};

uint16_t free_udp_port() {
  Socket s;
  return s.port;
}

bool is_hello(const std::vector<uint8_t>& d, uint8_t role) {
  return d.size() == hello_size && d[0] == hello_kind && std::memcmp(d.data() + 1, magic, 4) == 0 && d[5] == role;
}

std::vector<uint8_t> offer_of(const HandshakeSide& side) {
  std::vector<uint8_t> d(hello_size);
  d[0] = hello_kind;
  std::memcpy(d.data() + 1, magic, 4);
  d[5] = role_joiner;
  d[6] = step_offer;
  std::memcpy(d.data() + key_at, side.kx.public_key, session_public_size);
  std::memcpy(d.data() + share_at, side.share, handshake_share_size);
  return d;
}

BridgeStatus status_now(std::string& text) {
  char buffer[256];
  const BridgeStatus s = bridge_status(buffer, sizeof buffer);
  text = buffer;
  return s;
}

// The bridge under test, stopped at the end of the test whatever happens.
struct BridgeRun {
  bool started;
  char error[256] = "";
  explicit BridgeRun(const BridgeSetup& setup) {
    uint16_t loopback_port = 0;
    started = session_crypto_start() && bridge_start(setup, loopback_port, error, sizeof error);
  }
  ~BridgeRun() { bridge_stop(); }
};

// A refusal that anyone who knows the host's address could send does not end
// a joiner: only one that names the joiner's own key does.
TEST(BridgeForgery, AJoinerEndsOnlyOnARefusalOfItsOwnKey) {
  Socket host;  // the host's address, from which a forger also sends
  BridgeSetup setup{};
  setup.mode = BridgeMode::direct_join;
  std::snprintf(setup.peer_host, sizeof setup.peer_host, "127.0.0.1");
  setup.port = host.port;
  BridgeRun run(setup);
  ASSERT_TRUE(run.started) << run.error;
  uint16_t joiner_port = 0;
  const auto joiner_hello = [](const std::vector<uint8_t>& d) { return is_hello(d, role_joiner); };
  const std::vector<uint8_t> hello = host.next(3000, joiner_hello, &joiner_port);
  ASSERT_FALSE(hello.empty()) << "the joiner says hello";

  std::vector<uint8_t> other_key(session_public_size, 0x5A);
  const std::vector<uint8_t> own_key(hello.begin() + key_at, hello.begin() + key_at + session_public_size);
  struct Case {
    const char* what;
    std::vector<uint8_t> key;  // the key the refusal names (none: the short form)
    bool ends;
  };
  const Case cases[] = {
      {"a bare refusal", {}, false},
      {"a refusal of another key", other_key, false},
      {"a refusal of the joiner's key", own_key, true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> refusal = {refusal_kind, magic[0], magic[1], magic[2], magic[3], 2};
    for (const uint8_t b : c.key) refusal.push_back(b);
    host.send_to(joiner_port, refusal);
    // Two more hellos: the bridge has handled the refusal by then.
    for (int i = 0; i < 2; ++i) host.next(1000, joiner_hello);
    std::string text;
    const BridgeStatus s = status_now(text);
    if (c.ends) {
      EXPECT_EQ(s, BridgeStatus::failed) << c.what;
      EXPECT_NE(text.find("already has a player"), std::string::npos) << text;
    } else {
      EXPECT_NE(s, BridgeStatus::failed) << c.what << ": " << text;
    }
  }
}

// Datagrams forged with the joiner's address between its hello and its first
// sealed datagram do not make the host refuse it as a player with a wrong code.
TEST(BridgeForgery, AHostKeepsAJoinerWhoseFirstDatagramsAForgerBeat) {
  ASSERT_TRUE(session_crypto_start());  // for the test's own keys
  Socket enet;    // where the host's ENet would be
  Socket joiner;  // the joiner's address, from which a forger also sends
  BridgeSetup setup{};
  setup.mode = BridgeMode::direct_host;
  setup.port = free_udp_port();
  setup.enet_port = enet.port;
  BridgeRun run(setup);
  ASSERT_TRUE(run.started) << run.error;

  HandshakeSide side{};
  ASSERT_TRUE(make_handshake_side(false, 0, 0, side));
  joiner.send_to(setup.port, offer_of(side));
  const std::vector<uint8_t> host_hello =
      joiner.next(3000, [](const std::vector<uint8_t>& d) { return is_hello(d, role_host); });
  ASSERT_FALSE(host_hello.empty()) << "the host answers the hello";
  HandshakeKeys keys{};
  ASSERT_TRUE(derive_handshake(side, host_hello.data() + key_at, host_hello.data() + share_at, false, keys));
  SessionCrypto& crypto = keys.crypto;

  // The forger: datagrams that look sealed and open under no key.
  for (uint8_t i = 0; i < 5; ++i) {
    std::vector<uint8_t> forged(60, static_cast<uint8_t>(0x30 + i));
    forged[0] = 0xA7;
    joiner.send_to(setup.port, forged);
  }
  const std::string payload = "the joiner's first datagram";
  std::vector<uint8_t> sealed(payload.size() + sealed_overhead);
  sealed.resize(seal_datagram(crypto, reinterpret_cast<const uint8_t*>(payload.data()), payload.size(),
                              sealed.data(), sealed.size()));
  joiner.send_to(setup.port, sealed);
  const std::vector<uint8_t> got = enet.next(3000, [](const std::vector<uint8_t>&) { return true; });
  EXPECT_EQ(std::string(got.begin(), got.end()), payload) << "the joiner's datagram reaches the host's ENet";
  std::string text;
  EXPECT_NE(status_now(text), BridgeStatus::failed) << text;
}

// An answer forged with the meeting server's address, sent ahead of the
// server's own, does not decide for a joiner: the server's answer does.
TEST(BridgeForgery, AJoinerTakesOnlyTheServersOwnAnswer) {
  Socket server;  // the server's address, from which a forger also sends
  BridgeSetup setup{};
  setup.mode = BridgeMode::room_join;
  std::snprintf(setup.server, sizeof setup.server, "127.0.0.1");
  setup.server_port = server.port;
  setup.code = {4, 123456789, 987654321};
  setup.protocol = protocol_version;
  BridgeRun run(setup);
  ASSERT_TRUE(run.started) << run.error;
  RendezvousMessage request{};
  uint16_t joiner_port = 0;
  const std::vector<uint8_t> asked = server.next(
      3000,
      [&request](const std::vector<uint8_t>& d) {
        return parse_rendezvous(d.data(), d.size(), request) && request.type == RendezvousType::join;
      },
      &joiner_port);
  ASSERT_FALSE(asked.empty()) << "the joiner asks the server";

  // The forger knows what is asked and where from, not what the request held.
  RendezvousMessage forged{};
  forged.type = RendezvousType::error;
  forged.error = {RendezvousError::full, protocol_version, 4};
  RendezvousMessage real = request;
  real.type = RendezvousType::error;
  real.error = {RendezvousError::unknown_room, protocol_version, 4};
  for (const RendezvousMessage* m : {&forged, &real}) {
    uint8_t out[request_size];
    const std::size_t n = write_rendezvous(*m, out);
    server.send_to(joiner_port, std::vector<uint8_t>(out, out + n));
  }
  std::string text;
  BridgeStatus s = BridgeStatus::working;
  for (int i = 0; i < 200 && (s = status_now(text)) != BridgeStatus::failed; ++i) server.next(20, [](auto&) { return false; });
  EXPECT_EQ(s, BridgeStatus::failed);
  EXPECT_NE(text.find("knows no room"), std::string::npos) << text;
}

}  // namespace
