// The session: handshake, then one frame every period. Each frame the local
// side's keys go into the rollback for frame + input delay and out to the
// other side in a packet that repeats every input the other side has not
// confirmed; the other side's inputs come in the same way. A side that is
// rollback_limit frames ahead of the other's inputs waits (a stall); a side
// that runs ahead of the other slows its frames a little (time sync).
//
// Every confirmed frame goes into an input script (the --record file, or a
// temporary one); every 30 confirmed frames the sides compare checksums of
// the World. The session ends on both sides with the same script: a bye
// carries the sender's last inputs and the answer the receiver's, and both
// write the frames that both inputs cover.
#include "desktop/desktop_session.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/texts.h"
#include "common/net_protocol.h"
#include "sdl/assets.h"
#include "desktop/desktop_audio_sys.h"
#include "desktop/desktop_screenshot.h"
#include "desktop/desktop_net_sys.h"
#include "desktop/desktop_online.h"
#include "desktop/desktop_record.h"
#include "desktop/desktop_sys.h"
#include "sdl/display.h"
#include "sdl/text.h"
#include "common/session_script.h"
#include "common/session_trace.h"
#include "common/sound_events.h"

namespace {

constexpr int exit_ended = 1;
constexpr int exit_usage = 2;
constexpr uint64_t silence_limit_ms = 5000;
constexpr uint64_t connect_wait_ms = 5000;
constexpr uint64_t headless_host_wait_ms = 30000;
constexpr uint64_t bye_wait_ms = 2000;
constexpr uint32_t key_queue_room = 256;
constexpr uint8_t key_m = 0x4D;  // the sound switch, as in the local game
constexpr uint32_t max_start_delay_ms = 1000;

enum class End : uint8_t {
  none,
  local_quit,   // Escape, Pause or the window closed here
  peer_quit,    // the other player left
  peer_silent,  // nothing heard for silence_limit_ms
  lost,         // the connection dropped
  desync,       // the checksums differ
  foreign_keys, // the other player's inputs hold keys its side does not have
  finished,     // a headless peer played its frames
  peer_finished_early,
  failed,       // handshake or start-up failed; the message is in `message`
};

struct Session {
  SessionOptions so;
  DesktopOptions o;
  Side local;
  Side remote;
  int peer;
  uint64_t pictures;

  // Local keys waiting for their frame, and the local keys held.
  KeyEvent queue[key_queue_room];
  uint32_t queue_head;
  uint32_t queue_size;
  uint8_t held[256];
  std::vector<ScriptEvent> script;
  std::size_t script_next;
  bool early_keys_said;

  // What the other side told.
  uint32_t peer_ack;       // it has our inputs of the frames below
  uint32_t remote_frame;   // its next frame, as last heard
  int32_t remote_advantage;
  bool heard_frame;
  uint64_t last_heard_ms;
  bool peer_finished;
  uint32_t peer_finished_frames;

  ChecksumBook book;
  uint32_t next_checksum;
  uint32_t desync_frame;

  uint32_t logged;  // confirmed frames written to the script
  char log_path[4096];
  bool log_temporary;

  uint64_t started_ms;
  uint64_t stalls;
  uint64_t stall_ms;
  bool stalled;
  uint64_t stall_since_ms;
  uint64_t last_sent_ms;
  uint64_t refused_datagrams;
  uint32_t round_trip_ms;  // as measured when play ended
  uint32_t start_delay_ms;  // the host waits for the welcome to reach the joiner

  End end;
  char message[1024];
};

Rollback rollback;
Session session;
uint8_t out[max_message_size];

// The sound events played for each frame of the history, one bit each.
static_assert(sound_event_count <= 32);
uint32_t played_sounds[history_frames];
bool hum_playing = false;  // the UFO's loop, set from the newest World
bool m_held = false;  // the sound switch; its auto-repeat switches nothing

uint64_t now_ms() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void say(const char* text) {
  std::fprintf(stderr, "grelmont: %s\n", text);
  if (!session.so.headless) sys_show_message("Message", text);
}

void end_with(End end, const char* text) {
  if (session.end != End::none) return;
  session.end = end;
  std::snprintf(session.message, sizeof session.message, "%s", text);
}

uint32_t known(Side side) { return rollback_next_input(rollback, side); }

// ---- Sound ----

// A newest frame sounds as it is; a confirmed frame that a rollback changed
// adds only the events that were not played for it. The UFO's hum follows the
// newest World, so a pass that a rollback cancels does not hum on.
void play_frame_sounds(const World& before, const World& after, uint32_t frame, FrameRole role, void*) {
  SoundEvents events;
  sound_events(before, after, events);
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

bool hash_file(const char* name, uint64_t& hash) {
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) return false;
  uint8_t buffer[8192];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) hash = fnv1a(hash, buffer, n);
  std::fclose(file);
  return true;
}

