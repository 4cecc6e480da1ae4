// Online sessions between real programs on 127.0.0.1: two headless peers
// play a scripted versus match (each taking its own side's keys from the one
// script) and must end with the runner's World for that script, directly or
// through a relay written here that delays, jitters and drops datagrams. Then
// the ways a session fails: versions, pictures, sides, a second joiner, a peer
// that vanishes, garbage datagrams, checksums that differ, a peer that sends
// keys of the other side. Each peer's figures are printed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <enet/enet.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "common/net_protocol.h"
#include "desktop/desktop_net_sys.h"
#include "tests/fixture_bmp.h"
#include "desktop/desktop_online.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The test's own peers speak through the same sealing bridge as the programs.
bool sealed_join(uint16_t port, int& peer, char* error, std::size_t size) {
  SessionOptions so{};
  std::snprintf(so.host_name, sizeof so.host_name, "127.0.0.1");
  so.port = port;
  return online_join(so, peer, [](const char*) { return true; }, error, size);
}

bool sealed_listen(uint16_t port, char* error, std::size_t size) {
  SessionOptions so{};
  so.port = port;
  return online_listen(so, error, size);
}

void sealed_close() {
  net_close();
  online_close();
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string last_line(const std::string& path) {
  std::string text = slurp(path);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const std::size_t at = text.rfind('\n');
  return at == std::string::npos ? text : text.substr(at + 1);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A UDP port nobody uses now.
uint16_t free_port() {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t length = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
  close(s);
  return ntohs(a.sin_port);
}

struct Program {
  pid_t pid = -1;
  std::string out, err;
  int code = -1;
};

// Starts `path` with the arguments in `dir`, stdout and stderr into files.
Program start(const std::string& dir, const std::string& name, const std::vector<std::string>& args) {
  Program p;
  p.out = dir + "/" + name + ".out";
  p.err = dir + "/" + name + ".err";
  std::vector<std::string> all = {"/bin/sh", "-c",
                                  "cd \"$0\" && exec \"$@\" > \"$OUT\" 2> \"$ERR\"", dir};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  setenv("OUT", p.out.c_str(), 1);
  setenv("ERR", p.err.c_str(), 1);
  if (posix_spawn(&p.pid, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) p.pid = -1;
  return p;
}

// Waits for the program's end; kills it after `seconds`. False on a kill.
bool finish(Program& p, double seconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (Clock::now() < deadline) {
    if (waitpid(p.pid, &status, WNOHANG) == p.pid) {
      p.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(p.pid, SIGKILL);
  waitpid(p.pid, &status, 0);
  p.code = -1;
  return false;
}

// Waits until the file holds the text (a program reached a point).
// Until `text` stands `times` times in the file.
bool wait_for_times(const std::string& path, const std::string& text, std::size_t times, double seconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < deadline) {
    const std::string all = slurp(path);
    std::size_t found = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++found;
    if (found >= times) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool wait_for_text(const std::string& path, const std::string& text, double seconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < deadline) {
    if (contains(slurp(path), text)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A UDP relay between a joiner and a host: each datagram waits delay +-
// jitter milliseconds (each way) and a share of them is lost.
struct Relay {
  int front = -1;  // the joiner's side
  int back = -1;   // towards the host
  uint16_t port = 0;
  sockaddr_in joiner{};
  bool joiner_known = false;
  double delay_ms, jitter_ms, drop;
  // Nothing passes towards the host (or towards the joiner) for cut_ms
  // from cut_from, and again every cut_every_ms, cuts times.
  Clock::time_point cut_from{};
  int64_t cut_ms = 0, cut_every_ms = 1;
  int cuts = 0;
  bool cut_to_host = false;

  bool in_cut(Clock::time_point now) const {
    if (cuts == 0 || now < cut_from) return false;
    const int64_t since = std::chrono::duration_cast<std::chrono::milliseconds>(now - cut_from).count();
    return since / cut_every_ms < cuts && since % cut_every_ms < cut_ms;
  }
  std::atomic<bool> stop{false};
  std::thread thread;
  std::mt19937 random{99};

  struct Datagram {
    bool to_host;
    std::vector<uint8_t> bytes;
  };
  std::multimap<Clock::time_point, Datagram> queue;

  void schedule(bool to_host, const uint8_t* data, std::size_t size) {
    if (to_host == cut_to_host && in_cut(Clock::now())) return;
    if (std::uniform_real_distribution<double>(0, 1)(random) < drop) return;
    const double wait = delay_ms + std::uniform_real_distribution<double>(-jitter_ms, jitter_ms)(random);
    const auto due = Clock::now() + std::chrono::microseconds(static_cast<int64_t>(wait * 1000));
    queue.insert({due, Datagram{to_host, std::vector<uint8_t>(data, data + size)}});
  }

  void run() {
    uint8_t buffer[65536];
    while (!stop) {
      int timeout = 5;
      if (!queue.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(queue.begin()->first - Clock::now());
        timeout = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(5, left.count())));
      }
      pollfd fds[2] = {{front, POLLIN, 0}, {back, POLLIN, 0}};
      if (poll(fds, 2, timeout) > 0) {
        if (fds[0].revents & POLLIN) {
          socklen_t length = sizeof joiner;
          const ssize_t n = recvfrom(front, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&joiner), &length);
          if (n > 0) {
            joiner_known = true;
            schedule(true, buffer, static_cast<std::size_t>(n));
          }
        }
        if (fds[1].revents & POLLIN) {
          const ssize_t n = recv(back, buffer, sizeof buffer, 0);
          if (n > 0) schedule(false, buffer, static_cast<std::size_t>(n));
        }
      }
      while (!queue.empty() && queue.begin()->first <= Clock::now()) {
        const Datagram& d = queue.begin()->second;
        if (d.to_host) send(back, d.bytes.data(), d.bytes.size(), 0);
        else if (joiner_known)
          sendto(front, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&joiner), sizeof joiner);
        queue.erase(queue.begin());
      }
    }
  }

  bool open(uint16_t host_port, double delay, double jitter, double drop_share) {
    delay_ms = delay;
    jitter_ms = jitter;
    drop = drop_share;
    front = socket(AF_INET, SOCK_DGRAM, 0);
    back = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(front, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    socklen_t length = sizeof a;
    getsockname(front, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
    a.sin_port = htons(host_port);
    if (connect(back, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    thread = std::thread([this] { run(); });
    return true;
  }

  ~Relay() {
    stop = true;
    if (thread.joinable()) thread.join();
    if (front >= 0) close(front);
    if (back >= 0) close(back);
  }
};

// Random datagrams at a port until stopped.
struct Garbage {
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> sent{0};
  std::thread thread;
  void start(uint16_t port) {
    thread = std::thread([this, port] {
      const int s = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(port);
      std::mt19937 random(5);
      uint8_t bytes[1500];
      while (!stop) {
        const std::size_t size = random() % sizeof bytes;
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(random());
        // Some look like the start of ENet's headers, or of our messages.
        if (size > 4 && random() % 4 == 0) bytes[2] = 0xFF, bytes[3] = 0xFF;
        if (size > 3 && random() % 4 == 0) bytes[0] = 'G', bytes[1] = 'R';
        sendto(s, bytes, size, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ++sent;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
      close(s);
    });
  }
  ~Garbage() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

class session : public ::testing::Test {
 protected:
  std::string dir;

  void SetUp() override {
    std::string name = fixture::temporary_root() + "/grelmont-net-XXXXXX";
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir = name;
    ASSERT_EQ(std::system(("cp '" GRELMONT_ASSET_DIR "'/GM2.bmp '" GRELMONT_ASSET_DIR "'/cell111.bmp '" + dir + "'").c_str()), 0);
  }
  void TearDown() override {
    if (HasFailure()) std::printf("outputs kept in %s\n", dir.c_str());
    else if (std::system(("rm -rf '" + dir + "'").c_str()) != 0) std::printf("cannot remove %s\n", dir.c_str());
  }

  // A random versus match in match.txt.
  void write_match(uint32_t seed, uint32_t frames) {
    const std::string command = "'" RANDOM_SCRIPT "' " + std::to_string(seed) + " " + std::to_string(frames) +
                                " versus > '" + dir + "/match.txt'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  // A random versus match and the runner's last trace line for it.
  std::string match(uint32_t seed, uint32_t frames) {
    write_match(seed, frames);
    const std::string command = "'" GRELMONT_REPLAY "' '" + dir + "/match.txt' --frames " + std::to_string(frames) +
                                " --trace '" + dir + "/reference.jsonl' --assets '" + dir + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return last_line(dir + "/reference.jsonl");
  }

  std::vector<std::string> peer_args(const std::string& role, const std::string& where, uint32_t frames,
                                     uint32_t frame_ms, const std::string& name) {
    std::vector<std::string> args = {GRELMONT, role};
    if (!where.empty()) args.push_back(where);
    for (const std::string& a :
         {std::string("--headless"), std::string("--script"), dir + "/match.txt", std::string("--frames"),
          std::to_string(frames), std::string("--frame-ms"), std::to_string(frame_ms),
          std::string("--dump-final"), dir + "/" + name + ".final", std::string("--record"),
          dir + "/" + name + ".record"})
      args.push_back(a);
    return args;
  }

  // The hash of the pictures in the test's folder, as the programs take it.
  uint64_t pictures_hash() const {
    uint64_t hash = fnv_start;
    for (const char* name : {"GM2.bmp", "cell111.bmp"}) {
      const std::string bytes = slurp(dir + "/" + name);
      hash = fnv1a(hash, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    return hash;
  }

  // What a host told the invaders' player that the test plays itself.
  struct HostAnswer {
    bool welcomed = false;
    bool bye = false;
    ByeMessage bye_message{};
    bool disconnected = false;
  };

  // Joins the host at `port` as the invaders' player and sends the inputs of
  // frames 0 to 59, empty ones, each first handed to change(frame, input,
  // peer), which may alter it or send more; until the host says bye or drops
  // the connection, for 20 s at most.
  template <class Change>
  HostAnswer play_invaders_against(uint16_t port, Change change) {
    HostAnswer answer;
    char error[256];
    int peer = -1;
    EXPECT_TRUE(sealed_join(port, peer, error, sizeof error)) << error;
    if (peer < 0) return answer;
    uint8_t bytes[max_message_size];
    uint32_t sent = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    NetEvent e;
    while (!answer.bye && !answer.disconnected && Clock::now() < deadline) {
      if (answer.welcomed && sent < 60) {
        InputMessage in{};
        in.frame = sent;
        in.run.first = sent;
        in.run.count = 1;
        change(sent, in, peer);
        net_send(peer, bytes, write_input(bytes, in), true);
        ++sent;
      }
      if (!net_service(e, 10)) continue;
      if (e.kind == NetEventKind::connected)
        net_send(peer, bytes, write_hello(bytes, MessageType::hello, {protocol_version, pictures_hash(), Side::invaders}),
                 true);
      answer.disconnected = e.kind == NetEventKind::disconnected;
      if (e.kind != NetEventKind::received) continue;
      Message m;
      EXPECT_TRUE(parse_message(e.data, e.size, m));
      if (m.type == MessageType::welcome) answer.welcomed = true;
      if (m.type == MessageType::bye) {
        answer.bye = true;
        answer.bye_message = m.bye;
      }
    }
    sealed_close();
    return answer;
  }

  // Plays the match between a host and a joiner (through `via` when not 0)
  // and checks that both end with the runner's World and the same script.
  void play_match(uint32_t seed, uint32_t frames, uint32_t frame_ms, uint16_t host_port, uint16_t join_port,
                  double seconds) {
    const std::string expected = match(seed, frames);
    ASSERT_FALSE(expected.empty());
    Program host = start(dir, "host", peer_args("--host", std::to_string(host_port), frames, frame_ms, "host"));
    ASSERT_TRUE(wait_for_text(host.err, "waiting for a player", 20));
    Program join = start(dir, "join", peer_args("--join", "127.0.0.1:" + std::to_string(join_port), frames, frame_ms, "join"));
    const bool joined = finish(join, seconds);
    const bool hosted = finish(host, 15);
    std::printf("host: %s", slurp(host.out).c_str());
    std::printf("join: %s", slurp(join.out).c_str());
    ASSERT_TRUE(joined && hosted) << slurp(host.err) << slurp(join.err);
    EXPECT_EQ(host.code, 0) << slurp(host.err);
    EXPECT_EQ(join.code, 0) << slurp(join.err);
    EXPECT_EQ(last_line(dir + "/host.final"), expected);
    EXPECT_EQ(last_line(dir + "/join.final"), expected);
    EXPECT_EQ(slurp(dir + "/host.record"), slurp(dir + "/join.record"));
    EXPECT_FALSE(contains(slurp(host.err) + slurp(join.err), "desync"));
  }
};

TEST_F(session, loopback_match_ends_with_the_runners_world) {
  const uint16_t port = free_port();
  play_match(21, 6000, 5, port, port, 120);
  // The confirmed script both wrote plays back to the same end.
  ASSERT_EQ(std::system(("'" GRELMONT_REPLAY "' '" + dir + "/host.record' --frames 6000 --trace '" + dir +
                         "/again.jsonl' --assets '" + dir + "'").c_str()), 0);
  EXPECT_EQ(last_line(dir + "/again.jsonl"), last_line(dir + "/host.final"));
}

TEST_F(session, match_through_fifty_milliseconds_with_jitter_and_loss) {
  const uint16_t port = free_port();
  Relay relay;
  ASSERT_TRUE(relay.open(port, 50, 20, 0.05));
  play_match(22, 1800, 30, port, relay.port, 180);
}

TEST_F(session, match_through_a_hundred_and_fifty_milliseconds) {
  const uint16_t port = free_port();
  Relay relay;
  ASSERT_TRUE(relay.open(port, 150, 0, 0));
  play_match(23, 1800, 30, port, relay.port, 180);
}

TEST_F(session, garbage_datagrams_at_the_port_change_nothing) {
  const uint16_t port = free_port();
  Garbage garbage;
  garbage.start(port);
  play_match(24, 1500, 5, port, port, 60);
  EXPECT_GT(garbage.sent.load(), 1000u);
}

TEST_F(session, a_second_joiner_is_told_the_host_is_busy) {
  const uint16_t port = free_port();
  write_match(25, 1500);
  Program host = start(dir, "host", peer_args("--host", std::to_string(port), 1500, 10, "host"));
  ASSERT_TRUE(wait_for_text(host.err, "waiting for a player", 20));
  Program join = start(dir, "join", peer_args("--join", "127.0.0.1:" + std::to_string(port), 1500, 10, "join"));
  ASSERT_TRUE(wait_for_text(host.err, "the session has started", 20));
  Program third = start(dir, "third", peer_args("--join", "127.0.0.1:" + std::to_string(port), 1500, 10, "third"));
  ASSERT_TRUE(finish(third, 20));
  EXPECT_EQ(third.code, 1);
  EXPECT_TRUE(contains(slurp(third.err), "the host already has a player")) << slurp(third.err);
  ASSERT_TRUE(finish(join, 60) && finish(host, 15));
  EXPECT_EQ(host.code, 0) << slurp(host.err);
  EXPECT_EQ(join.code, 0) << slurp(join.err);
}

// The UDP ports a process holds on 127.0.0.1.
std::vector<uint16_t> loopback_ports_of(pid_t pid) {
  std::vector<std::string> inodes;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (int fd = 0; fd < 256; ++fd) {
    char link[64] = "";
    const ssize_t n = readlink((fds + "/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
    if (n > 9 && std::string(link, 8) == "socket:[") inodes.emplace_back(link + 8, static_cast<std::size_t>(n) - 9);
  }
  std::vector<uint16_t> ports;
  std::istringstream table(slurp("/proc/net/udp"));
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream f(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    f >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (local.rfind("0100007F:", 0) != 0) continue;
    for (const std::string& mine : inodes)
      if (mine == inode) ports.push_back(static_cast<uint16_t>(std::stoul(local.substr(9), nullptr, 16)));
  }
  return ports;
}

// Another program on this machine that speaks ENet to the host's ports on
// 127.0.0.1, past the sealing bridge, is never connected: only the bridge's
// datagrams reach the host's ENet.
TEST_F(session, an_enet_peer_past_the_bridge_is_not_connected) {
  const uint16_t port = free_port();
  write_match(26, 300);
  Program host = start(dir, "host", peer_args("--host", std::to_string(port), 300, 10, "host"));
  ASSERT_TRUE(wait_for_text(host.err, "waiting for a player", 20));
  const std::vector<uint16_t> ports = loopback_ports_of(host.pid);
  ASSERT_GE(ports.size(), 2u) << "the bridge's port and ENet's";
  ASSERT_EQ(enet_initialize(), 0);
  ENetHost* client = enet_host_create(nullptr, ports.size(), 2, 0, 0);
  ASSERT_NE(client, nullptr);
  client->checksum = enet_crc32;  // as the programs' ENet speaks
  for (const uint16_t p : ports) {
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = p;
    enet_host_connect(client, &a, 2, 0);
  }
  bool connected = false;
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  ENetEvent e;
  while (Clock::now() < deadline && !connected)
    if (enet_host_service(client, &e, 50) > 0 && e.type == ENET_EVENT_TYPE_CONNECT) connected = true;
  enet_host_destroy(client);
  EXPECT_FALSE(connected) << "an ENet peer connected to the host past the bridge";
  kill(host.pid, SIGTERM);
  finish(host, 10);
}

// A joiner that cannot play is refused with the reason on both sides; the
// host goes on waiting, and the next joiner plays the match with it.
TEST_F(session, mismatches_are_refused_with_a_message_on_both_sides) {
  write_match(26, 100);
  // Other pictures: one byte of the backdrop's pixels changed.
  const std::string other = dir + "/other";
  ASSERT_EQ(std::system(("mkdir '" + other + "' && cp '" + dir + "'/*.bmp '" + other +
                         "' && printf '\\001' | dd of='" + other + "/cell111.bmp' bs=1 seek=5000 conv=notrunc 2>/dev/null").c_str()), 0);
  const uint16_t port = free_port();
  Program host = start(dir, "host", peer_args("--host", std::to_string(port), 100, 10, "host"));
  ASSERT_TRUE(wait_for_text(host.err, "waiting for a player", 20));
  Program join = start(other, "join", peer_args("--join", "127.0.0.1:" + std::to_string(port), 100, 10, "join"));
  ASSERT_TRUE(finish(join, 20));
  EXPECT_EQ(join.code, 1);
  EXPECT_TRUE(contains(slurp(join.err), "refused: the host's generated pictures")) << slurp(join.err);
  EXPECT_TRUE(wait_for_text(host.err, "generated pictures (GM2.bmp, cell111.bmp) differ", 10)) << slurp(host.err);
  ASSERT_TRUE(wait_for_times(host.err, "still waiting for a player", 1, 10)) << slurp(host.err);

  // Both on the hero side, at the same host.
  auto args = peer_args("--join", "127.0.0.1:" + std::to_string(port), 100, 10, "join2");
  args.push_back("--side");
  args.push_back("hero");
  join = start(dir, "join2", args);
  ASSERT_TRUE(finish(join, 20));
  EXPECT_EQ(join.code, 1);
  EXPECT_TRUE(contains(slurp(join.err), "the host plays the hero side too")) << slurp(join.err);
  EXPECT_TRUE(wait_for_text(host.err, "wants the hero side too", 10)) << slurp(host.err);
  ASSERT_TRUE(wait_for_times(host.err, "still waiting for a player", 2, 10)) << slurp(host.err);

  // The host still waits: a joiner that fits plays the match.
  join = start(dir, "join", peer_args("--join", "127.0.0.1:" + std::to_string(port), 100, 10, "join"));
  ASSERT_TRUE(finish(join, 30) && finish(host, 15)) << slurp(host.err);
  EXPECT_EQ(join.code, 0) << slurp(join.err);
  EXPECT_EQ(host.code, 0) << slurp(host.err);

  // Nobody at the port.
  join = start(dir, "join3", peer_args("--join", "127.0.0.1:" + std::to_string(free_port()), 100, 10, "join3"));
  ASSERT_TRUE(finish(join, 20));
  EXPECT_EQ(join.code, 1);
  EXPECT_TRUE(contains(slurp(join.err), "no answer from 127.0.0.1")) << slurp(join.err);
  EXPECT_TRUE(contains(slurp(join.err), "check the address and the port")) << slurp(join.err);
}

// This test plays the other program of another protocol version itself.
TEST_F(session, other_protocol_versions_are_refused_with_a_message_on_both_sides) {
  write_match(27, 100);
  char error[256];
  uint8_t bytes[max_message_size];
  // A joiner of version 99 at a real host.
  uint16_t port = free_port();
  Program host = start(dir, "host", peer_args("--host", std::to_string(port), 100, 10, "host"));
  ASSERT_TRUE(wait_for_text(host.err, "waiting for a player", 20));
  int peer = -1;
  ASSERT_TRUE(sealed_join(port, peer, error, sizeof error)) << error;
  bool refused = false;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  NetEvent e;
  while (!refused && Clock::now() < deadline) {
    if (!net_service(e, 20)) continue;
    if (e.kind == NetEventKind::connected) {
      net_send(peer, bytes, write_hello(bytes, MessageType::hello, {99, 0, Side::invaders}), true);
    } else if (e.kind == NetEventKind::received) {
      Message m;
      ASSERT_TRUE(parse_message(e.data, e.size, m));
      ASSERT_EQ(m.type, MessageType::refusal);
      EXPECT_EQ(m.refusal.reason, RefusalReason::version);
      EXPECT_EQ(m.refusal.version, protocol_version);
      refused = true;
    }
  }
  sealed_close();
  EXPECT_TRUE(refused);
  EXPECT_TRUE(wait_for_text(host.err, "protocol version 99", 10)) << slurp(host.err);
  // It goes on waiting, until the 30 seconds of a headless host are over.
  ASSERT_TRUE(finish(host, 40));
  EXPECT_EQ(host.code, 1);
  EXPECT_TRUE(contains(slurp(host.err), "no player joined within 30 seconds")) << slurp(host.err);

  // A host of version 99 answering a real joiner.
  port = free_port();
  ASSERT_TRUE(sealed_listen(port, error, sizeof error)) << error;
  Program join = start(dir, "join", peer_args("--join", "127.0.0.1:" + std::to_string(port), 100, 10, "join"));
  bool answered = false;
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (!answered && Clock::now() < until) {
    if (!net_service(e, 20) || e.kind != NetEventKind::received) continue;
    Message m;
    ASSERT_TRUE(parse_message(e.data, e.size, m));
    ASSERT_EQ(m.type, MessageType::hello);
    net_send(e.peer, bytes, write_refusal(bytes, {RefusalReason::version, 99, 0}), true);
    net_flush();
    answered = true;
  }
  ASSERT_TRUE(answered);
  ASSERT_TRUE(finish(join, 20));
  sealed_close();
  EXPECT_EQ(join.code, 1);
  EXPECT_TRUE(contains(slurp(join.err), "the host speaks protocol version 99, this program version " +
                                                  std::to_string(protocol_version)))
      << slurp(join.err);
}

// This test joins as the other side itself, with empty inputs and a wrong
// checksum of frame 30: the host stops, names the frame and writes its
// confirmed inputs; the bye it sends says why.
TEST_F(session, differing_checksums_stop_the_session_and_keep_the_inputs) {
  write_match(30, 2000);
  const uint16_t port = free_port();
  Program host = start(dir, "host", peer_args("--host", std::to_string(port), 2000, 30, "host"));
  ASSERT_TRUE(wait_for_text(host.err, "waiting for a player", 20));
  const HostAnswer answer = play_invaders_against(port, [](uint32_t frame, InputMessage&, int peer) {
    uint8_t bytes[max_message_size];
    if (frame == 31) net_send(peer, bytes, write_checksum(bytes, {30, 12345}), true);
  });
  ASSERT_TRUE(answer.bye);
  EXPECT_EQ(answer.bye_message.reason, ByeReason::desync);
  EXPECT_EQ(answer.bye_message.frame, 30u);
  ASSERT_TRUE(finish(host, 20));
  EXPECT_EQ(host.code, 1);
  EXPECT_TRUE(contains(slurp(host.err), "desync: the two games differ after frame 29")) << slurp(host.err);
  const std::string kept = slurp(dir + "/grelmont-desync-hero.txt");
  EXPECT_EQ(kept.rfind("# Grelmont session", 0), 0u) << kept;
  EXPECT_EQ(kept, slurp(dir + "/host.record"));
}

// This test joins as the invaders' player itself and, in frame 5, presses the
// hero's fire key: the host ends the session with a message rather than let
// the other player play its side.
TEST_F(session, keys_of_the_receivers_side_end_the_session) {
  write_match(31, 2000);
  const uint16_t port = free_port();
  Program host = start(dir, "host", peer_args("--host", std::to_string(port), 2000, 30, "host"));
  ASSERT_TRUE(wait_for_text(host.err, "waiting for a player", 20));
  const HostAnswer answer = play_invaders_against(port, [](uint32_t frame, InputMessage& in, int) {
    if (frame == 5) add_key_event(in.run.frames[0], key_up, true);
  });
  EXPECT_TRUE(answer.welcomed);
  EXPECT_TRUE(answer.disconnected);
  ASSERT_TRUE(finish(host, 20));
  EXPECT_EQ(host.code, 1);
  EXPECT_TRUE(contains(slurp(host.err), "the other player's program sent keys that the invaders side does not have"))
      << slurp(host.err);
}

TEST_F(session, a_peer_that_vanishes_ends_the_other_within_seconds) {
  write_match(28, 20000);
  const uint16_t port = free_port();
  Program host = start(dir, "host", peer_args("--host", std::to_string(port), 20000, 30, "host"));
  ASSERT_TRUE(wait_for_text(host.err, "waiting for a player", 20));
  Program join = start(dir, "join", peer_args("--join", "127.0.0.1:" + std::to_string(port), 20000, 30, "join"));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  kill(join.pid, SIGKILL);
  finish(join, 5);
  const auto killed = Clock::now();
  ASSERT_TRUE(finish(host, 15)) << "the host hung";
  const double waited = std::chrono::duration<double>(Clock::now() - killed).count();
  EXPECT_EQ(host.code, 1);
  EXPECT_LT(waited, 12.0);  // 5 seconds of silence, with room for a loaded machine
  const std::string err = slurp(host.err);
  EXPECT_TRUE(contains(err, "has not answered for 5 seconds") || contains(err, "connection to the other player was lost"))
      << err;
  EXPECT_TRUE(contains(err, "the match is over and its recording kept: start a new session")) << err;
}

// A peer told to stop (as a window closed) ends both sides with the same
// script, which ends where they stopped.
TEST_F(session, a_stopped_peer_ends_both_with_the_same_script) {
  write_match(29, 20000);
  const uint16_t port = free_port();
  Program host = start(dir, "host", peer_args("--host", std::to_string(port), 20000, 10, "host"));
  ASSERT_TRUE(wait_for_text(host.err, "waiting for a player", 20));
  Program join = start(dir, "join", peer_args("--join", "127.0.0.1:" + std::to_string(port), 20000, 10, "join"));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  kill(join.pid, SIGTERM);
  ASSERT_TRUE(finish(join, 10) && finish(host, 10));
  EXPECT_EQ(join.code, 1);
  EXPECT_EQ(host.code, 1);
  EXPECT_TRUE(contains(slurp(host.err), "the other player left the game")) << slurp(host.err);
  const std::string record = slurp(dir + "/host.record");
  EXPECT_EQ(record, slurp(dir + "/join.record"));
  EXPECT_TRUE(contains(last_line(dir + "/host.record"), " down ESCAPE")) << last_line(dir + "/host.record");
}

// This test joins as the invaders' player itself, sends a wrong checksum of
// frame 60, the host's last, and its input of frame 59 only once the host has
// played all its frames: the host still compares that checksum before it ends.
TEST_F(session, the_checksum_of_the_last_frame_is_compared) {
  write_match(42, 60);
  const uint16_t port = free_port();
  Program host = start(dir, "host", peer_args("--host", std::to_string(port), 60, 30, "host"));
  ASSERT_TRUE(wait_for_text(host.err, "waiting for a player", 20));
  const HostAnswer answer = play_invaders_against(port, [](uint32_t frame, InputMessage& in, int peer) {
    uint8_t bytes[max_message_size];
    in.ack = 1000;  // has every input of the host's
    if (frame == 0) net_send(peer, bytes, write_checksum(bytes, {60, 12345}), true);
    // At the host's pace, so that it takes every input of this single sending.
    std::this_thread::sleep_for(std::chrono::milliseconds(frame == 59 ? 1500 : 30));
  });
  ASSERT_TRUE(finish(host, 20));
  std::printf("host: %s", slurp(host.err).c_str());
  EXPECT_EQ(host.code, 1) << "a wrong checksum of the last frame ended as a success";
  EXPECT_TRUE(contains(slurp(host.err), "desync")) << slurp(host.err);
  EXPECT_TRUE(answer.bye);
}

// The host plays 301 frames, the joiner 600, through 150 ms each way: the
// joiner ends once the host has played all its frames, and both write the same
// script (frame 301 holds an invader key, which neither may keep).
TEST_F(session, a_peer_with_fewer_frames_leaves_the_same_script_on_both) {
  write_match(40, 600);
  const uint16_t port = free_port();
  Relay relay;
  ASSERT_TRUE(relay.open(port, 150, 0, 0));
  Program host = start(dir, "host", peer_args("--host", std::to_string(port), 301, 30, "host"));
  ASSERT_TRUE(wait_for_text(host.err, "waiting for a player", 20));
  Program join = start(dir, "join", peer_args("--join", "127.0.0.1:" + std::to_string(relay.port), 600, 30, "join"));
  ASSERT_TRUE(finish(join, 60) && finish(host, 15));
  std::printf("host: %s\njoin: %s\n", slurp(host.err).c_str(), slurp(join.err).c_str());
  EXPECT_EQ(host.code, 0);
  EXPECT_TRUE(contains(slurp(join.err), "played all its scripted frames")) << slurp(join.err);
  EXPECT_EQ(slurp(dir + "/host.record"), slurp(dir + "/join.record"));
}

// This test joins as the invaders' player itself, sends empty inputs up to
// frame 19 and, once the host has played a few frames further on them, quits
// with a press of X in frame 20: the host's final dump plays that press in,
// as the runner does with the same keys.
TEST_F(session, the_final_dump_after_a_quit_holds_the_last_inputs) {
  std::ofstream(dir + "/match.txt") << "# no keys of the hero's side\n";
  const uint16_t port = free_port();
  Program host = start(dir, "host", peer_args("--host", std::to_string(port), 2000, 30, "host"));
  ASSERT_TRUE(wait_for_text(host.err, "waiting for a player", 20));
  const HostAnswer answer = play_invaders_against(port, [](uint32_t frame, InputMessage& in, int peer) {
    if (frame < 20) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      return;
    }
    // The host runs up to 8 frames ahead of these inputs, then waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(frame == 20 ? 600 : 30));
    if (frame != 20) return;
    uint8_t bytes[max_message_size];
    ByeMessage bye{ByeReason::quit, 21, 0, InputRun{20, 1, {}}};
    add_key_event(bye.run.frames[0], key_x, true);
    net_send(peer, bytes, write_bye(bytes, bye), true);
    in.run.count = 0;
  });
  EXPECT_TRUE(answer.bye);
  ASSERT_TRUE(finish(host, 20));
  EXPECT_EQ(host.code, 1) << slurp(host.err);
  const std::string dump = last_line(dir + "/host.final");
  const std::size_t at = dump.find("\"frame\":");
  ASSERT_NE(at, std::string::npos) << dump;
  const uint32_t last = static_cast<uint32_t>(std::stoul(dump.substr(at + 8)));
  ASSERT_GT(last, 20u) << dump;
  // The online title walks to versus mode by itself.
  std::ofstream(dir + "/keys.txt") << "1 down RIGHT\n2 down RIGHT\n20 down X\n";
  const std::string command = "'" GRELMONT_REPLAY "' '" + dir + "/keys.txt' --frames " + std::to_string(last + 1) +
                              " --trace '" + dir + "/reference.jsonl' --assets '" + dir + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(dump, last_line(dir + "/reference.jsonl"));
}

// With an input delay of 3 the first three frames are empty on both sides:
// the script's keys in frames 1 and 2 are pressed in frame 3, not lost, and
// both sides write the same script, with every key of the match in it. The
// title has walked to versus by then: the script's Up starts it in frame 3
// and its two Rights, on versus already, are not taken.
TEST_F(session, keys_before_the_input_delay_are_pressed_late_not_lost) {
  write_match(5, 300);
  const std::string script = slurp(dir + "/match.txt");
  ASSERT_TRUE(contains(script, "\n1 down RIGHT\n2 down RIGHT\n")) << script;
  const uint16_t port = free_port();
  auto host_args = peer_args("--host", std::to_string(port), 300, 10, "host");
  auto join_args = peer_args("--join", "127.0.0.1:" + std::to_string(port), 300, 10, "join");
  for (auto* args : {&host_args, &join_args}) {
    args->push_back("--input-delay");
    args->push_back("3");
  }
  Program host = start(dir, "host", host_args);
  ASSERT_TRUE(wait_for_text(host.err, "waiting for a player", 20));
  Program join = start(dir, "join", join_args);
  ASSERT_TRUE(finish(join, 30) && finish(host, 15)) << slurp(host.err) << slurp(join.err);
  EXPECT_EQ(host.code, 0) << slurp(host.err);
  EXPECT_EQ(join.code, 0) << slurp(join.err);
  EXPECT_TRUE(contains(slurp(host.err), "the script's keys before frame 3 (the input delay) are pressed in frame 3"))
      << slurp(host.err);
  const std::string record = slurp(dir + "/host.record");
  EXPECT_EQ(record, slurp(dir + "/join.record"));
  EXPECT_TRUE(contains(record, "\n1 down RIGHT\n2 down RIGHT\n3 down UP\n")) << record;
  auto key_lines = [](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = text.find(" down "); at != std::string::npos; at = text.find(" down ", at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(key_lines(record), key_lines(script));
}

}  // namespace

// One-way outages shorter than the silence limit, through 50 ms each way,
// four of 4.5 s: the session goes on each time the path is back (the inputs
// do not wait behind a reliable message sent again late), and both end with
// the same script, which the runner plays to their end.
TEST_F(session, one_way_outages_shorter_than_the_silence_limit_are_survived) {
  const uint32_t frames = 600;
  write_match(40, frames);
  const uint16_t port = free_port();
  Relay relay;
  relay.cut_to_host = true;
  ASSERT_TRUE(relay.open(port, 50, 0, 0));
  auto host_args = peer_args("--host", std::to_string(port), frames, 30, "host");
  auto join_args = peer_args("--join", "127.0.0.1:" + std::to_string(relay.port), frames, 30, "join");
  for (auto* args : {&host_args, &join_args}) {
    args->push_back("--input-delay");
    args->push_back("8");
  }
  Program host = start(dir, "host", host_args);
  ASSERT_TRUE(wait_for_text(host.err, "waiting for a player", 20));
  Program join = start(dir, "join", join_args);
  ASSERT_TRUE(wait_for_text(host.err, "the session has started", 20));
  relay.cut_ms = 4500;
  relay.cut_every_ms = 6500;
  relay.cut_from = Clock::now() + std::chrono::seconds(2);
  relay.cuts = 4;
  ASSERT_TRUE(finish(join, 90) && finish(host, 20));
  EXPECT_EQ(host.code, 0) << slurp(host.err);
  EXPECT_EQ(join.code, 0) << slurp(join.err);
  // The keys before the input delay are pressed late: the runner plays the
  // script both sides kept, to the end both reached.
  EXPECT_EQ(slurp(dir + "/host.record"), slurp(dir + "/join.record"));
  ASSERT_EQ(std::system(("'" GRELMONT_REPLAY "' '" + dir + "/host.record' --frames 600 --trace '" + dir +
                         "/again.jsonl' --assets '" + dir + "'").c_str()), 0);
  EXPECT_EQ(last_line(dir + "/again.jsonl"), last_line(dir + "/host.final"));
  EXPECT_EQ(last_line(dir + "/join.final"), last_line(dir + "/host.final"));
}

// Connection requests that never finish opening, renewed from other
// addresses all the time, keep no real joiner out.
TEST_F(session, half_open_connections_keep_no_player_out) {
  write_match(41, 200);
  const uint16_t port = free_port();
  Program host = start(dir, "host", peer_args("--host", std::to_string(port), 200, 10, "host"));
  ASSERT_TRUE(wait_for_text(host.err, "waiting for a player", 20));
  ASSERT_EQ(enet_initialize(), 0);
  std::atomic<bool> stop{false};
  std::thread knocker([&] {
    ENetAddress to{};
    enet_address_set_host(&to, "127.0.0.1");
    to.port = port;
    uint32_t round = 0;
    while (!stop) {
      ENetHost* knocking[4] = {};
      for (int i = 0; i < 4; ++i) {
        ENetAddress from{};
        enet_address_set_host(&from, i < 2 ? "127.0.0.2" : "127.0.0.3");
        knocking[i] = enet_host_create(&from, 1, 2, 0, 0);
        if (knocking[i] == nullptr) continue;
        knocking[i]->checksum = enet_crc32;
        enet_host_connect(knocking[i], &to, 2, 0);
        enet_host_flush(knocking[i]);  // the request goes out; its answer is never taken
      }
      for (int t = 0; t < 50 && !stop; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      for (ENetHost* h : knocking)
        if (h != nullptr) enet_host_destroy(h);
      ++round;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Program join = start(dir, "join", peer_args("--join", "127.0.0.1:" + std::to_string(port), 200, 10, "join"));
  const bool joined = finish(join, 30);
  const bool hosted = finish(host, 15);
  stop = true;
  knocker.join();
  ASSERT_TRUE(joined && hosted);
  EXPECT_EQ(join.code, 0) << slurp(join.err);
  EXPECT_EQ(host.code, 0) << slurp(host.err);
}

// A peer that sends a message far larger than the protocol's is not
// reassembled: the host hears nothing of it.
TEST_F(session, a_message_larger_than_the_protocols_is_not_taken) {
  const uint16_t port = free_port();
  char error[256];
  ASSERT_TRUE(net_listen(port, error, sizeof error)) << error;
  ENetHost* client = enet_host_create(nullptr, 1, 2, 0, 0);
  ASSERT_NE(client, nullptr);
  client->checksum = enet_crc32;
  ENetAddress to{};
  enet_address_set_host(&to, "127.0.0.1");
  to.port = port;
  ENetPeer* peer = enet_host_connect(client, &to, 2, 0);
  ASSERT_NE(peer, nullptr);
  std::vector<uint8_t> big(1 << 20, 7);
  bool sent = false;
  std::size_t largest = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  NetEvent e;
  while (Clock::now() < deadline) {
    ENetEvent ce;
    while (enet_host_service(client, &ce, 0) > 0) {
      if (ce.type == ENET_EVENT_TYPE_CONNECT && !sent) {
        enet_peer_send(peer, 0, enet_packet_create(big.data(), big.size(), ENET_PACKET_FLAG_RELIABLE));
        sent = true;
      }
    }
    if (net_service(e, 5) && e.kind == NetEventKind::received && e.size > largest) largest = e.size;
  }
  enet_host_destroy(client);
  net_close();
  EXPECT_TRUE(sent);
  EXPECT_LT(largest, max_message_size + 1);
}

// A script that cannot be written (a full disk, a pipe whose reader left) is
// reported and the session's exit code says so, where a broken pipe once
// killed the program.
TEST_F(session, a_script_that_cannot_be_written_is_reported_in_the_exit_code) {
  write_match(42, 300);
  const std::string fifo = dir + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& target : {std::string("/dev/full"), fifo}) {
    SCOPED_TRACE(target);
    const uint16_t port = free_port();
    std::thread reader;
    if (target == fifo) {
      reader = std::thread([&] {
        const int fd = open(fifo.c_str(), O_RDONLY);
        char some[16];
        if (fd >= 0 && read(fd, some, sizeof some) > 0) close(fd);  // the reader leaves early
      });
    }
    auto args = peer_args("--host", std::to_string(port), 300, 10, "host");
    args[args.size() - 1] = target;  // --record
    Program host = start(dir, "host", args);
    ASSERT_TRUE(wait_for_text(host.err, "waiting for a player", 20));
    Program join = start(dir, "join", peer_args("--join", "127.0.0.1:" + std::to_string(port), 300, 10, "join"));
    ASSERT_TRUE(finish(join, 30) && finish(host, 15));
    if (reader.joinable()) reader.join();
    EXPECT_EQ(join.code, 0) << slurp(join.err);
    EXPECT_EQ(host.code, 2) << slurp(host.err);
    EXPECT_TRUE(contains(slurp(host.err), "writing the script '" + target + "' failed")) << slurp(host.err);
  }
}

// Each ending signal ends a session as Escape does: the other side hears the
// bye at once, both keep the same script, and no temporary file is left.
TEST_F(session, ending_signals_say_goodbye_to_the_other_player) {
  write_match(43, 3000);
  for (const int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(number);
    const std::string temporary = dir + "/tmp" + std::to_string(number);
    ASSERT_EQ(mkdir(temporary.c_str(), 0700), 0);
    setenv("TMPDIR", temporary.c_str(), 1);
    const uint16_t port = free_port();
    const std::string name = std::to_string(number);
    auto host_args = peer_args("--host", std::to_string(port), 3000, 10, "host" + name);
    host_args.resize(host_args.size() - 2);  // no --record: a temporary file
    Program host = start(dir, "host" + name, host_args);
    ASSERT_TRUE(wait_for_text(host.err, "waiting for a player", 20));
    Program join = start(dir, "join" + name,
                         peer_args("--join", "127.0.0.1:" + std::to_string(port), 3000, 10, "join" + name));
    ASSERT_TRUE(wait_for_text(host.err, "the session has started", 20));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto signalled = Clock::now();
    kill(host.pid, number);
    ASSERT_TRUE(finish(host, 10) && finish(join, 10));
    EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(4));  // not the silence limit
    EXPECT_EQ(host.code, 1) << slurp(host.err);
    EXPECT_EQ(join.code, 1) << slurp(join.err);
    EXPECT_TRUE(contains(slurp(host.err), "this player left the game")) << slurp(host.err);
    EXPECT_TRUE(contains(slurp(join.err), "the other player left the game")) << slurp(join.err);
    EXPECT_EQ(std::system(("rmdir '" + temporary + "'").c_str()), 0) << "a file is left in " << temporary;
  }
  unsetenv("TMPDIR");
}

// A headless side takes at most a frame's worth of keys a frame: a script
// with more in one frame is refused, not spread over later frames.
TEST_F(session, a_script_with_more_keys_in_a_frame_than_a_frame_carries_is_refused) {
  std::string text = "# Grelmont session: frame, event, key\n";
  for (int i = 0; i < 17; ++i) text += std::string("50 ") + (i % 2 == 0 ? "down" : "up") + " Z\n";
  std::ofstream(dir + "/match.txt") << text;
  Program join = start(dir, "join", peer_args("--join", "127.0.0.1:" + std::to_string(free_port()), 100, 10, "join"));
  ASSERT_TRUE(finish(join, 20));
  EXPECT_EQ(join.code, 2);
  EXPECT_TRUE(contains(slurp(join.err), "more than 16 key events of the invaders side in frame 50")) << slurp(join.err);
}

// An online side finds its pictures as the local game does: from --assets,
// or by the folder search, with the English reason and the folders searched
// when they are not found.
TEST_F(session, pictures_are_found_as_the_local_game_finds_them) {
  write_match(44, 100);
  const std::string elsewhere = dir + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  const uint16_t port = free_port();
  Program host = start(dir, "host", peer_args("--host", std::to_string(port), 100, 10, "host"));
  ASSERT_TRUE(wait_for_text(host.err, "waiting for a player", 20));
  auto args = peer_args("--join", "127.0.0.1:" + std::to_string(port), 100, 10, "join");
  args.push_back("--assets");
  args.push_back(dir);
  Program join = start(elsewhere, "join", args);
  ASSERT_TRUE(finish(join, 30) && finish(host, 15));
  EXPECT_EQ(join.code, 0) << slurp(join.err);
  EXPECT_EQ(host.code, 0) << slurp(host.err);

  Program lost = start(elsewhere, "lost", peer_args("--join", "127.0.0.1:" + std::to_string(port), 100, 10, "lost"));
  ASSERT_TRUE(finish(lost, 20));
  EXPECT_EQ(lost.code, 1);
  const std::string said = slurp(lost.err);
  EXPECT_TRUE(contains(said, "cannot find GM2.bmp")) << said;
  EXPECT_TRUE(contains(said, elsewhere + " (working directory): ")) << said;
  EXPECT_TRUE(contains(said, " (installed data): ")) << said;
}

// A final state that cannot be written is reported, and the exit code says so.
TEST_F(session, a_final_state_that_cannot_be_written_is_reported) {
  write_match(45, 100);
  const uint16_t port = free_port();
  auto args = peer_args("--host", std::to_string(port), 100, 10, "host");
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--dump-final") args[i + 1] = "/dev/full";
  Program host = start(dir, "host", args);
  ASSERT_TRUE(wait_for_text(host.err, "waiting for a player", 20));
  Program join = start(dir, "join", peer_args("--join", "127.0.0.1:" + std::to_string(port), 100, 10, "join"));
  ASSERT_TRUE(finish(join, 30) && finish(host, 15));
  EXPECT_EQ(join.code, 0) << slurp(join.err);
  EXPECT_EQ(host.code, 2);
  EXPECT_TRUE(contains(slurp(host.err), "writing the final state '/dev/full' failed")) << slurp(host.err);
}
