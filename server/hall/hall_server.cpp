/*
 * Runs the hall within the server process: hall_start opens the store, starts the queue workers
 * and, if asked, the live table with its sweeper, and opens HTTP last. Requests reach the API
 * functions through route lambdas that use the state below, which is shared by the whole process,
 * so one hall runs at a time. The rooms feed the live table through the hall_room functions, and
 * the sweeper moves ended matches from it into the store. hall_stop takes things down in the order
 * their users allow: HTTP and threads first, then the table and the store.
 */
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
#include "server/hall/hall_match_api.h"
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
// `api` points into this string, so it must not change while the workers run.
std::string worker_name;
std::vector<std::thread> queue_workers;
std::mutex stop_mutex;
std::condition_variable stop_signal;
bool stopping = false;
// Stays null when live matches are off; the API and the room announcements test for that.
LiveTable* live = nullptr;
std::thread live_sweeper;

uint64_t steady_ms() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Turns a steady time into wall time by subtracting its age from now: if the steady clock reads
// 100000, an event at 97000 lies 3000 ms before the present wall time.
int64_t wall_ms_of(uint64_t steady) {
  using namespace std::chrono;
  const int64_t wall = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return wall - static_cast<int64_t>(steady_ms() - steady);
}

// Ends the live matches whose players are done and stores them as recent
// matches with their recordings.
void sweep_live() {
  std::vector<LiveFinished> ended;
  for (;;) {
    ended.clear();
    live_sweep(*live, steady_ms(), ended);
    for (const LiveFinished& f : ended) {
      StoreMatch m;
      char code[watch_code_text_size];
      format_watch_code(f.code, code);
      m.watch_code = code;
      m.frames = f.frames;
      m.recording = f.recording;
      m.started_at = wall_ms_of(f.started_ms);
      m.ended_at = wall_ms_of(f.ended_ms);
      m.ending = f.ending;
      int64_t id = 0;
      char error[512];
      if (store_add_match(store, m, id, error, sizeof error) == StoreOutcome::ok) {
        // The table is told the outcome either way, with the new id here and with 0 when storing
        // failed.
        live_stored(*live, f.code, id);
        std::fprintf(stderr, "grelmont-server: match %s ended (%s) after %u frames; stored as recent match %lld\n",
                     code, f.ending, f.frames, static_cast<long long>(id));
      } else {
        live_stored(*live, f.code, 0);
        std::fprintf(stderr, "grelmont-server: match %s ended; it could not be stored: %s\n", code, error);
      }
    }
    std::unique_lock<std::mutex> lock(stop_mutex);
    // Sleeps half a second or until hall_stop signals. The predicate is tested before sleeping, so
    // a stop that came during the sweep ends the thread at once. The lock is released at the end
    // of each pass, so no sweep runs under it.
    if (stop_signal.wait_for(lock, std::chrono::milliseconds(500), [] { return stopping; })) return;
  }
}

// The routes are added even when live matches are off; the live ones then answer from their null
// test, and the recent matches still work.
void add_match_routes(HttpRoutes& routes, const LiveLimits& limits) {
  const auto param = [](const HttpRequest& r, const char* name) {
    const auto it = r.params.find(name);
    // An absent parameter becomes an empty string, which the API's number reader takes as its
    // default.
    return it == r.params.end() ? std::string() : it->second;
  };
  // The pattern is only a first screen, which K7QD-2XMR passes with its 9 characters;
  // parse_watch_code decides. This entry and the next share a path and differ in the first field:
  // true for the upload, false for the read.
  routes.more.push_back({true, R"(/api/live/([0-9A-Za-z-]{8,19}))", limits.upload_bytes,
                         [param](const HttpRequest& r, HallAnswer& a) {
                           api_live_upload(live, r.match, r.authorization, param(r, "offset"), param(r, "frames"),
                                           param(r, "end"), r.body, a);
                         }});
  routes.more.push_back({false, R"(/api/live/([0-9A-Za-z-]{8,19}))", 0, [param](const HttpRequest& r, HallAnswer& a) {
                           api_live_read(live, r.match, param(r, "from"), param(r, "frames"), param(r, "watcher"), a);
                         }});
  routes.more.push_back({false, R"(/api/live/([0-9A-Za-z-]{8,19})/events)", 0,
                         [param](const HttpRequest& r, HallAnswer& a) {
                           api_live_events(live, r.match, param(r, "from"), param(r, "frames"), param(r, "watcher"), a);
                         }});
  routes.more.push_back({false, "/api/live", 0, [](const HttpRequest&, HallAnswer& a) { api_live_list(live, a); }});
  routes.more.push_back({false, "/api/matches", 0, [param](const HttpRequest& r, HallAnswer& a) {
                           api_matches(store, param(r, "offset"), param(r, "limit"), a);
                         }});
  // Allows as many digits as the API's number reader does. A plain 0 passes the pattern and is
  // refused there.
  routes.more.push_back({false, R"(/api/matches/([0-9]{1,18}))", 0,
                         [](const HttpRequest& r, HallAnswer& a) { api_match(store, r.match, a); }});
  routes.more.push_back({false, R"(/api/matches/([0-9]{1,18})/recording)", 0,
                         [](const HttpRequest& r, HallAnswer& a) { api_match_recording(store, r.match, a); }});
  routes.more.push_back({false, R"(/api/matches/([0-9]{1,18})/events)", 0,
                         [](const HttpRequest& r, HallAnswer& a) { api_match_events(store, r.match, a); }});
}

