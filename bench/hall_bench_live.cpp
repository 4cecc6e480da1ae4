// A live match's cost to the server for each watcher: grelmont-server with
// its hall of fame, one room matched over UDP as two players' programs do,
// both players uploading a versus match at the real pace (a key every few
// frames, an upload every half second, as the desktop program sends), and
// watchers following it over HTTP as `grelmont --watch` does. The server's
// processor time over the same wall time with no watcher is the floor; the
// cost per watcher is what the watchers add, per minute of match, and the
// memory the server's resident size grew by, per watcher.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_process.h"
#include "bench/bench_table.h"
#include "common/rendezvous_protocol.h"
#include "common/watch_code.h"

namespace {

constexpr int watchers = 24;            // within a match's 32
constexpr double phase_seconds = 12.0;  // wall time of each measured phase

struct Member {
  uint64_t room = 0;
  uint8_t tag = 0;
  char token[2 * member_token_size + 1] = "";
  uint8_t raw[member_token_size];
};

// One request and its answer to the meeting server.
bool ask(int fd, const sockaddr_in& server, RendezvousMessage& m, RendezvousMessage& answer) {
  uint8_t out[request_size], in[request_size];
  for (int attempt = 0; attempt < 20; ++attempt) {
    for (std::size_t i = 0; i < request_nonce_size; ++i) m.nonce[i] = static_cast<uint8_t>(std::rand());
    const std::size_t n = write_rendezvous(m, out);
    sendto(fd, out, n, 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 200) == 1) {
      const ssize_t got = recv(fd, in, sizeof in, 0);
      if (got > 0 && parse_rendezvous(in, static_cast<std::size_t>(got), answer)) return true;
    }
  }
  return false;
}

int udp_socket() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any);
  return fd;
}

void keep(Member& member, const RendezvousRoom& room) {
  member.room = room.room;
  member.tag = room.server_tag;
  std::memcpy(member.raw, room.token, member_token_size);
  for (std::size_t i = 0; i < member_token_size; ++i) std::snprintf(member.token + 2 * i, 3, "%02x", room.token[i]);
}

// A room made, joined and matched, as two players' bridges do.
bool make_match(uint16_t port, Member& host, Member& joiner) {
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int a = udp_socket(), b = udp_socket();
  RendezvousMessage m{}, answer{};
  m.type = RendezvousType::create;
  m.create.version = 0;
  bool ok = ask(a, server, m, answer) && answer.type == RendezvousType::cookie;
  if (ok) {
    std::memcpy(m.create.cookie, answer.cookie.cookie, address_cookie_size);
    ok = ask(a, server, m, answer) && answer.type == RendezvousType::room;
  }
  if (ok) keep(host, answer.room);
  RendezvousMessage j{};
  j.type = RendezvousType::join;
  j.join = {0, host.tag, host.room, {}};
  // A seat, too, goes only with the cookie the server sends the joiner's address.
  ok = ok && ask(b, server, j, answer) && answer.type == RendezvousType::cookie;
  if (ok) {
    std::memcpy(j.join.cookie, answer.cookie.cookie, address_cookie_size);
    ok = ask(b, server, j, answer) && answer.type == RendezvousType::room;
  }
  if (ok) keep(joiner, answer.room);
  // Offers traded: the host's, the joiner's (who fetches the host's), the host's fetch.
  for (Member* who : {&host, &joiner, &host}) {
    RendezvousMessage e{};
    e.type = RendezvousType::exchange;
    e.member.server_tag = who->tag;
    e.member.room = who->room;
    std::memcpy(e.member.token, who->raw, member_token_size);
    e.member.blob_size = 4;
    std::memcpy(e.member.blob, "blob", 4);
    ok = ok && ask(who == &host ? a : b, server, e, answer) && answer.type == RendezvousType::offer;
  }
  close(a);
  close(b);
  return ok;
}

uint64_t resident_bytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
  return 0;
}

}  // namespace

