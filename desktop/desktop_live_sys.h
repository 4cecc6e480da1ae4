// The desktop program's HTTP calls (libcurl): live matches' uploads and
// reads, and runs sent to a hall of fame. One connection kept per caller;
// every call bounded in time and in the size of its answer.
#pragma once

#include <cstddef>
#include <string>

struct LiveHttp {
  void* handle = nullptr;  // CURL*
};

// Call once from the main thread before any other thread calls live_http.
bool live_http_init();

// A GET (body nullptr) or a POST of `size` bytes of the content `type`,
// with "Authorization: Bearer TOKEN" when `bearer` is given. Returns the HTTP status, or 0 when
// no answer came (the reason in `error`). At most `answer_limit` bytes of
// answer are taken; more fails the call.
int live_http(LiveHttp& http, const char* url, const char* type, const char* bearer, const char* body, std::size_t size,
              std::size_t answer_limit, long timeout_ms, std::string& answer, char* error, std::size_t error_size);

void live_http_close(LiveHttp& http);