// ---- Screen of the windowed session ----

void show_waiting(const char* text) {
  if (session.so.headless) return;
  fill_rect(back_surface, 0, 0, screen_width, screen_height, 0);
  draw_text(back_surface, 40, 220, text, 255, 255, 255);
  draw_text(back_surface, 40, 250, "ESCAPE QUITS", 255, 255, 255);
  flip_frame();
  sys_present(front_surface);
}

// ---- Local keys ----

void queue_key(uint8_t key, bool down) {
  if (session.queue_size == key_queue_room) return;  // 256 events in one frame: a stuck device
  session.queue[(session.queue_head + session.queue_size) % key_queue_room] = {key, static_cast<uint8_t>(down)};
  ++session.queue_size;
}

void release_local_keys() {
  for (int key = 0; key < 256; ++key) {
    if (session.held[key] == 0) continue;
    session.held[key] = 0;
    queue_key(static_cast<uint8_t>(key), false);
  }
}

void take_desktop_event(const DesktopEvent& event) {
  // Online play has no pause and reads no pads: only the keys of the game.
  if (event.key > 255) return;
  const uint8_t key = static_cast<uint8_t>(event.key);
  switch (event.kind) {
    case DesktopEventKind::key_down:
      if (key == key_m) {
        if (!m_held) audio_toggle_mute();
        m_held = true;
      } else if (key == key_escape || key == key_pause) end_with(End::local_quit, "");
      else if (key == key_return && event.alt_held) sys_toggle_fullscreen();
      else if (key_of_side(session.local, key)) {
        session.held[key] = 1;
        queue_key(key, true);
      }
      break;
    case DesktopEventKind::key_up:
      if (key == key_m) m_held = false;
      if (key != 0 && session.held[key] != 0) {
        session.held[key] = 0;
        queue_key(key, false);
      }
      break;
    case DesktopEventKind::focus_lost: release_local_keys(); break;
    case DesktopEventKind::quit: end_with(End::local_quit, ""); break;
    case DesktopEventKind::screenshot: save_screenshot(front_surface, stderr); break;
    case DesktopEventKind::pad_down:
    case DesktopEventKind::pad_up:
    case DesktopEventKind::pad_removed:
    case DesktopEventKind::other: break;
  }
}

// A headless peer ends on SIGINT or SIGTERM as a window ends on closing.
volatile std::sig_atomic_t stop_signal = 0;
void on_stop_signal(int) { stop_signal = 1; }

void pump_desktop_events() {
  if (session.so.headless) {
    if (stop_signal != 0) end_with(End::local_quit, "");
    return;
  }
  DesktopEvent event;
  while (sys_wait_event(event, 0)) take_desktop_event(event);
}

// The local input of the next frame that lacks one: the queued keys, or the
// script's keys of this side for that frame.
void take_local_frame() {
  const uint32_t frame = known(session.local);
  if (session.so.headless) {
    // The frames before the input delay are empty on both sides: the
    // script's keys in them are pressed in the first frame this side takes.
    auto& s = session.script;
    for (; session.script_next < s.size() && s[session.script_next].frame <= frame; ++session.script_next) {
      const ScriptEvent& e = s[session.script_next];
      if (!key_of_side(session.local, e.key)) continue;
      if (e.frame < frame && !session.early_keys_said) {
        std::fprintf(stderr,
                     "grelmont: the script's keys before frame %u (the input delay) are pressed in frame %u\n",
                     frame, frame);
        session.early_keys_said = true;
      }
      queue_key(e.key, e.down);
    }
  }
  FrameInput input{};
  while (session.queue_size > 0 && input.count < max_frame_events) {
    const KeyEvent& e = session.queue[session.queue_head];
    add_key_event(input, e.key, e.down != 0);
    session.queue_head = (session.queue_head + 1) % key_queue_room;
    --session.queue_size;
  }
  rollback_add_local(rollback, input);
}

