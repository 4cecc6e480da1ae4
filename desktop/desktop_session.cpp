// The online session of the desktop program: the session layer
// (common/net_session) over ENet, driven by the real clock, with the window's
// keys (or a headless side's script), the sounds, the waiting screen and the
// outputs around it.
#include "desktop/desktop_session.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/net_session.h"
#include "desktop/desktop_online.h"
#include "desktop/desktop_menu.h"
#include "common/session_script.h"
#include "common/session_trace.h"
#include "common/sound_events.h"
#include "common/key_queue.h"
#include "desktop/desktop_audio_sys.h"
#include "desktop/desktop_input.h"
#include "desktop/desktop_live.h"
#include "desktop/desktop_settings.h"
#include "desktop/desktop_net_sys.h"
#include "desktop/desktop_record.h"
#include "desktop/desktop_screenshot.h"
#include "desktop/desktop_session_screen.h"
#include "desktop/desktop_signals.h"
#include "desktop/desktop_start.h"
#include "desktop/desktop_sys.h"
#include "game/world.h"
#include "sdl/display.h"
#include "sdl/text.h"

namespace {

constexpr int exit_ended = 1;
constexpr int exit_usage = 2;
constexpr uint32_t headless_host_wait_ms = 30000;
constexpr uint32_t waiting_redraw_ms = 100;
constexpr uint32_t refusal_out_ms = 1000;  // time for a refusal to reach the refused joiner, resent if lost
constexpr uint32_t side_banner_ms = 3000;   // the side shown at the start of a match
constexpr uint32_t stall_shown_after_ms = 150;  // a stall this long shows the wait
constexpr uint32_t end_message_wait_ms = 120000;  // the end's message waits this long for a key
constexpr uint32_t end_message_deaf_ms = 500;     // keys held when the session ended do not close it

bool pump_while_connecting(const char* text);

// ENet as the session's transport, behind the sealing bridge
// (desktop_online): directly, or through a room of a meeting server.
bool enet_listen(void*, uint16_t, char* error, std::size_t size);
bool enet_join(void*, const char*, uint16_t, int& peer, char* error, std::size_t size);
bool enet_service(void*, NetEvent& event, uint32_t timeout_ms);
void enet_send(void*, int peer, const uint8_t* data, std::size_t size, bool reliable) {
  net_send(peer, data, size, reliable);
}
void enet_flush(void*) { net_flush(); }
void enet_disconnect(void*, int peer) { net_disconnect(peer); }
uint32_t enet_round_trip_ms(void*, int peer) { return net_round_trip_ms(peer); }
void enet_close(void*) { net_close(); }
const Transport enet_transport{nullptr,     enet_listen,     enet_join,          enet_service, enet_send,
                               enet_flush,  enet_disconnect, enet_round_trip_ms, enet_close};

struct Driver {
  SessionOptions so;
  DesktopOptions o;
  const Settings* settings;
  uint64_t pictures;  // the hash of the generated pictures, for the hello
  // A refused joiner: once its refusal has gone out, the bridge lets it go.
  uint64_t refused_seen;
  uint64_t forget_at_ms;

  // Local keys waiting for their frame (the window's), or the script's.
  KeyQueue keys;
  std::vector<ScriptEvent> script;
  std::size_t script_next;
  bool early_keys_said;

  char log_path[4096];
  bool log_temporary;

  // The window: the side shown at the start of each match, the wait shown in a stall.
  bool between_matches;  // the last frame shown was the title's or a match's end
  uint64_t banner_until_ms;
  uint64_t next_stall_draw_ms;
  bool cancelled;  // a session begun from the menu, cancelled on its waiting page
};

NetSession session;
Driver driver;

// The sound events played for each frame of the history, one bit each.
static_assert(sound_event_count <= 32);
uint32_t played_sounds[history_frames];
bool hum_playing = false;  // the UFO's loop, set from the newest World

uint64_t now_ms() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// ---- Sound ----

// A newest frame sounds as it is; a confirmed frame that a rollback changed
// adds only the events that were not played for it. The UFO's hum follows the
// newest World, so a pass that a rollback cancels does not hum on.
void play_frame_sounds(const FrameEvents& happened, const World& after, uint32_t frame, FrameRole role,
                       void*) {
  SoundEvents events;
  sound_events(happened, events);
  uint32_t& played = played_sounds[frame % history_frames];
  if (role == FrameRole::newest) played = 0;
  SoundEvents fresh{};
  for (int i = 0; i < events.count; ++i) {
    const SoundEvent code = events.codes[i];
    const uint32_t bit = 1u << code;
    if ((played & bit) != 0 || code == sound_ufo_flying || code == sound_ufo_gone) continue;
    played |= bit;
    fresh.codes[fresh.count++] = code;
  }
  if (role == FrameRole::newest && sound_ufo_hum_wanted(after) != hum_playing) {
    hum_playing = !hum_playing;
    fresh.codes[fresh.count++] = hum_playing ? sound_ufo_flying : sound_ufo_gone;
  }
  if (fresh.count > 0) audio_play(fresh);
}

// ---- Pictures ----

bool hash_file(const char* folder, const char* name, uint64_t& hash) {
  char path[4200];
  std::snprintf(path, sizeof path, "%s/%s", folder != nullptr ? folder : ".", name);
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  uint8_t buffer[8192];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) hash = fnv1a(hash, buffer, n);
  std::fclose(file);
  return true;
}

