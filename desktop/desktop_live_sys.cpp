/*
 * Performs one blocking HTTP request at a time on a libcurl handle that the caller keeps between
 * calls. The handle is made on first use, set up afresh for each request, and its answer gathered
 * piece by piece through a callback until the transfer ends.
 */
#include "desktop/desktop_live_sys.h"

#include <curl/curl.h>

#include <cstdio>

namespace {

struct Answer {
  std::string* text;
  std::size_t limit;
};

std::size_t take_answer(char* data, std::size_t size, std::size_t count, void* context) {
  Answer& a = *static_cast<Answer*>(context);
  const std::size_t n = size * count;
  // With a limit of 100 and 90 bytes held, a piece of 20 is refused whole; the 90 stay in the
  // answer.
  if (a.text->size() + n > a.limit) return 0;  // too long: the call fails
  a.text->append(data, n);
  return n;
}

}  // namespace

bool live_http_init() { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }

int live_http(LiveHttp& http, const char* url, const char* type, const char* bearer, const char* body, std::size_t size,
              std::size_t answer_limit, long timeout_ms, std::string& answer, char* error, std::size_t error_size) {
  if (http.handle == nullptr) http.handle = curl_easy_init();
  CURL* curl = static_cast<CURL*>(http.handle);
  if (curl == nullptr) {
    std::snprintf(error, error_size, "libcurl cannot start");
    return 0;
  }
  // Clears the last call's options, including pointers to its dead locals, but keeps open
  // connections for reuse.
  curl_easy_reset(curl);
  answer.clear();
  Answer into{&answer, answer_limit};
  char content[96];
  std::snprintf(content, sizeof content, "Content-Type: %s", type);
  curl_slist* headers = curl_slist_append(nullptr, content);
  char authorization[128];
  if (bearer != nullptr) {
    std::snprintf(authorization, sizeof authorization, "Authorization: Bearer %s", bearer);
    headers = curl_slist_append(headers, authorization);
  }
  curl_easy_setopt(curl, CURLOPT_URL, url);
  if (body != nullptr) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body);
    // The explicit size lets the body hold zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, take_answer);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &into);
  // A timeout of 20000 leaves 5000 for connecting; 2000 leaves 2000.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms < 5000 ? timeout_ms : 5000L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  const CURLcode result = curl_easy_perform(curl);
  long status = 0;
  // An HTTP error such as 404 still counts as CURLE_OK, so its status is returned and `error`
  // stays untouched.
  if (result == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  else std::snprintf(error, error_size, "%s", curl_easy_strerror(result));
  // libcurl does not copy the list, so it must outlive the transfer.
  curl_slist_free_all(headers);
  return static_cast<int>(status);
}

void live_http_close(LiveHttp& http) {
  if (http.handle != nullptr) curl_easy_cleanup(static_cast<CURL*>(http.handle));
  // Null makes a second close harmless and lets a later live_http start anew.
  http.handle = nullptr;
}
