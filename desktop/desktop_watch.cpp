/*
 * Replays a live match locally: it fetches the match's script of events over HTTP and runs the
 * game's own frame steps on them. A reading thread (read_loop) appends parsed events to the shared
 * Feed and raises its counters, while the calling thread (follow) steps the World to a point a
 * little behind the newest frame, in a window or headless. Feed is the only state here that both
 * threads use, and events are published before the frame count that relies on them.
 * parse_watch_options separates the watch's arguments from the rest; run_watch sets up the feed,
 * starts the reader, follows, joins and reports.
 */
#include "desktop/desktop_watch.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/frame_pictures.h"
#include "common/script_play.h"
#include "common/session_script.h"
#include "common/watch_code.h"
#include "desktop/desktop_audio_sys.h"
#include "desktop/desktop_input.h"
#include "desktop/desktop_live_sys.h"
#include "desktop/desktop_options.h"
#include "desktop/desktop_session_options.h"
#include "desktop/desktop_settings.h"
#include "desktop/desktop_signals.h"
#include "desktop/desktop_sound.h"
#include "desktop/desktop_start.h"
#include "desktop/desktop_sys.h"
#include "game/frame_period.h"
#include "sdl/display.h"
#include "sdl/text.h"

const char watch_usage[] =
    "Watching a live match:\n"
    "  --watch CODE           watch the match of this watch code (the room code's first two\n"
    "                         groups, as the host prints it: watch code: K7QD-2XMR), through\n"
    "                         --server HOST[:PORT] or [online] server; with --headless, no window\n"
    "                         and no sound, and the figures and --dump-final at its end\n";