// ---- The window ----

// The side this window plays; a quick match knows it once paired.
const char* side_line() {
  if (driver.so.quick_match && driver.so.role == SessionRole::host && session.phase == SessionPhase::connecting)
    return nullptr;
  return driver.so.side == Side::hero ? "YOU PLAY THE HERO" : "YOU PLAY THE INVADERS";
}

// Before play: the state of the connection on black, the game's picture untouched.
void show_waiting(const char* text) {
  if (driver.so.from_menu) {
    desktop_menu_show_waiting(text);
    return;
  }
  SessionScreen screen{false, false, true, 200, {text}};
  const char* side = side_line();
  screen.lines[1] = side != nullptr ? side : "ESCAPE QUITS";
  screen.lines[2] = side != nullptr ? "ESCAPE QUITS" : nullptr;
  present_session_screen(screen);
}

// A new frame: on the title, that this session plays versus and this
// window's side; for a moment at the start of each match, the side again.
void present_frame() {
  const World& next = session.rollback.world;
  const bool title = next.state == state_reset || next.state == state_title;
  const uint64_t now = now_ms();
  if (driver.between_matches && !title && next.state != state_match_over)
    driver.banner_until_ms = now + side_banner_ms;
  driver.between_matches = title || next.state == state_match_over;
  if (title) {
    SessionScreen screen{false, true, false, 330,
                         {"ONLINE: VERSUS MODE", side_line(), "EITHER PLAYER'S SHOT STARTS THE MATCH"}};
    present_session_screen(screen);
    return;
  }
  if (now < driver.banner_until_ms) {
    SessionScreen screen{false, false, false, 200, {side_line()}};
    present_session_screen(screen);
    return;
  }
  sys_present(front_surface);
}

// While the rollback waits for the other player's keys: the last picture
// dimmed, with the reason, until a frame is played again.
void show_stall(uint64_t now) {
  if (driver.so.headless || session.phase != SessionPhase::playing || !session.stalled) return;
  if (now - session.stall_since_ms < stall_shown_after_ms || now < driver.next_stall_draw_ms) return;
  driver.next_stall_draw_ms = now + waiting_redraw_ms;
  SessionScreen screen{true, false, false, 220, {"WAITING FOR THE OTHER PLAYER", side_line()}};
  present_session_screen(screen);
}

// The end's message in the window, over the last picture dimmed (black
// before play), until a key, a button, the window's closing, an ending
// signal or two minutes.
void show_end(const char* message, bool played) {
  char rows[4][80];
  const int32_t count = wrap_session_text(message, 72, &rows[0][0], sizeof rows[0], 4);
  SessionScreen screen{played, false, !played, 200,
                       {played ? "THE SESSION HAS ENDED" : "THE SESSION COULD NOT START"}};
  for (int32_t i = 0; i < count; ++i) screen.lines[1 + i] = rows[i];
  screen.lines[1 + count] = "PRESS A KEY TO CLOSE";
  const uint64_t shown_at = now_ms();
  uint64_t next_draw = 0;
  for (;;) {
    const uint64_t now = now_ms();
    if (signals_quit_requested() || now - shown_at >= end_message_wait_ms) return;
    if (now >= next_draw) {
      present_session_screen(screen);
      next_draw = now + waiting_redraw_ms;
    }
    DesktopEvent event;
    if (!sys_wait_event(event, waiting_redraw_ms)) continue;
    if (event.kind == DesktopEventKind::quit) return;
    const bool press = (event.kind == DesktopEventKind::key_down && !event.repeat) ||
                       event.kind == DesktopEventKind::pad_down;
    if (press && now - shown_at >= end_message_deaf_ms) return;
  }
}

// ---- Local keys ----

