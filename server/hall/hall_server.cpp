#include "server/hall/hall_server.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/run_submission.h"
#include "server/hall/hall_api.h"
#include "server/hall/hall_crypto_sys.h"
#include "server/hall/hall_http_sys.h"
#include "server/hall/hall_store.h"

#ifndef GRELMONT_HALL_PAGE_DIR
#define GRELMONT_HALL_PAGE_DIR "page"
#endif
#ifndef GRELMONT_HALL_WEB_DIR
#define GRELMONT_HALL_WEB_DIR "web"
#endif

namespace {

HallStore* store = nullptr;
HallApi api{};
std::string worker_name;
std::vector<std::thread> queue_workers;
std::mutex stop_mutex;
std::condition_variable stop_signal;
bool stopping = false;

// Verifies what is in the queue: runs sent with wait=0, and runs another
// server stored and did not finish.
void work_queue() {
  for (;;) {
    while (!stopping && api_verify_next(api)) {
    }
    std::unique_lock<std::mutex> lock(stop_mutex);
    if (stop_signal.wait_for(lock, std::chrono::milliseconds(500), [] { return stopping; })) return;
  }
}

}  // namespace

bool hall_start(const HallOptions& o, char* error, std::size_t error_size) {
  if (!hall_crypto_init()) {
    std::snprintf(error, error_size, "libsodium cannot start");
    return false;
  }
  const uint32_t processors = std::max(1u, std::thread::hardware_concurrency());
  const uint32_t verifiers = o.verifiers != 0 ? o.verifiers : processors;
  std::string database = o.database != nullptr ? o.database : std::string("sqlite:") + o.data_dir + "/hall.sqlite";
  store = store_open(database.c_str(), o.db_connections, error, error_size);
  if (store == nullptr) return false;
  char host[64] = "host";
  gethostname(host, sizeof host - 1);
  worker_name = std::string(host) + ":" + std::to_string(getpid());
  api = {store, worker_name.c_str(), o.lease_ms, verifiers};
  stopping = false;
  for (uint32_t i = 0; i < verifiers; ++i) queue_workers.emplace_back(work_queue);

  HttpLimits limits{o.threads, o.queue, o.request_seconds, 5, run_recording_limit + run_recording_limit / 4 + 4096,
                    o.rate};
  HttpRoutes routes;
  routes.submit = [](const std::string& body, bool wait, HallAnswer& a) { api_submit(api, body, wait, a); };
  routes.board = [](const std::string& mode, const std::string& offset, const std::string& limit, HallAnswer& a) {
    api_leaderboard(api, mode, offset, limit, a);
  };
  routes.run = [](const std::string& id, HallAnswer& a) { api_run(api, id, a); };
  routes.recording = [](const std::string& id, HallAnswer& a) { api_recording(api, id, a); };
  routes.events = [](const std::string& id, HallAnswer& a) { api_events(api, id, a); };
  routes.page_dir = o.page_dir != nullptr ? o.page_dir : GRELMONT_HALL_PAGE_DIR;
  routes.web_dir = o.web_dir != nullptr ? o.web_dir : "";
  if (o.web_dir == nullptr && access(GRELMONT_HALL_WEB_DIR "/grelmont.wasm", R_OK) == 0) routes.web_dir = GRELMONT_HALL_WEB_DIR;
  if (!http_start(o.listen, limits, routes, error, error_size)) {
    hall_stop();
    return false;
  }
  return true;
}

void hall_stop() {
  http_stop();
  {
    std::lock_guard<std::mutex> lock(stop_mutex);
    stopping = true;
  }
  stop_signal.notify_all();
  for (auto& t : queue_workers) t.join();
  queue_workers.clear();
  store_close(store);
  store = nullptr;
}

int hall_port() { return http_port(); }