namespace {

// Returned for a watch that stopped short: a failed start, a failed feed or the user quitting. A
// match followed to its end gives 0.
constexpr int exit_ended = 1;
// Also returned when the match was followed to its end but an output could not be written.
constexpr int exit_usage = 2;
constexpr uint32_t behind_frames = 3000 / frame_period_ms;  // followed a few seconds behind
constexpr uint32_t catch_up_batch = 2000;                   // frames played at full speed between looks at the window
constexpr std::size_t stream_room = std::size_t{4} << 20;   // what the server keeps of a match
// 4,194,304 bytes at 8 or more a line give at most 524,288 events, so the array can be allocated
// once and never moved while the other thread reads it.
constexpr std::size_t event_room = stream_room / 8;         // an event line has 8 bytes at least
constexpr int read_timeout_ms = 8000;
constexpr int failures_allowed = 5;

// What the reading thread has of the match; the frame side reads events
// below `event_count`, which only grows.
struct Feed {
  // Allocated in run_watch before the reader starts. Slots below event_count are not written
  // again, which is why the frame side needs no lock.
  std::unique_ptr<ScriptEvent[]> events;
  std::atomic<std::size_t> event_count{0};
  std::atomic<uint32_t> frames{0};  // every key of a frame below it is in
  std::atomic<bool> ended{false};
  std::atomic<bool> disputed{false};
  std::atomic<bool> failed{false};
  std::atomic<bool> stop{false};
  std::atomic<long long> match_id{0};
  char message[1600];  // once failed
  char base[400];     // http://HOST:PORT
  char code[watch_code_text_size];
};

Feed feed;

// Reader thread only, and its last act: the text is complete before the flag goes up, so whoever
// sees `failed` can read `message`. Each caller returns straight after it.
void fail_feed(const char* text) {
  std::snprintf(feed.message, sizeof feed.message, "%s", text);
  feed.failed = true;
}

// "live FRAMES BYTES playing|ended DISPUTED MATCH_ID\n" and the stream.
bool read_head(const std::string& answer, uint32_t& frames, unsigned long long& bytes, bool& ended, bool& disputed,
               long long& match_id, std::size_t& body) {
  char state[16] = "";
  int d = 0;
  int used = 0;
  // Five conversions are required, since %n does not count as one; the width of 15 leaves room for
  // the terminator in `state`. The body is then found from the first newline, not from what sscanf
  // consumed.
  if (std::sscanf(answer.c_str(), "live %u %llu %15s %d %lld\n%n", &frames, &bytes, state, &d, &match_id, &used) < 5)
    return false;
  const std::size_t nl = answer.find('\n');
  if (nl == std::string::npos) return false;
  body = nl + 1;
  ended = std::strcmp(state, "ended") == 0;
  disputed = d != 0;
  return true;
}

// The reader thread's body. Each request names the bytes and frames already held, so an answer
// carries only the stream's continuation; the loop runs until the match ends, the feed fails or
// `stop` is set.
void read_loop() {
  LiveHttp http;
  uint64_t watcher = 0;
  for (int i = 0; i < 4; ++i) watcher = watcher << 16 | (static_cast<uint64_t>(std::rand()) & 0xffff);
  // The clock makes the number differ between runs even where rand() repeats the same sequence.
  watcher ^= static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  unsigned long long bytes = 0;
  uint32_t frames = 0;
  int failures = 0;
  std::vector<ScriptEvent> parsed;
  std::string answer;
  while (!feed.stop.load()) {
    char url[600];
    std::snprintf(url, sizeof url, "%s/api/live/%s?from=%llu&frames=%u&watcher=%llx", feed.base, feed.code, bytes,
                  frames, static_cast<unsigned long long>(watcher));
    char error[256];
    const int status = live_http(http, url, "text/plain", nullptr, nullptr, 0, stream_room + 4096, read_timeout_ms, answer, error,
                                 sizeof error);
    char text[1600];
    if (status == 0 || status == 503 || status == 429) {
      // Only failures in a row count, as any other status resets the counter. Four are followed by
      // a pause and a new try, the fifth ends the watch; four 503 answers thus cost 12 s of
      // pauses.
      if (++failures < failures_allowed) {
        std::this_thread::sleep_for(std::chrono::seconds(status == 0 ? 1 : 3));
        continue;
      }
      if (status == 0)
        std::snprintf(text, sizeof text,
                      "no answer from the hall of fame at %s (%s); check --server or [online] server, and that the "
                      "server runs its hall of fame",
                      feed.base, error);
      else
        std::snprintf(text, sizeof text, "the server at %s has no room for another watcher now; try again later",
                      feed.base);
      return fail_feed(text);
    }
    failures = 0;
    if (status == 404) {
      // With nothing received so far the code may be wrong or too early; after a first answer the
      // match was there and has since gone, so the advice differs.
      if (frames == 0 && bytes == 0)
        std::snprintf(text, sizeof text,
                      "no live match has the watch code %s at %s: it has not started yet, or it has ended (recent "
                      "matches are listed at %s/); check the code with the host",
                      feed.code, feed.base, feed.base);
      else
        std::snprintf(text, sizeof text, "the match %s is no longer kept at %s", feed.code, feed.base);
      return fail_feed(text);
    }
    uint32_t now_frames = 0;
    unsigned long long now_bytes = 0;
    bool ended = false, disputed = false;
    long long match_id = 0;
    std::size_t body = 0;
    // The order matters: read_head runs only on a 200, and `body` is valid only once it succeeds.
    // The new total must be exactly the old one plus what came: with 800 bytes held and 80 in the
    // body it must say 880, or part of the stream would be missing or repeated.
    if (status != 200 || !read_head(answer, now_frames, now_bytes, ended, disputed, match_id, body) ||
        now_bytes != bytes + (answer.size() - body)) {
      std::snprintf(text, sizeof text, "the server at %s answered the watch of %s with status %d; watching stops",
                    feed.base, feed.code, status);
      return fail_feed(text);
    }
    if (answer.size() > body) {
      char why[256];
      parsed.clear();
      const std::size_t count = feed.event_count.load();
      if (!parse_script(answer.data() + body, answer.size() - body, "the match", parsed, why, sizeof why) ||
          count + parsed.size() > event_room) {
        std::snprintf(text, sizeof text, "the server at %s sent a stream that does not read: %s", feed.base, why);
        return fail_feed(text);
      }
      // These slots lie at or above event_count, where the frame side does not look yet; the
      // release store below then hands them over complete.
      std::memcpy(feed.events.get() + count, parsed.data(), parsed.size() * sizeof(ScriptEvent));
      feed.event_count.store(count + parsed.size(), std::memory_order_release);
    }
    // Must be worked out before the two totals are overwritten.
    const bool news = now_bytes != bytes || now_frames != frames;
    bytes = now_bytes;
    frames = now_frames;
    // Stored after event_count, so that a frame side which sees this count also finds the events
    // of those frames.
    feed.frames.store(frames, std::memory_order_release);
    feed.disputed = disputed;
    feed.match_id = match_id;
    if (ended) {
      feed.ended = true;
      break;
    }
    // Not held (the server holds few reads at once): ask again a little later.
    if (!news) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  live_http_close(http);
}

// The watched game on the frame side.
struct Watch {
  World world;
  World before;  // a catching-up frame's start, for one that must be drawn after all
  uint32_t frame = 0;
  std::size_t next_event = 0;
  bool headless;
  bool quit = false;
  uint32_t joined_frames = 0;  // what the match had when the first frame played
  uint64_t caught_up_us = 0;
};

// Used by the calling thread alone, hence no atomics.
Watch w;

uint64_t now_us() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// Plays one frame. Events due at or before it go in first, and the game's clock comes from the
// frame number instead of real time, so the result is the same at full speed as at the normal
// pace.
void step_one(bool shown) {
  const std::size_t count = feed.event_count.load(std::memory_order_acquire);
  while (w.next_event < count && feed.events[w.next_event].frame <= w.frame)
    deliver_script_event(w.world, feed.events[w.next_event++]);
  const uint32_t clock = frame_period_ms * w.frame;
  if (w.headless) {
    step_frame(w.world, clock, FramePicture::none);
  } else if (shown) {
    step_frame(w.world, clock, FramePicture::read);
    sound_after_step();
  } else {
    // Copied after the events were delivered, so the second run has the same keys without
    // delivering them twice. When the unread step returns false, its half-way world is thrown away
    // and the frame is played again with its picture.
    w.before = w.world;
    if (!step_frame(w.world, clock, FramePicture::unread)) {
      w.world = w.before;
      step_frame(w.world, clock, FramePicture::read);
    }
  }
  ++w.frame;
}

// Until the first frames come: what the window waits for.
void show_waiting() {
  char text[96];
  std::snprintf(text, sizeof text, "watch code %s: waiting for the match", feed.code);
  fill_rect(back_surface, 0, 0, screen_width, screen_height, 0);
  draw_text(back_surface, 40, 220, text, 255, 255, 255);
  draw_text(back_surface, 40, 250, "ESCAPE QUITS", 255, 255, 255);
  flip_frame();
  sys_present(front_surface);
}

// Handed to set_online_keys, these two claim no key and drop what is passed on, so a watcher's
// keys do not reach the match.
bool never_mine(uint8_t) { return false; }
void ignore_key(uint8_t, bool) {}

void pump_window() {
  // Asked before the headless return, so that a signal also ends a watch without a window.
  if (signals_quit_requested()) w.quit = true;
  if (w.headless) return;
  DesktopEvent event;
  while (sys_wait_event(event, 0)) {
    switch (handle_online_event(event)) {  // no key of the game is taken
      case InputAction::quit: w.quit = true; break;
      case InputAction::toggle_fullscreen: sys_toggle_fullscreen(); break;
      case InputAction::toggle_sound: audio_toggle_mute(); break;
      default: break;
    }
  }
}

// Plays up to the frames the players are a few seconds past (all of them
// once the match has ended): at full speed while far behind, else one frame
// a period with its picture and sound.
void follow() {
  uint64_t next_us = now_us();
  if (!w.headless) show_waiting();
  for (;;) {
    pump_window();
    if (w.quit || feed.failed.load()) return;
    const uint32_t have = feed.frames.load(std::memory_order_acquire);
    const bool ended = feed.ended.load();
    if (ended && w.frame >= have) return;
    // The subtraction is guarded because the counts are unsigned: with fewer frames than the lead
    // the target stays 0 and the waiting text remains.
    const uint32_t target = ended ? have : have > behind_frames ? have - behind_frames : 0;
    if (w.frame == 0 && have > 0 && w.joined_frames == 0) w.joined_frames = have;
    // Far behind: more than the lead kept on the players again (so that the
    // last few seconds of an ended match are still shown at their pace).
    if (w.frame + 2 * behind_frames < target || (w.headless && w.frame < target)) {
      // A headless watch 5,000 frames short plays 2,000, 2,000 and 1,000, with pump_window called
      // between the batches so that quitting still works.
      for (uint32_t i = 0; i < catch_up_batch && w.frame < target; ++i) step_one(false);
      if (!w.headless) sys_present(front_surface);
      next_us = now_us();
      continue;
    }
    // Noted once, the first time the loop gets here with a frame played, which means it is no
    // longer far behind.
    if (w.caught_up_us == 0 && w.frame > 0) w.caught_up_us = now_us();
    if (w.frame < target && now_us() >= next_us) {
      step_one(true);
      if (!w.headless) sys_present(front_surface);
      // Advances from the due time, not from now, so small delays do not add up. Being up to 100
      // ms late is made good by quicker frames; beyond that the debt is dropped, to avoid a burst
      // after a stall.
      next_us += frame_period_ms * 1000;
      if (next_us + 100000 < now_us()) next_us = now_us();
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

// `rest` needs room for argc + 1 pointers, as it gets the program name, the arguments not used
// here and a closing null. Without --watch nothing is written to `watch` or `rest`. The code is
// kept as a pointer into argv, which must outlive `watch`.
WatchOptionsOutcome parse_watch_options(int argc, char** argv, WatchOptions& watch, char** rest, int& rest_count,
                                        char* error, std::size_t error_size) {
  bool any = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--watch") == 0 || std::strncmp(argv[i], "--watch=", 8) == 0) any = true;
  if (!any) return WatchOptionsOutcome::none;
  watch = WatchOptions{};
  rest_count = 0;
  rest[rest_count++] = argv[0];
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Takes both "--watch=CODE" and "--watch CODE"; the second form moves `i` past the value. A
    // longer name such as "--watcher" gives nullptr, and a value missing at the end gives "",
    // which the checks on it refuse.
    const auto value_of = [&](const char* name) -> const char* {
      const std::size_t n = std::strlen(name);
      if (std::strncmp(arg, name, n) != 0) return nullptr;
      if (arg[n] == '=') return arg + n + 1;
      if (arg[n] != '\0') return nullptr;
      return i + 1 < argc ? argv[++i] : "";
    };
    if (std::strcmp(arg, "--headless") == 0) {
      watch.headless = true;
    } else if (const char* code = value_of("--watch")) {
      watch.code = code;
    } else if (const char* server = value_of("--server")) {
      SessionOptions so{};
      if (server[0] == '\0' || !use_settings_server(so, server, error, error_size)) {
        std::snprintf(error, error_size, "--server needs HOST or HOST:PORT (port 1 to 65535)");
        return WatchOptionsOutcome::usage_error;
      }
      std::snprintf(watch.server, sizeof watch.server, "%s", so.server);
      watch.server_port = so.server_port;
    } else if (std::strcmp(arg, "--host") == 0 || std::strcmp(arg, "--join") == 0 ||
               std::strcmp(arg, "--quick-match") == 0) {
      std::snprintf(error, error_size, "--watch does not go with %s: a watcher plays no side", arg);
      return WatchOptionsOutcome::usage_error;
    } else {
      rest[rest_count++] = argv[i];
    }
  }
  rest[rest_count] = nullptr;
  WatchCode code{};
  if (watch.code == nullptr || !parse_watch_code(watch.code, code)) {
    std::snprintf(error, error_size, "'%s' is not a watch code: it is the room code's first two groups, as K7QD-2XMR",
                  watch.code != nullptr ? watch.code : "");
    return WatchOptionsOutcome::usage_error;
  }
  return WatchOptionsOutcome::ok;
}

int run_watch(const WatchOptions& watch, const DesktopOptions& o, const Settings& settings) {
  WatchCode code{};
  if (watch.code == nullptr || !parse_watch_code(watch.code, code)) {
    std::fprintf(stderr, "grelmont: '%s' is not a watch code: it is the room code's first two groups, as K7QD-2XMR\n",
                 watch.code != nullptr ? watch.code : "");
    return exit_usage;
  }
  SessionOptions so{};
  std::snprintf(so.server, sizeof so.server, "%s", watch.server);
  so.server_port = watch.server_port;
  char error[600];
  // The settings' server counts only when the command line named none. An empty setting can leave
  // the server empty without an error, hence the second test.
  if (so.server[0] == '\0' && !use_settings_server(so, settings.online_server, error, sizeof error)) {
    std::fprintf(stderr, "grelmont: %s\n", error);
    return exit_usage;
  }
  if (so.server[0] == '\0') {
    std::fprintf(stderr, "grelmont: --watch needs a meeting server: --server HOST[:PORT] or server = HOST[:PORT] in [online]\n");
    return exit_usage;
  }
  // Written from the parsed code, not from the text as typed, since it becomes part of the
  // request's URL.
  format_watch_code(code, feed.code);
  std::snprintf(feed.base, sizeof feed.base, "http://%s:%u", so.server, static_cast<unsigned>(so.server_port));
  feed.events.reset(new ScriptEvent[event_room]);
  if (!live_http_init()) {
    std::fprintf(stderr, "grelmont: libcurl cannot start\n");
    return exit_ended;
  }
  bool shown = false;
  if (!start_program(o, settings, watch.headless, error, sizeof error, shown)) {
    close_program();
    std::fprintf(stderr, "%s\n", error);
    if (shown) show_message(error);
    return exit_ended;
  }
  w.headless = watch.headless;
  if (!watch.headless) {
    set_online_keys(never_mine, ignore_key);
    const int32_t group_volume[] = {settings.effects_volume, settings.march_volume, settings.hum_volume};
    audio_open(desktop_asset_folder(), settings.mute, settings.volume, group_volume);
  }
  init_world(w.world);
  std::fprintf(stderr, "grelmont: watching the match %s at %s\n", feed.code, feed.base);
  const uint64_t started = now_us();
  // The feed's address, code and event array must be set by now: the reader uses them without a
  // lock.
  std::thread reader(read_loop);
  follow();
  feed.stop = true;
  // `stop` is looked at only between requests, so this can wait for the request or pause in hand.
  // Afterwards the feed no longer changes.
  reader.join();
  bool outputs_ok = true;
  // w.frame is the next frame to play, so the last one played is one less; at 0 the subtraction
  // would wrap.
  if (w.frame > 0) outputs_ok = write_final_dump(w.frame - 1, w.world);
  const bool to_the_end = feed.ended.load() && !feed.failed.load() && !w.quit;
  if (watch.headless && w.frame > 0) {
    const double seconds = static_cast<double>(now_us() - started) / 1e6;
    // Stays 0.0 when follow returned before it was ever level, as in a headless watch of a match
    // that had already ended.
    const double caught = w.caught_up_us == 0 ? 0.0 : static_cast<double>(w.caught_up_us - started) / 1e6;
    std::printf("watch: %u frames in %.1f s; joined with %u frames played, caught up in %.1f s\n", w.frame, seconds,
                w.joined_frames, caught);
    std::fflush(stdout);
  }
  // close_program stands first so that it runs even when the dump failed.
  outputs_ok = close_program() && outputs_ok;
  char text[1800] = "";
  if (feed.failed.load()) {
    std::snprintf(text, sizeof text, "%s", feed.message);
  } else if (w.quit) {
    std::snprintf(text, sizeof text, "stopped watching the match %s", feed.code);
  } else if (feed.disputed.load()) {
    std::snprintf(text, sizeof text,
                  "the two players' programs disagree after frame %u of the match %s: the watch ends there", w.frame,
                  feed.code);
  } else if (feed.match_id.load() > 0) {
    std::snprintf(text, sizeof text, "the match %s has ended; its recording is %s/api/matches/%lld/recording",
                  feed.code, feed.base, feed.match_id.load());
  } else {
    std::snprintf(text, sizeof text, "the match %s has ended", feed.code);
  }
  std::fprintf(stderr, "grelmont: %s\n", text);
  // Only a failed feed gets here: a quitting user needs no box, and a finished match, disputed or
  // not, counts as watched to the end.
  if (!watch.headless && !to_the_end && !w.quit) show_message(text);
  if (!to_the_end) return exit_ended;
  return outputs_ok ? 0 : exit_usage;
}