// ---- Sending ----

void send_input() {
  InputMessage m{};
  m.frame = rollback.frame;
  m.advantage = session.heard_frame ? static_cast<int32_t>(rollback.frame - session.remote_frame) : 0;
  m.ack = known(session.remote);
  fill_input_run(rollback, session.local, session.peer_ack, m.run);
  net_send(session.peer, out, write_input(out, m), false);
  session.last_sent_ms = now_ms();
}

void send_bye(ByeReason reason, uint32_t frame) {
  ByeMessage b{};
  b.reason = reason;
  b.frame = frame;
  b.ack = known(session.remote);
  fill_input_run(rollback, session.local, session.peer_ack, b.run);
  net_send(session.peer, out, write_bye(out, b), true);
  net_flush();
}

// ---- Confirmed frames: the script and the checksums ----

void log_frames_to(uint32_t end) {
  for (; session.logged < end; ++session.logged) {
    for (Side side : {Side::hero, Side::invaders}) {
      const FrameInput& input = rollback_input_at(rollback, side, session.logged);
      for (int i = 0; i < input.count; ++i)
        record_key(session.logged, input.events[i].down != 0, input.events[i].key);
    }
  }
}

void desync_at(uint32_t frame) {
  session.desync_frame = frame;
  char text[256];
  std::snprintf(text, sizeof text,
                "desync: the two games differ after frame %u; each side writes its confirmed "
                "inputs to grelmont-desync-%s.txt",
                frame > 0 ? frame - 1 : 0, side_name(session.local));
  end_with(End::desync, text);
}

void after_confirming() {
  log_frames_to(rollback.confirmed);
  while (session.next_checksum <= rollback.confirmed && session.end == End::none) {
    const uint32_t frame = session.next_checksum;
    const uint64_t sum = world_checksum(rollback_state_at(rollback, frame));
    net_send(session.peer, out, write_checksum(out, {frame, sum}), true);
    if (!book_checksum(session.book, side_index(session.local), frame, sum)) desync_at(frame);
    session.next_checksum += checksum_interval;
  }
}

// ---- Receiving ----

// The other player's inputs, unless they hold a key its side does not have:
// such keys would play this player's side, so the session ends instead.
bool take_remote_run(const InputRun& run) {
  if (run_keys_of_side(run, session.remote)) {
    take_input_run(rollback, run);
    return true;
  }
  char text[160];
  std::snprintf(text, sizeof text,
                "the other player's program sent keys that the %s side does not have; the session ends",
                side_name(session.remote));
  end_with(End::foreign_keys, text);
  return false;
}

void take_message(const Message& m) {
  switch (m.type) {
    case MessageType::input: {
      const InputMessage& in = m.input;
      if (!take_remote_run(in.run)) break;
      if (in.ack > session.peer_ack) session.peer_ack = in.ack;
      if (!session.heard_frame || in.frame >= session.remote_frame) {
        session.remote_frame = in.frame;
        session.remote_advantage = in.advantage;
        session.heard_frame = true;
      }
      break;
    }
    case MessageType::checksum:
      if (!book_checksum(session.book, side_index(session.remote), m.checksum.frame, m.checksum.checksum))
        desync_at(m.checksum.frame);
      break;
    case MessageType::bye:
      if (!take_remote_run(m.bye.run)) break;
      if (m.bye.ack > session.peer_ack) session.peer_ack = m.bye.ack;
      if (m.bye.reason == ByeReason::quit) {
        send_bye(ByeReason::reply, known(session.local));
        end_with(End::peer_quit, "the other player left the game");
      } else if (m.bye.reason == ByeReason::desync) {
        desync_at(m.bye.frame);
      } else if (m.bye.reason == ByeReason::finished) {
        session.peer_finished = true;
        session.peer_finished_frames = m.bye.frame;
      }
      break;
    default:
      break;  // a late handshake message
  }
}

// A second player knocking while a session runs is told the host is busy.
void refuse(int peer, RefusalReason reason) {
  net_send(peer, out, write_refusal(out, {reason, protocol_version, session.pictures}), true);
  net_disconnect(peer);
  net_flush();
}