void queue_key(uint8_t key, bool down) { key_queue_push(driver.keys, key, down); }

bool enet_listen(void*, uint16_t, char* error, std::size_t size) { return online_listen(driver.so, error, size); }

bool enet_service(void*, NetEvent& event, uint32_t timeout_ms) { return net_service(event, timeout_ms); }
bool enet_join(void*, const char*, uint16_t, int& peer, char* error, std::size_t size) {
  return online_join(driver.so, peer, pump_while_connecting, error, size);
}

// The window's events: the game's keys of this side go to the queue.
void pump_window() {
  if (signals_quit_requested()) session_quit(session);
  if (driver.so.headless) return;
  DesktopEvent event;
  while (sys_wait_event(event, 0)) {
    if (driver.so.from_menu && session.phase == SessionPhase::connecting && desktop_menu_cancel_event(event)) {
      driver.cancelled = true;
      session_quit(session);
      continue;
    }
    switch (handle_online_event(event)) {
      case InputAction::quit: session_quit(session); break;
      case InputAction::toggle_fullscreen: sys_toggle_fullscreen(); break;
      case InputAction::toggle_sound: audio_toggle_mute(); break;
      case InputAction::screenshot: save_screenshot(front_surface, stderr); break;
      case InputAction::clip:  // the clip key is for the game on one machine
      case InputAction::none: break;
    }
  }
}

// The script's keys of this side for a frame. The frames before the input
// delay are empty on both sides: the script's keys in them are pressed in
// the first frame this side takes.
void queue_script_keys(uint32_t frame) {
  auto& s = driver.script;
  for (; driver.script_next < s.size() && s[driver.script_next].frame <= frame; ++driver.script_next) {
    const ScriptEvent& e = s[driver.script_next];
    if (!key_of_side(driver.so.side, e.key)) continue;
    if (e.frame < frame && !driver.early_keys_said) {
      std::fprintf(stderr,
                   "grelmont: the script's keys before frame %u (the input delay) are pressed in frame %u\n",
                   frame, frame);
      driver.early_keys_said = true;
    }
    queue_key(e.key, e.down);
  }
}

void local_input(void*, uint32_t frame, FrameInput& input) {
  if (driver.so.headless) queue_script_keys(frame);
  key_queue_take(driver.keys, frame, !driver.so.headless, input);
}

bool key_of_this_side(uint8_t key) { return key_of_side(driver.so.side, key); }

// A scripted side sends each frame's keys with that frame, at most
// max_frame_events of them; the keys of the frames before the input delay go
// with the first frame it takes. A script with more is refused rather than
// played into another game than the runner's.
bool script_fits_frames(const std::vector<ScriptEvent>& script, char* error, std::size_t error_size) {
  uint64_t frame = 0;
  int count = 0;
  for (const ScriptEvent& e : script) {
    if (!key_of_side(driver.so.side, e.key)) continue;
    const uint64_t f = e.frame < driver.so.input_delay ? driver.so.input_delay : e.frame;
    count = f == frame ? count + 1 : 1;
    frame = f;
    if (count > max_frame_events) {
      std::snprintf(error, error_size,
                    "the script '%s' has more than %d key events of the %s side in frame %llu, more "
                    "than one frame of online play carries; spread them over more frames",
                    driver.so.script_path, max_frame_events, side_name(driver.so.side),
                    static_cast<unsigned long long>(f));
      return false;
    }
  }
  return true;
}

void record(void*, uint32_t frame, bool down, uint8_t key) {
  record_key(frame, down, key);
  live_stream_key(frame, down, key);
}

void advanced(void*) {
  if (!driver.so.headless) present_frame();
}

// The waiting, a refused joiner, the start.
void note(void*, const char* text) { std::fprintf(stderr, "grelmont: %s\n", text); }

// ---- The loop ----

SessionConfig session_config(const SessionOptions& so, uint64_t pictures);
SessionHooks session_hooks();

// Keeps the window alive while the path to the other player is found.
bool pump_while_connecting(const char* text) {
  pump_window();
  if (!driver.so.headless) show_waiting(text);
  return !signals_quit_requested() && !session_done(session);
}

// While connecting, the bridge's state: its failure ends the session, its
// text (the room code, once there is one) is shown, and a quick match that
// pairs this side with a player who waited makes it that player's joiner.
void watch_bridge(uint64_t now) {
  char text[512] = "";
  if (!online_waiting(text, sizeof text)) {
    session_fail(session, text);
    return;
  }
  if (driver.so.quick_match && driver.so.role == SessionRole::host) {
    const int role = online_quick_role(text, sizeof text);
    if (role < 0) {
      session_fail(session, text);
      return;
    }
    if (role == 2) {
      net_close();
      driver.so.role = SessionRole::join;
      driver.so.side = Side::invaders;
      session_begin(session, session_config(driver.so, driver.pictures), enet_transport, session_hooks(), now);
      return;
    }
  }
  if (!driver.so.headless && text[0] != '\0') show_waiting(text);
}

