// HTTP for the hall of fame on cpp-httplib, with the bounds a public server
// needs: connections served and waiting, a whole request's time, header and
// body sizes, and requests per second from one address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "server/hall/hall_api.h"

struct HttpLimits {
  uint32_t threads;          // connections served at once
  uint32_t queue;            // accepted connections waiting for a thread; more are answered 503
  uint32_t request_seconds;  // a connection's whole time for one request, headers and body
  uint32_t idle_seconds;     // a kept-alive connection's wait for its next request
  std::size_t body_limit;    // bytes
  uint32_t rate;             // requests a second per address, in bursts of twice that
};

// What a further route is given of its request.
struct HttpRequest {
  std::string match;                          // the pattern's first group
  std::map<std::string, std::string> params;  // the query's
  std::string authorization;                  // the header
  std::string body;                           // a post's, at most its route's limit
};

struct HttpRoute {
  bool post;
  std::string pattern;     // a regular expression over the path
  std::size_t body_limit;  // a post's
  std::function<void(const HttpRequest&, HallAnswer&)> call;
};

struct HttpRoutes {
  std::function<void(const std::string& body, bool wait, HallAnswer&)> submit;
  std::function<void(const std::string& mode, const std::string& offset, const std::string& limit, HallAnswer&)> board;
  std::function<void(const std::string& id, HallAnswer&)> run;
  std::function<void(const std::string& id, HallAnswer&)> recording;
  std::function<void(const std::string& id, HallAnswer&)> events;
  std::vector<HttpRoute> more;
  std::string page_dir;  // served at /
  std::string web_dir;   // served at /play/ when not empty
};

// Binds ADDR:PORT (port 0: any free one) and serves in threads of its own.
bool http_start(const char* listen, const HttpLimits& limits, const HttpRoutes& routes, char* error,
                std::size_t error_size);
void http_stop();
int http_port();
