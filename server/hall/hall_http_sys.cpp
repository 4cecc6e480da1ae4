/*
 * Serves the API and the static folders over HTTP, with limits on threads, waiting connections,
 * time, body size and requests per second. http_start reads the address, sets up the routes and
 * binds, then leaves accepting to a listener thread. That thread hands connections to the pool,
 * whose workers run requests through a stream with a deadline; when the line is full it sends a
 * 503 itself. Handlers pass the request's parts to a route function that fills a HallAnswer, and
 * send_answer makes the response of it. Server, listener and limiter are globals, so a process
 * runs one server at a time.
 */
#include "server/hall/hall_http_sys.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A socket read and written within one deadline for the whole request, so
// that a client sending a byte a second is cut off as one that sends none.
class DeadlineStream : public httplib::Stream {
 public:
  // The stream does not own the socket; the server closes it once the stream is done.
  DeadlineStream(int sock, Clock::time_point deadline) : sock_(sock), deadline_(deadline) {
    // Answers go out whole at once: no wait for the client's delayed ACK.
    const int on = 1;
    setsockopt(sock_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  void set_deadline(Clock::time_point deadline) { deadline_ = deadline; }

  // Waits at most for what is left of the deadline: with 10 seconds in all and 7 spent, poll gets
  // 3000 ms. A hang-up or an error counts as ready, so that recv or send reports it at once. False
  // when time is up or poll fails.
  bool wait(short events) const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    // A negative time would make poll wait without end.
    if (left <= 0) return false;
    pollfd p{sock_, events, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    return ready > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
  }
  bool is_readable() const override { return wait(POLLIN); }
  bool is_writable() const override { return wait(POLLOUT); }
  // A passed deadline gives -1 like a socket error; 0 means that the peer has closed.
  ssize_t read(char* ptr, size_t size) override {
    if (!is_readable()) return -1;
    return recv(sock_, ptr, size, 0);
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE,
    // which by default ends the process. Fewer bytes than asked may go out, as the result tells.
    return send(sock_, ptr, size, MSG_NOSIGNAL);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(getsockname, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  // `Call` is getpeername or getsockname, which take the same arguments. On failure the address
  // stays empty and the port 0.
  template <typename Call>
  void address(Call call, std::string& ip, int& port) const {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    ip.clear();
    port = 0;
    if (call(sock_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return;
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    // The numeric flags avoid a name lookup, which could hold the thread up.
    if (getnameinfo(reinterpret_cast<sockaddr*>(&storage), length, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
      ip = host;
      port = std::atoi(service);
    }
  }
  int sock_;
  Clock::time_point deadline_;
};

// Set by BoundedPool::enqueue around a job it runs itself, and read in process_and_close_socket on
// that same thread. Being thread_local, it leaves connections on the workers alone.
thread_local bool refuse_connection = false;

void refuse(int sock) {
  static constexpr char busy[] =
      "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 2\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  // This runs on the thread that accepts connections, so it must not block: MSG_DONTWAIT gives the
  // answer up rather than wait for room. One byte less leaves out the string's closing null.
  send(sock, busy, sizeof busy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  shutdown(sock, SHUT_RDWR);
  close(sock);
}

// Replaces the library's own loop over a connection's requests, to give each request a fresh
// deadline and to end the connection after sixteen, so that one client cannot keep a worker for
// good.
class BoundedServer : public httplib::Server {
 public:
  explicit BoundedServer(const HttpLimits& limits) : limits_(limits) {}

 private:
  bool process_and_close_socket(socket_t sock) override {
    if (refuse_connection) {
      refuse(sock);
      return false;
    }
    // The time starts when a worker takes the connection, so waiting in line does not use it up.
    DeadlineStream stream(sock, Clock::now() + std::chrono::seconds(limits_.request_seconds));
    bool closed = false;
    bool ok = true;
    constexpr int requests_per_connection = 16;
    for (int i = 0; i < requests_per_connection && !closed && ok; ++i) {
      if (i > 0) {
        // Between requests the client has idle_seconds to begin the next one; once something
        // arrives, the full request time starts anew.
        stream.set_deadline(Clock::now() + std::chrono::seconds(limits_.idle_seconds));
        if (!stream.is_readable()) break;
        stream.set_deadline(Clock::now() + std::chrono::seconds(limits_.request_seconds));
      }
      // The second argument asks for the connection to close after this answer. It is true at i =
      // 15, the sixteenth request, so the client is told before the socket goes.
      ok = process_request(stream, i + 1 == requests_per_connection, closed, nullptr);
    }
    shutdown(sock, SHUT_RDWR);
    close(sock);
    return ok;
  }
  HttpLimits limits_;
};

// The connection threads, and a bounded line of connections waiting for one.
class BoundedPool : public httplib::TaskQueue {
 public:
  BoundedPool(std::size_t threads, std::size_t queue) : queue_limit_(queue) {
    // Started in the body, when the mutex, the condition and stopping_ exist, although they are
    // declared after threads_.
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  }
  // The limit counts waiting jobs only, not those being run: with 8 threads and a queue of 32, up
  // to 40 connections are held and the next one is refused.
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (jobs_.size() < queue_limit_) {
        jobs_.push_back(std::move(fn));
        cond_.notify_one();
        return;
      }
    }
    // Full: the connection is answered 503 at once, here.
    refuse_connection = true;
    // The job must still run, since the socket is reached only through it: it ends in
    // process_and_close_socket, which sees the flag and refuses. Dropping it would leave the
    // socket open.
    fn();
    refuse_connection = false;
  }
  // Connections still in line are served first, as a worker leaves only when stopping_ is set and
  // the line is empty. This must run before the pool is destroyed, because destroying a thread
  // that was not joined ends the program.
  void shutdown() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    cond_.notify_all();
    for (auto& t : threads_) t.join();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cond_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        fn = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Run outside the lock, or one connection would hold up enqueue and all other workers.
      fn();
    }
  }
  std::size_t queue_limit_;
  std::vector<std::thread> threads_;
  std::deque<std::function<void()>> jobs_;
  std::mutex mutex_;
  std::condition_variable cond_;
  bool stopping_ = false;
};

// Requests a second per address, as a bucket of tokens; the table keeps the
// most recently seen addresses only.
struct RateLimiter {
  struct Bucket {
    // Stays between 0 and 2 * rate; one request costs one token.
    double tokens;
    Clock::time_point last;
  };
  std::mutex mutex;
  std::map<std::string, Bucket> buckets;
  double rate = 20;
  static constexpr std::size_t address_limit = 8192;

  // 0 when the request may go on, else the seconds to wait.
  int take(const std::string& address) {
    const auto now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex);
    auto it = buckets.find(address);
    if (it == buckets.end()) {
      if (buckets.size() >= address_limit) {
        for (auto b = buckets.begin(); b != buckets.end();) {
          // A bucket is full again after 2 seconds, as 2 * rate tokens come back at `rate` a
          // second. Forgetting one unseen for 10 seconds therefore changes nothing for its
          // address, which would start full anyway.
          b = now - b->second.last > std::chrono::seconds(10) ? buckets.erase(b) : std::next(b);
        }
        // When none was that old, the first in the map's order makes room, so the table stays
        // within its limit.
        if (buckets.size() >= address_limit) buckets.erase(buckets.begin());
      }
      // A new address starts full: at a rate of 20 it may send 40 requests at once, then 20 a
      // second.
      it = buckets.emplace(address, Bucket{2 * rate, now}).first;
    }
    Bucket& b = it->second;
    b.tokens = std::min(2 * rate, b.tokens + rate * std::chrono::duration<double>(now - b.last).count());
    b.last = now;
    // A refused request costs no token. At a rate of 20 with half a token left, 0.5 / 20 is 0.025,
    // which is cut to 0 and gives 1; the added 1 keeps the result from being 0, which would let
    // the request on.
    if (b.tokens < 1) return 1 + static_cast<int>((1 - b.tokens) / rate);
    b.tokens -= 1;
    return 0;
  }
};

std::unique_ptr<BoundedServer> server;
std::thread listener;
RateLimiter limiter;
int bound_port = 0;

void send_answer(const HallAnswer& a, httplib::Response& res) {
  res.status = a.status;
  res.set_content(a.body, a.type.c_str());
  if (a.retry_after > 0) res.set_header("Retry-After", std::to_string(a.retry_after));
  if (!a.file_name.empty()) res.set_header("Content-Disposition", "attachment; filename=\"" + a.file_name + "\"");
}

void too_large(httplib::Response& res, std::size_t limit) {
  HallAnswer a;
  char reason[128];
  std::snprintf(reason, sizeof reason, "the request body is larger than %zu bytes", limit);
  api_error(a, 413, reason);
  send_answer(a, res);
}

// Reads a body of at most `limit` bytes; false with the answer made.
bool read_body(const httplib::Request& req, const httplib::ContentReader& reader, std::size_t limit,
               std::string& body, httplib::Response& res) {
  // An announced length above the limit is refused before the body is read. Without the header the
  // text is empty and counts as 0, and the count kept while reading decides.
  bool over = std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) > limit;
  const bool complete = !over && reader([&](const char* data, size_t size) {
    // Tested before appending, so `body` never grows past the limit; returning false ends the
    // reading.
    if (body.size() + size > limit) {
      over = true;
      return false;
    }
    body.append(data, size);
    return true;
  });
  // A body that breaks off at half the limit or beyond is answered as too large, and one below
  // that as cut off: with a limit of 1000, 600 bytes give 413 and 300 give 400.
  if (over || (!complete && body.size() >= limit / 2)) {
    too_large(res, limit);
    return false;
  }
  if (!complete) {
    HallAnswer a;
    api_error(a, 400, "the request body was cut off");
    send_answer(a, res);
    return false;
  }
  return true;
}

HttpRequest request_of(const httplib::Request& req) {
  HttpRequest r;
  // Entry 0 is the whole path, so the pattern's first group is entry 1, when it has one.
  if (req.matches.size() > 1) r.match = req.matches[1];
  // Of a parameter given twice, the last value stays.
  for (const auto& [name, value] : req.params) r.params[name] = value;
  r.authorization = req.get_header_value("Authorization");
  return r;
}

}  // namespace

bool http_start(const char* listen, const HttpLimits& limits, const HttpRoutes& routes, char* error,
                std::size_t error_size) {
  std::string address = listen;
  // The last colon splits host from port, since an IPv6 address has colons of its own:
  // "[::1]:8080" gives port 8080 and, with the brackets taken off, host "::1".
  const std::size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon + 1 == address.size()) {
    std::snprintf(error, error_size, "--listen must be ADDR:PORT");
    return false;
  }
  std::string host = address.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  char* end = nullptr;
  const long port = std::strtol(address.c_str() + colon + 1, &end, 10);
  if (*end != '\0' || port < 0 || port > 65535) {
    std::snprintf(error, error_size, "--listen: bad port '%s'", address.c_str() + colon + 1);
    return false;
  }
  // At a rate of 0 no bucket would ever fill, and take would divide by zero.
  limiter.rate = limits.rate > 0 ? limits.rate : 1;
  server = std::make_unique<BoundedServer>(limits);
  BoundedServer& s = *server;
  const std::size_t threads = limits.threads;
  const std::size_t queue = limits.queue;
  // The library calls this once it starts to listen, on the listener thread, and deletes the pool
  // itself. The sizes are captured by value because `limits` may be gone by then.
  s.new_task_queue = [threads, queue] { return new BoundedPool(threads, queue); };
  s.set_payload_max_length(limits.body_limit);
  s.set_read_timeout(limits.request_seconds, 0);
  s.set_write_timeout(limits.request_seconds, 0);
  s.set_keep_alive_timeout(limits.idle_seconds);
  // Runs before routes and folders are tried, so page files count against an address's rate as API
  // calls do.
  s.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    const int wait = limiter.take(req.remote_addr);
    if (wait == 0) return httplib::Server::HandlerResponse::Unhandled;
    HallAnswer a;
    a.retry_after = wait;
    api_error(a, 429, "too many requests from this address; wait and send again");
    send_answer(a, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  // Here 'wasm-unsafe-eval' lets the page compile WebAssembly without also letting it evaluate
  // text as script.
  s.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Content-Security-Policy",
                   "default-src 'self'; img-src 'self' data:; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'");
  });
  const std::size_t body_limit = limits.body_limit;
  const auto submit = routes.submit;
  s.Post("/api/runs", [submit, body_limit](const httplib::Request& req, httplib::Response& res,
                                           const httplib::ContentReader& reader) {
    std::string body;
    if (!read_body(req, reader, body_limit, body, res)) return;
    HallAnswer a;
    // Only wait=0 answers before the run is verified; a missing parameter reads as empty and so
    // waits.
    submit(body, req.get_param_value("wait") != "0", a);
    send_answer(a, res);
  });
  const auto board = routes.board;
  s.Get("/api/leaderboard", [board](const httplib::Request& req, httplib::Response& res) {
    HallAnswer a;
    board(req.get_param_value("mode"), req.get_param_value("offset"), req.get_param_value("limit"), a);
    send_answer(a, res);
  });
  // The calls on one run: /api/runs/ID and what follows it.
  const auto by_id = [&s](const char* pattern, const std::function<void(const std::string&, HallAnswer&)>& call) {
    // `call` is copied into the handler, which outlives the reference passed to by_id.
    s.Get(pattern, [call](const httplib::Request& req, httplib::Response& res) {
      HallAnswer a;
      call(req.matches[1], a);
      send_answer(a, res);
    });
  };
  // A pattern has to match the whole path, so this one does not catch the two below. Its 18 digits
  // are also the most that read_id takes.
  by_id(R"(/api/runs/([0-9]{1,18}))", routes.run);
  by_id(R"(/api/runs/([0-9]{1,18})/recording)", routes.recording);
  by_id(R"(/api/runs/([0-9]{1,18})/events)", routes.events);
  for (const HttpRoute& route : routes.more) {
    const auto call = route.call;
    if (route.post) {
      const std::size_t limit = route.body_limit;
      s.Post(route.pattern, [call, limit](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& reader) {
        HttpRequest r = request_of(req);
        if (!read_body(req, reader, limit, r.body, res)) return;
        HallAnswer a;
        call(r, a);
        send_answer(a, res);
      });
    } else {
      s.Get(route.pattern, [call](const httplib::Request& req, httplib::Response& res) {
        HallAnswer a;
        call(request_of(req), a);
        send_answer(a, res);
      });
    }
  }
  // Mounted ahead of "/", because folders are tried in the order they were mounted and "/" fits
  // every path.
  if (!routes.web_dir.empty() && !s.set_mount_point("/play", routes.web_dir)) {
    std::snprintf(error, error_size, "the web folder '%s' is not a folder", routes.web_dir.c_str());
    // Emptied on failure, so that a later http_stop finds nothing to stop.
    server.reset();
    return false;
  }
  if (!s.set_mount_point("/", routes.page_dir)) {
    std::snprintf(error, error_size, "the page folder '%s' is not a folder", routes.page_dir.c_str());
    server.reset();
    return false;
  }
  // Browsers compile WebAssembly while it downloads only under this type, and they refuse module
  // scripts that lack a JavaScript type.
  s.set_file_extension_and_mimetype_mapping("wasm", "application/wasm");
  s.set_file_extension_and_mimetype_mapping("mjs", "text/javascript");
  // Port 0 leaves the choice to the system, and http_port then tells which it was. Binding here
  // rather than on the listener thread lets a port in use be reported to the caller.
  if (port == 0) {
    bound_port = s.bind_to_any_port(host);
  } else {
    bound_port = s.bind_to_port(host, static_cast<int>(port)) ? static_cast<int>(port) : -1;
  }
  if (bound_port <= 0) {
    std::snprintf(error, error_size, "cannot listen on TCP %s: %s", listen, std::strerror(errno));
    server.reset();
    return false;
  }
  listener = std::thread([] { server->listen_after_bind(); });
  return true;
}

// The order matters: stop makes listen_after_bind return, and the join waits for the listener,
// which still uses `server`; only then may it be destroyed. Calling this with no server does
// nothing.
void http_stop() {
  if (!server) return;
  server->stop();
  if (listener.joinable()) listener.join();
  server.reset();
}

// 0 before the first bind, and -1 after one that failed; http_stop leaves the last value in place.
int http_port() { return bound_port; }