void run() {
  uint64_t next = session_tick(session, now_ms());
  uint64_t next_draw = 0;
  NetEvent e;
  while (!session_done(session)) {
    pump_window();
    uint64_t now = now_ms();
    if (session.refused_joiners != driver.refused_seen) {
      driver.refused_seen = session.refused_joiners;
      driver.forget_at_ms = now + refusal_out_ms;
    }
    if (driver.forget_at_ms != 0 && now >= driver.forget_at_ms) {
      driver.forget_at_ms = 0;
      online_forget_player();
      note(nullptr, "still waiting for a player");
    }
    if (session.phase == SessionPhase::connecting && now >= next_draw) {
      if (!driver.so.headless) show_waiting(session.waiting_text);
      watch_bridge(now);
      next_draw = now + waiting_redraw_ms;
      if (session_done(session)) break;
    }
    show_stall(now);
    if (now >= next) {
      next = session_tick(session, now);
      live_stream_follow(session.phase == SessionPhase::playing, session.logged);
      continue;
    }
    const uint64_t left = next - now;
    if (enet_service(nullptr, e, left < 2 ? static_cast<uint32_t>(left) : 2)) session_event(session, e, now_ms());
  }
}

// ---- The end ----

bool copy_file(const char* from, const char* to) {
  std::FILE* in = std::fopen(from, "rb");
  if (in == nullptr) return false;
  std::FILE* o = std::fopen(to, "wb");
  bool ok = o != nullptr;
  char buffer[8192];
  std::size_t n;
  while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) ok = std::fwrite(buffer, 1, n, o) == n;
  std::fclose(in);
  if (o != nullptr && std::fclose(o) != 0) ok = false;
  return ok;
}

void print_statistics() {
  const double seconds = static_cast<double>(now_ms() - session.started_ms) / 1000.0;
  const Rollback& rollback = session.rollback;
  const RollbackStats& s = rollback.stats;
  std::printf(
      "session: %u frames in %.1f s (%.1f frames/s); %llu rollbacks (%.2f/s), longest %u frames, "
      "%llu frames simulated again; %llu stalls (%.2f/s, %llu ms); round trip %u ms; %llu messages refused; "
      "path %s, %llu datagrams refused unopened\n",
      rollback.frame, seconds, seconds > 0 ? rollback.frame / seconds : 0.0,
      static_cast<unsigned long long>(s.rollbacks), seconds > 0 ? static_cast<double>(s.rollbacks) / seconds : 0.0,
      s.longest_rollback, static_cast<unsigned long long>(s.frames_resimulated),
      static_cast<unsigned long long>(session.stalls),
      seconds > 0 ? static_cast<double>(session.stalls) / seconds : 0.0,
      static_cast<unsigned long long>(session.stall_ms), session.round_trip_ms,
      static_cast<unsigned long long>(session.peer.refused), online_path(),
      static_cast<unsigned long long>(online_refused()));
  std::fflush(stdout);
}

// Writes the outputs and releases everything; returns the exit code.
int finish() {
  const bool played = session_played(session);
  bool outputs_ok = record_close();
  live_stream_finish(session.logged);
  if (session.end == SessionEnd::desync) {
    char path[64];
    std::snprintf(path, sizeof path, "grelmont-desync-%s.txt", side_name(driver.so.side));
    if (!copy_file(driver.log_path, path))
      std::fprintf(stderr, "grelmont: cannot write the confirmed inputs to '%s'\n", path);
  }
  if (driver.log_temporary) unlink(driver.log_path);
  // Inputs that came after the last frame was played (a bye's last run)
  // are played in first, as they were in the recorded script.
  if (played && session.rollback.frame > 0) {
    rollback_settle(session.rollback);
    outputs_ok = write_final_dump(session.rollback.frame - 1, session.rollback.world) && outputs_ok;
  }
  if (driver.so.headless && played) print_statistics();
  net_close();
  online_close();
  // A session begun from the menu ends there, its message on the Online page.
  if (driver.so.from_menu && !driver.so.headless && (session.message[0] != '\0' || driver.cancelled)) {
    close_program();
    std::fprintf(stderr, "grelmont: %s\n", session.message[0] != '\0' ? session.message : "cancelled; the room is freed");
    desktop_menu_return(online_failure_text(session.message), driver.o.online_entry != nullptr ? driver.o.online_entry : "",
                        driver.o.online_address != nullptr ? driver.o.online_address : "");
  }
  if (session.message[0] != '\0') {
    std::fprintf(stderr, "grelmont: %s\n", session.message);
    if (!driver.so.headless) {
      audio_close();  // nothing plays on under the message
      show_end(session.message, played);
    }
  } else if (played && session.end == SessionEnd::local_quit) {
    std::fprintf(stderr, "grelmont: this player left the game\n");
  }
  outputs_ok = close_program() && outputs_ok;
  if (session.end != SessionEnd::finished) return exit_ended;
  return outputs_ok ? 0 : exit_usage;
}