void take_net_event(const NetEvent& e) {
  if (e.kind == NetEventKind::connected) {
    if (e.peer != session.peer) refuse(e.peer, RefusalReason::busy);
    return;
  }
  if (e.peer != session.peer) return;
  if (e.kind == NetEventKind::disconnected) {
    end_with(End::lost, "the connection to the other player was lost");
    return;
  }
  session.last_heard_ms = now_ms();
  Message m;
  if (parse_message(e.data, e.size, m)) take_message(m);
  else ++session.refused_datagrams;
}

// Services the network and the window until `until`, or until the session ends.
void wait_until(uint64_t until) {
  NetEvent e;
  for (;;) {
    pump_desktop_events();
    if (session.end != End::none) return;
    const uint64_t now = now_ms();
    const uint32_t left = until > now ? static_cast<uint32_t>(until - now) : 0;
    if (net_service(e, left < 2 ? left : 2)) take_net_event(e);
    else if (left == 0) return;
  }
}

// ---- Handshake ----

const char* refusal_text(const Refusal& r, char* text, std::size_t size) {
  switch (r.reason) {
    case RefusalReason::version:
      std::snprintf(text, size,
                    "refused: the host speaks protocol version %u, this program version %u; both "
                    "players need the same version of grelmont",
                    r.version, protocol_version);
      break;
    case RefusalReason::pictures:
      std::snprintf(text, size,
                    "refused: the host's generated pictures (GM2.bmp, cell111.bmp) differ from "
                    "these; both players need the same build of grelmont");
      break;
    case RefusalReason::side:
      std::snprintf(text, size, "refused: the host plays the %s side too; choose the other with --side",
                    side_name(session.local));
      break;
    case RefusalReason::busy:
      std::snprintf(text, size, "refused: the host already has a player");
      break;
  }
  return text;
}

// Lets the refusal go out before the session ends.
void drain(uint64_t for_ms) {
  const uint64_t until = now_ms() + for_ms;
  NetEvent e;
  while (now_ms() < until)
    if (net_service(e, 10) && e.kind == NetEventKind::disconnected && e.peer == session.peer) return;
}

bool join_handshake();

bool host_handshake() {
  char text[512];
  if (!online_listen(session.so, text, sizeof text)) return end_with(End::failed, text), false;
  if (session.so.server[0] == '\0') {
    std::snprintf(text, sizeof text, "waiting for a player on UDP port %u", session.so.port);
    std::fprintf(stderr, "grelmont: %s\n", text);
  } else {
    std::snprintf(text, sizeof text, "asking the meeting server %s for a room", session.so.server);
  }
  const uint64_t deadline = now_ms() + headless_host_wait_ms;
  int candidate = -1;
  uint64_t candidate_deadline = 0;  // a connection that sends no hello is dropped then
  uint64_t next_draw = 0;
  NetEvent e;
  while (session.end == End::none) {
    pump_desktop_events();
    if (now_ms() >= next_draw) {
      if (!online_waiting(text, sizeof text)) return end_with(End::failed, text), false;
      if (session.so.quick_match && online_quick_role(text, sizeof text) == 2) {
        // Paired with a player who waited: this side joins it.
        net_close();
        session.so.role = SessionRole::join;
        session.local = Side::invaders;
        session.remote = Side::hero;
        return join_handshake();
      }
      show_waiting(text);
      next_draw = now_ms() + 100;
    }
    if (session.so.headless && now_ms() >= deadline)
      return end_with(End::failed, "no player joined within 30 seconds"), false;
    if (candidate >= 0 && now_ms() >= candidate_deadline) {
      net_disconnect(candidate);
      candidate = -1;
    }
    if (!net_service(e, 20)) continue;
    if (e.kind == NetEventKind::connected) {
      if (candidate >= 0) {
        refuse(e.peer, RefusalReason::busy);
        continue;
      }
      candidate = e.peer;
      candidate_deadline = now_ms() + connect_wait_ms;
      continue;
    }
    if (e.peer != candidate) continue;
    if (e.kind == NetEventKind::disconnected) {
      candidate = -1;
      continue;
    }
    Message m;
    if (!parse_message(e.data, e.size, m) || m.type != MessageType::hello) continue;
    session.peer = candidate;
    RefusalReason reason;
    if (m.hello.version != protocol_version) {
      reason = RefusalReason::version;
      std::snprintf(text, sizeof text,
                    "refused a player whose program speaks protocol version %u, this one version "
                    "%u; both players need the same version of grelmont",
                    m.hello.version, protocol_version);
    } else if (m.hello.pictures != session.pictures) {
      reason = RefusalReason::pictures;
      std::snprintf(text, sizeof text,
                    "refused a player whose generated pictures (GM2.bmp, cell111.bmp) differ from "
                    "these; both players need the same build of grelmont");
    } else if (m.hello.side == session.local) {
      reason = RefusalReason::side;
      std::snprintf(text, sizeof text, "refused a player who wants the %s side too",
                    side_name(session.local));
    } else {
      net_send(candidate, out,
               write_hello(out, MessageType::welcome, {protocol_version, session.pictures, m.hello.side}),
               true);
      net_flush();
      // The joiner starts when the welcome arrives, half a round trip from now.
      const uint32_t half_trip = net_round_trip_ms(candidate) / 2;
      session.start_delay_ms = half_trip < max_start_delay_ms ? half_trip : max_start_delay_ms;
      return true;
    }
    refuse(candidate, reason);
    drain(1000);
    return end_with(End::failed, text), false;
  }
  return false;
}

