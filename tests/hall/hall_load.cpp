// A load client for the hall of fame: C connections (threads), each sending
// signed runs and reading leaderboards, spread over one or more servers; a
// request that fails is sent again to the next server, a bounded number of
// times. Writes the ids of the acknowledged runs, one a line, and a line of
// figures: runs acknowledged, leaderboard reads a second, their p50 and p99.
//
// usage: hall_load --ports P[,P...] --runs N --connections C --seconds S
//                  --acked FILE [--reads R] [--frames F]
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>

#include "tests/hall/hall_client.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each default stands where its option is not given; ports has none, and main refuses an empty
// list.
struct Options {
  std::vector<int> ports;
  uint32_t runs = 100;
  uint32_t connections = 8;
  uint32_t seconds = 60;
  uint32_t reads = 2;
  uint32_t frames = 8000;
  std::string acked;
};

// Hands each run number to one thread only. It climbs past the number of runs, since a thread
// takes one number too many before it stops.
std::atomic<uint32_t> next_run{0};
std::mutex results_mutex;
// Filled under results_mutex as each connection ends; main reads it without the lock, which holds
// only because it joins the threads first.
std::vector<int64_t> acked_ids;
std::vector<double> read_ms;
std::atomic<uint32_t> failures{0};

// One thread's work: claim a run number, post the run until it is accepted, refused or out of
// attempts, then do the reads. Options come by reference and must outlive the thread.
void connection(const Options& o, uint32_t index, Clock::time_point deadline) {
  const TestKey key = make_key();
  std::vector<std::unique_ptr<httplib::Client>> clients;
  for (int port : o.ports) {
    clients.push_back(std::make_unique<httplib::Client>("127.0.0.1", port));
    clients.back()->set_connection_timeout(2, 0);
    clients.back()->set_read_timeout(30, 0);
    clients.back()->set_keep_alive(true);
    clients.back()->set_tcp_nodelay(true);
  }
  std::vector<double> my_reads;
  std::vector<int64_t> my_ids;
  // Spreads the first requests: with 3 ports, connection 4 begins at 4 % 3 = 1, the second server.
  std::size_t turn = index;
  while (Clock::now() < deadline) {
    const uint32_t n = next_run.fetch_add(1);
    if (n >= o.runs) break;
    RunFields run;
    run.recording = idle_game(n);
    run.frames = o.frames;
    run.name = "load-" + std::to_string(index);
    // Signed once, outside the retry loop, so that each attempt sends the same bytes.
    const std::string body = signed_body(run, key).dump();
    bool done = false;
    // The pauses alone come to 120 x 250 ms = 30 s. The deadline is looked at between attempts, so
    // a request under way may end after it.
    for (int attempt = 0; attempt < 120 && !done && Clock::now() < deadline; ++attempt) {
      httplib::Client& c = *clients[turn % clients.size()];
      auto r = c.Post(n % 2 == 0 ? "/api/runs" : "/api/runs?wait=0", body, "application/json");
      if (r && (r->status == 200 || r->status == 201 || r->status == 202)) {
        // With exceptions off, a body that is no JSON gives a value that is not an object: the run
        // counts as sent, but no id is kept.
        const auto answer = nlohmann::json::parse(r->body, nullptr, false);
        if (answer.is_object() && answer.contains("id")) my_ids.push_back(answer["id"].get<int64_t>());
        done = true;
      } else {
        // A refusal other than 429 would come again for the same bytes, so it is not retried; no
        // answer, 429 and 5xx are.
        if (r && r->status < 500 && r->status != 429) {
          std::fprintf(stderr, "hall_load: run %u refused: %d %s\n", n, r->status, r->body.c_str());
          failures++;
          break;
        }
        ++turn;  // another server, after a pause
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      }
    }
    if (!done) failures++;
    for (uint32_t k = 0; k < o.reads; ++k) {
      httplib::Client& c = *clients[(turn + k) % clients.size()];
      const auto begin = Clock::now();
      auto r = c.Get(k % 2 == 0 ? "/api/leaderboard?mode=normal&limit=20" : "/api/leaderboard?mode=invader");
      // Only answers with status 200 are timed. A failed read moves on to the next server and does
      // not count in failures.
      if (r && r->status == 200) my_reads.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
      else ++turn;
    }
  }
  std::lock_guard<std::mutex> lock(results_mutex);
  acked_ids.insert(acked_ids.end(), my_ids.begin(), my_ids.end());
  read_ms.insert(read_ms.end(), my_reads.begin(), my_reads.end());
}

// Takes a decimal number up to 1000000 that fills the whole text: "" and "12x" are refused, and
// "-1" wraps to a huge value over the limit. On refusal out keeps its value.
bool number(const char* text, uint32_t& out) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || v > 1000000) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Without this, writing to a connection the server has closed would end the process instead of
  // failing the one request.
  signal(SIGPIPE, SIG_IGN);
  if (sodium_init() < 0) return 1;
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const char* value = argv[i + 1];
    bool ok = true;
    if (arg == "--ports") {
      // For "7001,7002" atoi stops at the comma, p moves past it, and after 7002 p lands on the
      // terminator, which ends the loop.
      for (const char* p = value; *p != '\0';) {
        o.ports.push_back(std::atoi(p));
        const char* comma = std::strchr(p, ',');
        p = comma != nullptr ? comma + 1 : p + std::strlen(p);
      }
    } else if (arg == "--runs") ok = number(value, o.runs);
    else if (arg == "--connections") ok = number(value, o.connections) && o.connections >= 1 && o.connections <= 256;
    else if (arg == "--seconds") ok = number(value, o.seconds);
    else if (arg == "--reads") ok = number(value, o.reads);
    else if (arg == "--frames") ok = number(value, o.frames);
    else if (arg == "--acked") o.acked = value;
    else ok = false;
    if (!ok) {
      std::fprintf(stderr, "hall_load: bad option %s %s\n", arg.c_str(), value);
      return 2;
    }
  }
  if (o.ports.empty()) {
    std::fprintf(stderr, "hall_load: --ports is needed\n");
    return 2;
  }
  const auto begin = Clock::now();
  const auto deadline = begin + std::chrono::seconds(o.seconds);
  std::vector<std::thread> threads;
  for (uint32_t i = 0; i < o.connections; ++i) threads.emplace_back(connection, std::cref(o), i, deadline);
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  if (!o.acked.empty()) {
    std::ofstream out(o.acked);
    for (int64_t id : acked_ids) out << id << "\n";
  }
  std::sort(read_ms.begin(), read_ms.end());
  // Needs read_ms sorted. With 200 reads, 0.5 picks index 100 and 0.99 index 198; without reads it
  // gives 0.
  const auto pct = [&](double p) {
    return read_ms.empty() ? 0.0 : read_ms[std::min(read_ms.size() - 1, static_cast<std::size_t>(p * static_cast<double>(read_ms.size())))];
  };
  std::printf("runs_acknowledged %zu failures %u seconds %.1f runs_per_second %.1f reads %zu reads_per_second %.1f"
              " read_p50_ms %.2f read_p99_ms %.2f\n",
              acked_ids.size(), failures.load(), seconds, static_cast<double>(acked_ids.size()) / seconds, read_ms.size(),
              static_cast<double>(read_ms.size()) / seconds, pct(0.5), pct(0.99));
  return failures.load() == 0 && acked_ids.size() == o.runs ? 0 : 1;
}
