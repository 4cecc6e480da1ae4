// The hall of fame: a recording verified by replaying it on the core (an
// hour of play of every mode, on one processor) against the headless runner
// with no outputs on the same script and processor, taken in turns; and the
// leaderboard read under load (the load client's connections sending runs
// and reading, against one server over SQLite); and a live match's cost per
// watcher.
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_process.h"
#include "bench/bench_table.h"
#include "server/hall/hall_verify.h"

namespace {

int wait_for(pid_t pid) {
  int status = -1;
  if (pid > 0) waitpid(pid, &status, 0);
  return status;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

double figure_after(const std::string& line, const std::string& name) {
  const std::size_t at = line.find(name + " ");
  return at == std::string::npos ? -1.0 : std::atof(line.c_str() + at + name.size() + 1);
}

}  // namespace

// The cost of a live match's watchers (hall_bench_live.cpp).
int live_watch_rows(const std::string& server_path, const std::string& dir);

int main(int argc, char** argv) {
  char directory[] = "/tmp/grelmont-hall-bench-XXXXXX";
  if (mkdtemp(directory) == nullptr) return 1;
  const std::string dir = directory;
  // "hall_bench live": the live match's rows alone.
  if (argc == 2 && std::string(argv[1]) == "live") {
    const int code = live_watch_rows(GRELMONT_SERVER_PATH, dir);
    std::system(("rm -rf '" + dir + "'").c_str());
    return code;
  }
  const std::string script = dir + "/hour.txt";
  if (wait_for(spawn({"sh", "-c", std::string(RANDOM_SCRIPT_PATH) + " 7 120000 mixed > " + script}, nullptr)) != 0) {
    return 1;
  }
  // One processor for both, the runner inheriting it.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(static_cast<std::size_t>(std::max(0, sched_getcpu())), &one);
  sched_setaffinity(0, sizeof one, &one);

  const std::string text = read_file(script);
  std::vector<double> ours, peer;
  bool ok = true;
  for (int r = 0; r < 5; ++r) {
    HallReplay replay;
    char error[512];
    const double a = bench::seconds_now();
    if (hall_verify(text.data(), text.size(), 120000, replay, error, sizeof error) != HallRefusal::none) ok = false;
    ours.push_back(bench::seconds_now() - a);
    const double b = bench::seconds_now();
    if (wait_for(spawn({GRELMONT_REPLAY_PATH, script, "--frames", "120000", "--assets", GRELMONT_ASSET_DIR},
                       nullptr)) != 0) {
      ok = false;
    }
    peer.push_back(bench::seconds_now() - b);
  }
  if (!ok) {
    std::fprintf(stderr, "hall_bench: the hour of play did not verify or replay\n");
    return 1;
  }
  const double verify = bench::median(ours);
  const double runner = bench::median(peer);
  char peer_text[64], figure[96];
  std::snprintf(peer_text, sizeof peer_text, "runner, no outputs: %.1f h/s", 1.0 / runner);
  std::snprintf(figure, sizeof figure, "%.1f hours of play verified a second (%.2f x the runner)", 1.0 / verify,
                runner / verify);
  bench::row("hall of fame: an hour of play of every mode verified, one processor", peer_text,
             ">= the runner", figure, verify <= runner);

  // The leaderboard under load: 24 connections sending 3000 runs, each
  // connection reading a leaderboard four times after each run it sends.
  const std::string port_file = dir + "/port";
  const pid_t server = spawn({"sh", "-c", "exec " + std::string(GRELMONT_HALL_PATH) + " --listen 127.0.0.1:0 --data-dir " + dir +
                                              " --rate 1000000 --threads 32 > " + port_file},
                             nullptr, "/dev/null");
  std::string port;
  for (int i = 0; i < 100 && port.empty(); ++i) {
    usleep(100000);
    port = read_file(port_file);
    if (port.find('\n') == std::string::npos) port.clear();
  }
  // Back to every processor for the server's threads and the client's.
  cpu_set_t all;
  CPU_ZERO(&all);
  for (std::size_t c = 0; c < CPU_SETSIZE; ++c) CPU_SET(c, &all);
  sched_setaffinity(0, sizeof all, &all);
  const std::string out = dir + "/load.txt";
  if (port.empty() ||
      wait_for(spawn({"sh", "-c", std::string(HALL_LOAD_PATH) + " --ports " + port.substr(0, port.find('\n')) +
                                      " --runs 3000 --connections 24 --reads 4 --seconds 120 > " + out},
                     nullptr)) != 0) {
    std::fprintf(stderr, "hall_bench: the load did not run\n");
    ok = false;
  }
  kill(server, SIGTERM);
  wait_for(server);
  const std::string line = read_file(out);
  const double reads = figure_after(line, "reads_per_second");
  const double p99 = figure_after(line, "read_p99_ms");
  const double runs = figure_after(line, "runs_per_second");
  if (ok && reads >= 0 && p99 >= 0 && live_watch_rows(GRELMONT_SERVER_PATH, dir) != 0) ok = false;
  std::system(("rm -rf '" + dir + "'").c_str());
  if (!ok || reads < 0 || p99 < 0) return 1;
  std::snprintf(peer_text, sizeof peer_text, "%.0f runs/s sent meanwhile", runs);
  std::snprintf(figure, sizeof figure, "%.0f reads/s", reads);
  bench::row("hall of fame: leaderboard reads under load, 24 connections, SQLite", peer_text, ">= 1000 reads/s",
             figure, reads >= 1000);
  std::snprintf(figure, sizeof figure, "%.1f ms", p99);
  bench::row("hall of fame: leaderboard read p99 under load, 24 connections, SQLite", peer_text, "<= 50 ms", figure,
             p99 <= 50);
  return 0;
}