// Keeps the window alive while the path to the other player is found.
bool pump_while_connecting(const char* text) {
  pump_desktop_events();
  show_waiting(text);
  return session.end == End::none;
}

bool join_handshake() {
  char text[512];
  if (!online_join(session.so, session.peer, pump_while_connecting, text, sizeof text))
    return end_with(session.end == End::none ? End::failed : session.end, text), false;
  if (session.so.room || session.so.quick_match)
    std::snprintf(text, sizeof text, "joining the room on %s", session.so.server);
  else
    std::snprintf(text, sizeof text, "joining %s:%u", session.so.host_name, session.so.port);
  std::fprintf(stderr, "grelmont: %s\n", text);
  show_waiting(text);
  uint64_t deadline = now_ms() + connect_wait_ms;
  bool connected = false;
  NetEvent e;
  while (session.end == End::none) {
    pump_desktop_events();
    if (!online_waiting(text, sizeof text)) return end_with(End::failed, text), false;
    if (now_ms() >= deadline) {
      std::snprintf(text, sizeof text, connected ? "the host at %s:%u did not answer" : "no answer from %s:%u",
                    session.so.host_name, session.so.port);
      return end_with(End::failed, text), false;
    }
    if (!net_service(e, 20) || e.peer != session.peer) continue;
    if (e.kind == NetEventKind::connected) {
      connected = true;
      deadline = now_ms() + connect_wait_ms;
      net_send(session.peer, out,
               write_hello(out, MessageType::hello, {protocol_version, session.pictures, session.local}),
               true);
      net_flush();
      continue;
    }
    if (e.kind == NetEventKind::disconnected) {
      return end_with(End::failed, connected ? "the host closed the connection" : "no answer from the host"),
             false;
    }
    Message m;
    if (!parse_message(e.data, e.size, m)) continue;
    if (m.type == MessageType::refusal) return end_with(End::failed, refusal_text(m.refusal, text, sizeof text)), false;
    if (m.type == MessageType::welcome) return true;
  }
  return false;
}

// ---- Play ----

// Milliseconds added to a frame while this side runs ahead of the other.
uint32_t time_sync_extra_ms() {
  if (!session.heard_frame) return 0;
  const int64_t local_advantage = int64_t{rollback.frame} - int64_t{session.remote_frame};
  const int64_t ahead = (local_advantage - session.remote_advantage) / 2;
  if (ahead < 1) return 0;
  return static_cast<uint32_t>((ahead < 4 ? ahead : 4) * session.so.frame_ms / 8);
}

// Whether the other side's checksum of the last frame that is checked has
// come, so that a difference in the last stretch is not left unseen.
bool last_checksum_compared() {
  const uint32_t last = session.so.frames / checksum_interval * checksum_interval;
  const uint32_t slot = last / checksum_interval % checksum_room;
  return last == 0 || session.book.frame[side_index(session.remote)][slot] == last;
}