// The session's confirmed inputs go to the --record file, or to a temporary
// one kept for the desync files.
bool open_log() {
  if (driver.o.record_path != nullptr) {
    std::snprintf(driver.log_path, sizeof driver.log_path, "%s", driver.o.record_path);
    return true;  // opened with the program's options
  }
  const char* dir = std::getenv("TMPDIR");
  std::snprintf(driver.log_path, sizeof driver.log_path, "%s/grelmont-session-XXXXXX",
                dir != nullptr && dir[0] != '\0' ? dir : "/tmp");
  const int fd = mkstemp(driver.log_path);
  if (fd < 0) return false;
  close(fd);
  driver.log_temporary = true;
  char error[512];
  return record_open(driver.log_path, error, sizeof error);
}

}  // namespace

namespace {

SessionConfig session_config(const SessionOptions& so, uint64_t pictures) {
  SessionConfig config{};
  config.host = so.role == SessionRole::host;
  config.port = so.port;
  config.host_name = so.host_name;
  config.side = so.side;
  config.input_delay = so.input_delay;
  config.frames = so.headless ? so.frames : 0;
  config.frame_ms = so.frame_ms;
  config.host_wait_ms = so.headless ? headless_host_wait_ms : 0;
  config.pictures = pictures;
  config.through_server = so.server[0] != '\0' || so.quick_match;
  config.recording = driver.o.record_path != nullptr;
  return config;
}

SessionHooks session_hooks() {
  const SessionOptions& so = driver.so;
  SessionHooks hooks{};
  hooks.local_input = local_input;
  hooks.record = record;
  hooks.advanced = advanced;
  hooks.frame_hook = so.headless ? nullptr : play_frame_sounds;
  hooks.note = note;
  return hooks;
}

}  // namespace

int run_session(const SessionOptions& so, const DesktopOptions& o, const Settings& settings) {
  if (o.frame_log_path != nullptr) {
    std::fprintf(stderr, "grelmont: --frame-log does not apply to an online session\n");
    return exit_usage;
  }
  driver.so = so;
  driver.o = o;
  driver.settings = &settings;
  char error[512];
  if (so.headless && !read_script(so.script_path, driver.script, error, sizeof error)) {
    std::fprintf(stderr, "grelmont: %s\n", error);
    return exit_usage;
  }
  if (so.headless && !script_fits_frames(driver.script, error, sizeof error)) {
    std::fprintf(stderr, "grelmont: %s\n", error);
    return exit_usage;
  }
  if (!open_log()) {
    std::fprintf(stderr, "grelmont: cannot create a temporary file for the session's inputs\n");
    return exit_usage;
  }
  bool shown = false;
  if (!start_program(o, settings, so.headless, error, sizeof error, shown)) {
    close_program();
    if (driver.log_temporary) unlink(driver.log_path);
    std::fprintf(stderr, "%s\n", error);
    if (shown) show_message(error);
    return exit_ended;
  }
  if (!so.headless) set_online_keys(key_of_this_side, queue_key);
  if (!so.headless) session_screen_start();
  if (so.from_menu && !so.headless) {
    static Settings menu_settings;  // the menu's own copy: its waiting page changes nothing
    menu_settings = settings;
    desktop_menu_start(menu_settings);
  }
  if (!so.headless) audio_open(desktop_asset_folder(), settings.mute, settings.volume);
  uint64_t pictures = fnv_start;
  hash_file(desktop_asset_folder(), "GM2.bmp", pictures);
  hash_file(desktop_asset_folder(), "cell111.bmp", pictures);

  driver.pictures = pictures;
  driver.between_matches = true;
  live_stream_prepare(driver.so.server, driver.so.server_port);
  session_begin(session, session_config(so, pictures), enet_transport, session_hooks(), now_ms());
  run();
  return finish();
}