int live_watch_rows(const std::string& server_path, const std::string& dir) {
  std::signal(SIGPIPE, SIG_IGN);  // the server closes kept connections after a while
  uint16_t port = 0;
  {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof any;
    bind(probe, reinterpret_cast<const sockaddr*>(&any), sizeof any);
    getsockname(probe, reinterpret_cast<sockaddr*>(&any), &length);
    port = ntohs(any.sin_port);
    close(probe);
  }
  const pid_t server = spawn({server_path, "--listen", "127.0.0.1:" + std::to_string(port), "--data-dir", dir,
                              "--rate", "100000"},
                             nullptr, (dir + "/server.log").c_str());
  Member host, joiner;
  bool ok = false;
  for (int i = 0; i < 5 && !ok; ++i) {
    usleep(200000);
    ok = make_match(port, host, joiner);
  }
  if (!ok) {
    std::fprintf(stderr, "hall_bench: no match could be made on grelmont-server\n");
    std::system(("cat " + dir + "/server.log >&2").c_str());
    stop(server);
    return 1;
  }
  char code[watch_code_text_size];
  format_watch_code({host.tag, host.room}, code);
  const std::string path = std::string("/api/live/") + code;

  // The players: an upload each every half second of what the frames since
  // hold, a key every 7 frames, at 30 ms a frame.
  std::atomic<bool> stopping{false};
  std::atomic<int> refused{0};
  std::thread players([&] {
    httplib::Client c("127.0.0.1", port);
    c.set_keep_alive(true);
    std::string stream;
    std::size_t sent[2] = {0, 0};
    const auto start = std::chrono::steady_clock::now();
    uint32_t frame = 0;
    while (!stopping.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      const auto now = std::chrono::steady_clock::now();
      const uint32_t covered = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count() / 30);
      for (; frame < covered; ++frame)
        if (frame % 7 == 0) stream += std::to_string(frame) + (frame % 14 == 0 ? " down Z\n" : " up Z\n");
      for (int who = 0; who < 2; ++who) {
        const std::string body = stream.substr(sent[who]);
        httplib::Headers headers{{"Authorization", std::string("Bearer ") + (who == 0 ? host.token : joiner.token)}};
        const auto r = c.Post(path + "?offset=" + std::to_string(sent[who]) + "&frames=" + std::to_string(covered),
                              headers, body, "text/plain");
        // A connection the server closed is tried again at the next turn; an
        // answer lost on it shows as the length the server has.
        if (r && r->status == 200) sent[who] = stream.size();
        else if (r && r->status == 409) sent[who] = std::strtoull(r->body.c_str() + r->body.find("\"have\":") + 7, nullptr, 10);
        else if (r) {
          ++refused;
          std::fprintf(stderr, "hall_bench: an upload was refused (%d): %s\n", r->status, r->body.c_str());
        }
      }
    }
  });

  // The watchers, as grelmont --watch reads: held reads, again at once on news.
  std::atomic<long> reads{0};
  std::atomic<bool> watching{false};
  std::vector<std::thread> crowd;
  for (int w = 0; w < watchers; ++w) {
    crowd.emplace_back([&, w] {
      while (!watching.load() && !stopping.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      httplib::Client c("127.0.0.1", port);
      c.set_keep_alive(true);
      c.set_read_timeout(8, 0);
      unsigned long long bytes = 0;
      unsigned frames = 0;
      while (watching.load()) {
        char query[160];
        std::snprintf(query, sizeof query, "%s?from=%llu&frames=%u&watcher=%x", path.c_str(), bytes, frames, w + 1);
        const auto r = c.Get(query);
        if (!r || r->status != 200) {
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          continue;
        }
        ++reads;
        unsigned long long now_bytes = 0;
        unsigned now_frames = 0;
        std::sscanf(r->body.c_str(), "live %u %llu", &now_frames, &now_bytes);
        const bool news = now_bytes != bytes || now_frames != frames;
        bytes = now_bytes;
        frames = now_frames;
        if (!news) std::this_thread::sleep_for(std::chrono::milliseconds(500));
      }
    });
  }

  // The floor: the match with no watcher; then the same time watched.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const uint64_t memory_before = resident_bytes(server);
  const uint64_t cpu_0 = cpu_ns(server);
  std::this_thread::sleep_for(std::chrono::duration<double>(phase_seconds));
  const uint64_t cpu_1 = cpu_ns(server);
  watching = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(phase_seconds));
  const uint64_t cpu_2 = cpu_ns(server);
  const uint64_t memory_after = resident_bytes(server);
  watching = false;
  stopping = true;
  for (auto& t : crowd) t.join();
  players.join();
  stop(server);
  const double minutes = phase_seconds / 60.0;
  const double floor_ms = static_cast<double>(cpu_1 - cpu_0) / 1e6 / minutes;
  const double watched_ms = static_cast<double>(cpu_2 - cpu_1) / 1e6 / minutes;
  const double per_watcher = (watched_ms - floor_ms) / watchers;
  const double memory = (static_cast<double>(memory_after) - static_cast<double>(memory_before)) / watchers;
  if (reads.load() < watchers || refused.load() > 0) {
    std::fprintf(stderr, "hall_bench: the live match was not watched (%ld reads, %d uploads refused)\n", reads.load(),
                 refused.load());
    return 1;
  }
  char peer[96], figure[128];
  std::snprintf(peer, sizeof peer, "the match unwatched: %.1f ms a match-minute", floor_ms);
  std::snprintf(figure, sizeof figure, "%.2f ms a watcher a match-minute (%.0f reads a watcher a minute)", per_watcher,
                static_cast<double>(reads.load()) / watchers / minutes);
  bench::row("live match: the server's processor time per watcher, 24 watchers following", peer,
             "<= 60 ms (1000 watchers a core)", figure, per_watcher <= 60);
  std::snprintf(figure, sizeof figure, "%.1f KB a watcher", memory / 1024);
  bench::row("live match: the server's resident memory per watcher, 24 watchers", "-", "<= 64 KB", figure,
             memory <= 64 * 1024);
  return 0;
}