bool all_frames_played() { return session.so.headless && rollback.frame >= session.so.frames; }

void play() {
  const uint32_t period = session.so.frame_ms;
  session.started_ms = now_ms() + session.start_delay_ms;
  session.last_heard_ms = session.started_ms;
  uint64_t due = session.started_ms;
  while (session.end == End::none) {
    wait_until(due);
    if (session.end != End::none) break;
    const uint64_t now = now_ms();
    if (now - session.last_heard_ms > silence_limit_ms) {
      end_with(End::peer_silent, "the other player has not answered for 5 seconds");
      break;
    }
    session.round_trip_ms = net_round_trip_ms(session.peer);
    bool advanced = false;
    if (all_frames_played()) {
      rollback_settle(rollback);
      after_confirming();  // the frames confirmed just now are checked before the end
      if (rollback.confirmed >= session.so.frames && session.peer_ack >= session.so.frames &&
          last_checksum_compared())
        end_with(End::finished, "");
    } else if (session.peer_finished && rollback.frame >= session.peer_finished_frames) {
      end_with(End::peer_finished_early, "the other side has played all its scripted frames");
    } else {
      // A headless side has no inputs past its frames, so that the other side
      // confirms, and writes into its script, no frame that this one does not.
      while (known(session.local) <= rollback.frame + session.so.input_delay &&
             !(session.so.headless && known(session.local) >= session.so.frames))
        take_local_frame();
      if (rollback_can_advance(rollback)) {
        rollback_advance(rollback);
        advanced = true;
        if (!session.so.headless) sys_present(front_surface);
      } else {
        rollback_settle(rollback);
      }
    }
    if (advanced && session.stalled) {
      session.stalled = false;
      session.stall_ms += now - session.stall_since_ms;
    } else if (!advanced && !all_frames_played() && !session.stalled) {
      session.stalled = true;
      ++session.stalls;
      session.stall_since_ms = now;
    }
    after_confirming();
    if (advanced || now - session.last_sent_ms >= period / 3 + 1) send_input();
    if (advanced) {
      const uint64_t next = due + period + time_sync_extra_ms();
      due = next > now ? next : now;
    } else {
      due = now + (all_frames_played() ? period : 1);
    }
  }
}

// ---- The end ----

void wait_for_bye() {
  const uint64_t until = now_ms() + bye_wait_ms;
  NetEvent e;
  while (now_ms() < until) {
    if (!net_service(e, 10) || e.peer != session.peer) continue;
    if (e.kind == NetEventKind::disconnected) return;
    Message m;
    if (e.kind != NetEventKind::received || !parse_message(e.data, e.size, m)) continue;
    if (m.type != MessageType::bye) continue;
    if (run_keys_of_side(m.bye.run, session.remote)) take_input_run(rollback, m.bye.run);
    return;
  }
}

uint32_t both_known() {
  const uint32_t a = known(Side::hero);
  const uint32_t b = known(Side::invaders);
  return a < b ? a : b;
}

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

void write_final_dump() {
  if (session.o.dump_final_path == nullptr || rollback.frame == 0) return;
  // Inputs that came after the last frame was played (a bye's last run)
  // are played in first, as they were in the recorded script.
  rollback_settle(rollback);
  std::FILE* file = std::fopen(session.o.dump_final_path, "w");
  if (file == nullptr) return;
  write_trace_line(file, rollback.frame - 1, rollback.world);
  std::fclose(file);
}

void print_statistics() {
  const double seconds = static_cast<double>(now_ms() - session.started_ms) / 1000.0;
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
      static_cast<unsigned long long>(session.refused_datagrams), online_path(),
      static_cast<unsigned long long>(online_refused()));
  std::fflush(stdout);
}

