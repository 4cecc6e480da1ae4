#include "desktop/desktop_live.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "common/rendezvous_protocol.h"
#include "common/session_script.h"
#include "common/watch_code.h"
#include "desktop/desktop_bridge_sys.h"
#include "desktop/desktop_live_sys.h"

namespace {

constexpr std::size_t stream_room = std::size_t{4} << 20;  // what the server takes of one stream
constexpr std::size_t upload_bytes = 48 * 1024;            // under the server's 64 KB
constexpr uint32_t upload_frames = 2400;                   // under the server's 3000
constexpr int send_every_ms = 500;
constexpr int finish_wait_ms = 4000;
constexpr int failures_allowed = 5;  // calls without an answer before the stream stops

struct Stream {
  bool started = false;
  std::atomic<bool> playing{false};
  std::atomic<bool> off{false};  // not a room, no hall there, or the buffer is full
  // Made once and never freed: a sending thread given up on at the end may
  // still read it while the program exits.
  char* text = nullptr;
  std::atomic<std::size_t> written{0};  // bytes of `text` the frame side has finished
  std::atomic<uint32_t> covered{0};
  std::atomic<bool> ending{false};
  std::atomic<bool> done{false};  // the thread has sent its last, or given up
  char server[256];
  uint16_t port;
  char url[512];
  char token[2 * member_token_size + 1];
  std::thread sender;
};

Stream stream;

uint64_t frame_of(const char* line) {
  uint64_t frame = 0;
  for (; *line >= '0' && *line <= '9'; ++line) frame = frame * 10 + static_cast<uint64_t>(*line - '0');
  return frame;
}

uint64_t number_after(const std::string& json, const char* name) {
  const std::size_t at = json.find(name);
  return at == std::string::npos ? UINT64_MAX : std::strtoull(json.c_str() + at + std::strlen(name), nullptr, 10);
}

// Sends what is there: the lines from `sent` whose frames are covered, at
// most one upload's worth. Returns false when the stream is to stop.
bool send_once(LiveHttp& http, std::size_t& sent, uint32_t& claimed, int& failures, bool last) {
  const uint32_t covered = stream.covered.load(std::memory_order_acquire);
  const std::size_t written = stream.written.load(std::memory_order_acquire);
  const char* text = stream.text;
  // Cut at the first line of a frame not covered, or where the upload is full.
  std::size_t end = sent;
  uint32_t claim = covered;
  while (end < written) {
    const char* nl = static_cast<const char*>(std::memchr(text + end, '\n', written - end));
    const uint64_t frame = frame_of(text + end);
    if (frame >= covered) break;
    const std::size_t next = static_cast<std::size_t>(nl - text) + 1;
    if (next - sent > upload_bytes || frame >= claimed + static_cast<uint64_t>(upload_frames)) {
      claim = static_cast<uint32_t>(frame);
      break;
    }
    end = next;
  }
  if (claim > claimed + upload_frames) claim = claimed + upload_frames;
  const bool whole = end == written || frame_of(text + end) >= covered;
  const bool say_end = last && whole && claim == covered;
  if (end == sent && claim == claimed && !say_end) return true;
  char url[700];
  std::snprintf(url, sizeof url, "%s?offset=%zu&frames=%u&end=%d", stream.url, sent, claim, say_end ? 1 : 0);
  std::string answer;
  char error[256];
  const int status = live_http(http, url, "text/plain", stream.token, text + sent, end - sent, 4096, 5000, answer, error, sizeof error);
  if (status == 200) {
    sent = end;
    claimed = claim;
    failures = 0;
    return !say_end;
  }
  if (status == 409) {
    // The server holds another length (an answer that was lost): go on from there.
    const uint64_t have = number_after(answer, "\"have\":");
    if (have > written || (have > 0 && text[have - 1] != '\n')) return false;
    sent = static_cast<std::size_t>(have);
    return true;
  }
  // Nothing listening before the first answer: the server runs no hall.
  if (status == 0 && sent == 0 && claimed == 0) return false;
  if (status == 0 || status == 503) return ++failures < failures_allowed;
  // Refused (no hall there, a match not announced, a limit): not watched.
  return false;
}

// The room this side plays in, once the play has started; false without one.
bool take_room() {
  while (!stream.playing.load() && !stream.ending.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  uint8_t tag = 0;
  uint64_t room = 0;
  uint8_t token[member_token_size];
  if (!stream.playing.load() || !bridge_room_member(tag, room, token)) return false;
  for (std::size_t i = 0; i < member_token_size; ++i) std::snprintf(stream.token + 2 * i, 3, "%02x", token[i]);
  char code[watch_code_text_size];
  format_watch_code({tag, room}, code);
  std::snprintf(stream.url, sizeof stream.url, "http://%s:%u/api/live/%s", stream.server,
                static_cast<unsigned>(stream.port), code);
  return true;
}

void send_loop() {
  if (!take_room()) {
    stream.off = true;
    stream.done = true;
    return;
  }
  LiveHttp http;
  std::size_t sent = 0;
  uint32_t claimed = 0;
  int failures = 0;
  for (;;) {
    const bool last = stream.ending.load();
    if (!send_once(http, sent, claimed, failures, last)) break;
    if (last && sent == stream.written.load() && claimed == stream.covered.load()) break;
    for (int waited = 0; waited < send_every_ms && !stream.ending.load(); waited += 20)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  live_http_close(http);
  stream.off = true;
  stream.done = true;
}

}  // namespace

void live_stream_prepare(const char* server, uint16_t port) {
  if (stream.started || server == nullptr || server[0] == '\0' || !live_http_init()) return;
  std::snprintf(stream.server, sizeof stream.server, "%s", server);
  stream.port = port;
  stream.text = new char[stream_room];
  stream.started = true;
  stream.sender = std::thread(send_loop);
}

void live_stream_follow(bool playing, uint32_t covered) {
  if (!stream.started || !playing || stream.off.load(std::memory_order_relaxed)) return;
  stream.playing.store(true, std::memory_order_relaxed);
  if (covered > stream.covered.load(std::memory_order_relaxed)) stream.covered.store(covered, std::memory_order_release);
}

void live_stream_key(uint32_t frame, bool down, uint8_t key) {
  if (!stream.started || stream.off.load(std::memory_order_relaxed)) return;
  char line[script_line_room];
  const std::size_t n = format_script_event({frame, down, key}, line);
  const std::size_t at = stream.written.load(std::memory_order_relaxed);
  if (at + n > stream_room) {
    stream.off = true;  // longer than the server takes: the watchers see up to here
    return;
  }
  std::memcpy(stream.text + at, line, n);
  stream.written.store(at + n, std::memory_order_release);
}

void live_stream_finish(uint32_t covered) {
  if (!stream.started || !stream.sender.joinable()) return;
  if (covered > stream.covered.load()) stream.covered.store(covered, std::memory_order_release);
  stream.ending = true;
  for (int waited = 0; waited < finish_wait_ms && !stream.done.load(); waited += 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // A server that does not answer in time is left: the thread is not waited for.
  if (stream.done.load()) stream.sender.join();
  else stream.sender.detach();
}