// Verifies what is in the queue: runs sent with wait=0, and runs another
// server stored and did not finish.
void work_queue() {
  for (;;) {
    // Runs on without a pause for as long as api_verify_next returns true; a false leads to the
    // half-second wait below.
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
  // hardware_concurrency may return 0 when the count is unknown, and there must be at least one
  // worker.
  const uint32_t processors = std::max(1u, std::thread::hardware_concurrency());
  const uint32_t verifiers = o.verifiers != 0 ? o.verifiers : processors;
  std::string database = o.database != nullptr ? o.database : std::string("sqlite:") + o.data_dir + "/hall.sqlite";
  store = store_open(database.c_str(), o.db_connections, error, error_size);
  if (store == nullptr) return false;
  char host[64] = "host";
  // The array is zero-filled and its last byte is never offered, so even a name cut short stays
  // terminated.
  gethostname(host, sizeof host - 1);
  // Host and process id tell apart the servers that share one database, since claims on runs carry
  // this name.
  worker_name = std::string(host) + ":" + std::to_string(getpid());
  api = {store, worker_name.c_str(), o.lease_ms, verifiers};
  // Must be reset before the threads start: after an earlier hall_stop it is still true, and new
  // workers would leave at once.
  stopping = false;
  for (uint32_t i = 0; i < verifiers; ++i) queue_workers.emplace_back(work_queue);

  // The fifth value lies above the recording limit by a quarter and 4096 more: a limit of 1000000
  // would give 1254096.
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
  if (o.live) {
    // Held watch requests never take more than half the connection threads.
    LiveLimits limits = o.live_limits;
    // With 16 threads at most 8 requests are held. With a single thread half would be 0, so one is
    // still allowed.
    limits.held = std::min(limits.held, std::max(1u, o.threads / 2));
    live = live_make(limits);
    live_sweeper = std::thread(sweep_live);
  }
  add_match_routes(routes, o.live_limits);
  routes.page_dir = o.page_dir != nullptr ? o.page_dir : GRELMONT_HALL_PAGE_DIR;
  routes.web_dir = o.web_dir != nullptr ? o.web_dir : "";
  // The built-in folder is used only if none was given and its wasm file can be read; otherwise
  // web_dir stays empty. A folder given in the options is taken without this test.
  if (o.web_dir == nullptr && access(GRELMONT_HALL_WEB_DIR "/grelmont.wasm", R_OK) == 0) routes.web_dir = GRELMONT_HALL_WEB_DIR;
  // Comes last, so that the first request finds the store, `api` and the live table ready. A
  // failure here has running threads to undo, hence hall_stop.
  if (!http_start(o.listen, limits, routes, error, error_size)) {
    hall_stop();
    return false;
  }
  return true;
}

void hall_stop() {
  // Held watch requests are woken first, so that stopping HTTP need not wait out their hold.
  if (live != nullptr) live_wake_all(*live);
  http_stop();
  {
    // Setting the flag under the mutex ensures that a thread between testing it and falling asleep
    // cannot miss the notification.
    std::lock_guard<std::mutex> lock(stop_mutex);
    stopping = true;
  }
  stop_signal.notify_all();
  // The workers and the sweeper use the store and the live table, so all of them must be joined
  // before either is freed.
  for (auto& t : queue_workers) t.join();
  queue_workers.clear();
  if (live_sweeper.joinable()) live_sweeper.join();
  live_free(live);
  live = nullptr;
  store_close(store);
  store = nullptr;
}

int hall_port() { return http_port(); }

void hall_room_matched(uint8_t server_tag, uint64_t room, const uint8_t (&host)[member_token_size],
                       const uint8_t (&joiner)[member_token_size]) {
  // The time comes from the same steady clock that sweep_live uses, so the table can compare the
  // two.
  if (live != nullptr) live_room_matched(*live, server_tag, room, host, joiner, steady_ms());
}

void hall_room_reopened(uint8_t server_tag, uint64_t room) {
  if (live != nullptr) live_room_reopened(*live, server_tag, room);
}