// Ends the session on both sides and writes the outputs; returns the exit code.
int finish() {
  const bool played = session.started_ms != 0;
  switch (played ? session.end : End::none) {
    case End::local_quit:
      send_bye(ByeReason::quit, known(session.local));
      wait_for_bye();
      break;
    case End::desync:
      send_bye(ByeReason::desync, session.desync_frame);
      break;
    case End::finished:
      if (!session.peer_finished) {
        send_bye(ByeReason::finished, session.so.frames);
        wait_for_bye();
      }
      break;
    default:
      break;
  }
  // The script: the frames that both sides' inputs cover, the same on both.
  if (session.end == End::finished) log_frames_to(session.so.frames);
  else if (session.end == End::peer_finished_early) {
    const uint32_t end = both_known();
    log_frames_to(end < session.peer_finished_frames ? end : session.peer_finished_frames);
  }
  else if (played && (session.end == End::local_quit || session.end == End::peer_quit)) {
    const uint32_t end = both_known();
    log_frames_to(end > session.logged + history_frames - 1 ? session.logged : end);
    record_key(session.logged, true, key_escape);
  }
  record_close();
  if (session.end == End::desync) {
    char path[64];
    std::snprintf(path, sizeof path, "grelmont-desync-%s.txt", side_name(session.local));
    if (!copy_file(session.log_path, path))
      std::fprintf(stderr, "grelmont: cannot write the confirmed inputs to '%s'\n", path);
  }
  if (session.log_temporary) unlink(session.log_path);
  if (session.peer >= 0) {
    net_disconnect(session.peer);
    drain(500);
  }
  write_final_dump();
  if (session.so.headless && played) print_statistics();
  net_close();
  online_close();
  if (!session.so.headless) audio_close();
  release_display();
  if (!session.so.headless) sys_close_window();
  if (session.message[0] != '\0') say(session.message);
  else if (played && session.end == End::local_quit) std::fprintf(stderr, "grelmont: this player left the game\n");
  return session.end == End::finished ? 0 : exit_ended;
}

bool open_log() {
  if (session.o.record_path != nullptr) {
    std::snprintf(session.log_path, sizeof session.log_path, "%s", session.o.record_path);
    return true;  // opened with the program's options
  }
  const char* dir = std::getenv("TMPDIR");
  std::snprintf(session.log_path, sizeof session.log_path, "%s/grelmont-session-XXXXXX",
                dir != nullptr && dir[0] != '\0' ? dir : "/tmp");
  const int fd = mkstemp(session.log_path);
  if (fd < 0) return false;
  close(fd);
  session.log_temporary = true;
  char error[512];
  return record_open(session.log_path, error, sizeof error);
}

bool start_up() {
  char error[512];
  if (session.so.headless && !read_script(session.so.script_path, session.script, error, sizeof error)) {
    std::fprintf(stderr, "grelmont: %s\n", error);
    return false;
  }
  if (!open_log()) {
    std::fprintf(stderr, "grelmont: cannot create a temporary file for the session's inputs\n");
    return false;
  }
  bool ok = session.so.headless ||
            sys_open_window(!session.o.window, session.o.scale, error, sizeof error);
  ok = ok && init_display(texts::all, texts::count, error, sizeof error) &&
       load_assets(nullptr, error, sizeof error);
  if (!ok) {
    char message[1024];
    shift_jis_to_utf8(error, message, sizeof message);
    end_with(End::failed, message);
    return true;
  }
  if (!session.so.headless) {
    sys_prepare_presentation();
    audio_open(nullptr, session.o.mute);
  } else {
    std::signal(SIGINT, on_stop_signal);
    std::signal(SIGTERM, on_stop_signal);
  }
  session.pictures = fnv_start;
  hash_file("GM2.bmp", session.pictures);
  hash_file("cell111.bmp", session.pictures);
  return true;
}

}  // namespace

int run_session(const SessionOptions& so, const DesktopOptions& o) {
  if (o.frame_log_path != nullptr) {
    std::fprintf(stderr, "grelmont: --frame-log does not apply to an online session\n");
    return exit_usage;
  }
  session.so = so;
  session.o = o;
  session.local = so.side;
  session.remote = other_side(so.side);
  session.peer = -1;
  session.next_checksum = checksum_interval;
  if (!start_up()) return exit_usage;
  if (session.end == End::none) {
    const bool joined = so.role == SessionRole::host ? host_handshake() : join_handshake();
    if (joined) {
      std::fprintf(stderr, "grelmont: the session has started; this side plays the %s\n",
                   side_name(session.local));
      rollback_start(rollback, session.local, so.input_delay);
      if (!so.headless) rollback.hook = play_frame_sounds;
      play();
    }
  }
  return finish();
}
