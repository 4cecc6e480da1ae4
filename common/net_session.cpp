/*
 * Runs one session with another player as a state machine: connecting, playing, saying_bye,
 * closing, done. After session_begin, the caller passes transport events to session_event and
 * calls session_tick, which does the timed work and returns when it wants to be called next.
 * During play, events and frames only set s.end; the next look at it in session_tick starts the
 * goodbye, while a failed handshake goes straight to done. Outgoing messages are built in the one
 * buffer s.out, so each must be sent before another is built. Confirmed frames go to the recorder
 * in order, with s.logged marking how far it has got.
 */
#include "common/net_session.h"

#include "common/frame_pictures.h"
#include "common/session_texts.h"
#include "common/versus_title.h"

#include <cstdio>
#include <initializer_list>

namespace {

// Bounds the host's wait before its first frame, however long the measured round trip is.
constexpr uint32_t max_start_delay_ms = 1000;
constexpr uint32_t handshake_tick_ms = 20;

// The first frame whose input from that side is still missing, so also the end of its known
// inputs.
uint32_t known(const NetSession& s, Side side) { return rollback_next_input(s.rollback, side); }

void note(NetSession& s, const char* text) {
  if (s.hooks.note != nullptr) s.hooks.note(s.hooks.context, text);
}

void send(NetSession& s, int peer) {
  s.transport.send(s.transport.context, peer, s.out.data, s.out.size, s.out.reliable);
}

// For messages that a disconnect or a change of phase may follow directly, so that they are
// flushed before it.
void send_now(NetSession& s, int peer) {
  send(s, peer);
  s.transport.flush(s.transport.context);
}

// The end of a session before it played, or of its handshake.
void fail(NetSession& s, SessionEnd end, const char* text) {
  // Unlike end_with, this replaces an end already set and goes to done with no goodbye.
  s.end = end;
  std::snprintf(s.message, sizeof s.message, "%s", text);
  s.phase = SessionPhase::done;
}

// The first reason wins: a disconnect that arrives after a desync must not change what the player
// is told. The phase stays as it is, and session_tick acts on s.end.
void end_with(NetSession& s, SessionEnd end, const char* text) {
  if (s.end != SessionEnd::none) return;
  s.end = end;
  std::snprintf(s.message, sizeof s.message, "%s", text);
}

// The match is over with the other player gone: `format` says whether a
// recording keeps it.
void end_gone(NetSession& s, SessionEnd end, const char* format) {
  char text[256];
  std::snprintf(text, sizeof text, format, s.config.recording ? session_texts::recording_kept : "");
  end_with(s, end, text);
}

// Overwrites s.out, so a message meant for somebody else must have been sent before this is
// called.
void refuse(NetSession& s, int peer) {
  peer_busy(s.peer, s.out);
  send_now(s, peer);
  s.transport.disconnect(s.transport.context, peer);
}

void start_play(NetSession& s, uint64_t now) {
  s.phase = SessionPhase::playing;
  rollback_start(s.rollback, s.config.side, s.config.input_delay);
  s.rollback.input_rule = versus_title_keys;
  s.rollback.hook = s.hooks.frame_hook;
  s.rollback.hook_context = s.hooks.context;
  s.started_ms = now + s.start_delay_ms;
  // Silence is counted from the first frame's due time, not from the handshake. play_frame
  // subtracts this value as unsigned, and an earlier `now` would wrap to a huge silence.
  s.last_heard_ms = s.started_ms;
  s.due = s.started_ms;
  char text[128];
  std::snprintf(text, sizeof text, "the session has started; this side plays the %s", side_name(s.config.side));
  note(s, text);
}

// ---- Confirmed frames: the script and the checksums ----

// The World at the start of the frames past the simulated ones that a
// session's last inputs cover, stepped without pictures for their keys.
World beyond;

// The keys of both sides that the World took in a known frame: the frames
// simulated are in the history; the ones past them are stepped in `beyond`.
void taken_keys(NetSession& s, uint32_t frame, FrameInput (&taken)[2]) {
  const Rollback& r = s.rollback;
  const FrameInput& hero = rollback_input_at(r, Side::hero, frame);
  const FrameInput& invaders = rollback_input_at(r, Side::invaders, frame);
  // For a simulated frame the history still has the World it started from, so the rule can be
  // asked directly.
  if (frame < r.frame) {
    r.input_rule(rollback_state_at(r, frame), hero, invaders, taken);
    return;
  }
  // `beyond` starts as a copy of the current World and moves one frame per call, so the frames
  // from r.frame on must be asked for in order and without gaps. With r.frame at 100, frame 101 is
  // judged on the World that the call for 100 left behind.
  if (frame == r.frame) beyond = r.world;
  r.input_rule(beyond, hero, invaders, taken);
  apply_input(beyond, taken[0]);
  apply_input(beyond, taken[1]);
  step_frame(beyond, frame_period_ms * frame, FramePicture::none);
}

// Hands over the frames from s.logged up to, but not including, `end`. Since s.logged never moves
// back, a frame is recorded once, and it must be final by then.
void record_frames_to(NetSession& s, uint32_t end) {
  // The mark moves on even without a recorder, because record_last_frames measures from it.
  if (s.hooks.record == nullptr) {
    if (end > s.logged) s.logged = end;
    return;
  }
  for (; s.logged < end; ++s.logged) {
    FrameInput taken[2];
    taken_keys(s, s.logged, taken);
    // The order does not depend on which side is local, so both players' recordings list a frame's
    // keys alike.
    for (const FrameInput& input : taken)
      for (int i = 0; i < input.count; ++i)
        s.hooks.record(s.hooks.context, s.logged, input.events[i].down != 0, input.events[i].key);
  }
}

// A checksum describes the World at the start of its frame, so the text names the frame before: a
// difference at 90 is reported as 89. The test for 0 keeps the subtraction from wrapping.
void desync_at(NetSession& s, uint32_t frame) {
  s.desync_frame = frame;
  char text[256];
  std::snprintf(text, sizeof text, session_texts::desync, frame > 0 ? frame - 1 : 0, side_name(s.config.side));
  end_with(s, SessionEnd::desync, text);
}

void after_confirming(NetSession& s) {
  record_frames_to(s, s.rollback.confirmed);
  bool differs = false;
  uint32_t frame = 0;
  while (s.end == SessionEnd::none && peer_next_checksum(s.peer, s.rollback, s.out, differs, frame)) {
    send(s, s.peer_id);
    if (differs) desync_at(s, frame);
  }
}

// ---- Handshake ----

int candidate_slot(const NetSession& s, int peer) {
  for (int i = 0; i < session_candidate_room; ++i)
    if (s.candidates[i] == peer) return i;
  return -1;
}

// Several joiners may be connected at once, each in a candidate slot with its own time limit for a
// hello. The first acceptable hello wins the session.
void host_event(NetSession& s, const NetEvent& e, uint64_t now) {
  if (e.kind == NetEventKind::connected) {
    // Free slots hold -1, so looking up -1 finds one.
    const int free = candidate_slot(s, -1);
    if (free < 0) {
      refuse(s, e.peer);
      return;
    }
    s.candidates[free] = e.peer;
    s.candidate_deadlines[free] = now + session_hello_wait_ms;
    return;
  }
  // A negative peer must not be looked up, as it would match a free slot.
  const int slot = e.peer >= 0 ? candidate_slot(s, e.peer) : -1;
  if (slot < 0) return;
  if (e.kind == NetEventKind::disconnected) {
    s.candidates[slot] = -1;
    return;
  }
  Message m;
  // Anything but a proper hello is ignored, and the candidate keeps its slot until its deadline.
  if (!parse_message(e.data, e.size, m) || m.type != MessageType::hello) return;
  char text[512];
  const bool welcome = peer_answer_hello(s.peer, m.hello, s.out, text, sizeof text);
  send_now(s, e.peer);
  // Emptied before the loop below, which would otherwise refuse the joiner just welcomed.
  s.candidates[slot] = -1;
  if (!welcome) {
    // Refused: that joiner is told why, and the host waits for another.
    note(s, text);
    s.transport.disconnect(s.transport.context, e.peer);
    ++s.refused_joiners;
    return;
  }
  s.peer_id = e.peer;
  // The others are told the host now has a player.
  for (int& other : s.candidates) {
    if (other >= 0) refuse(s, other);
    other = -1;
  }
  // The joiner starts when the welcome arrives, half a round trip from now.
  const uint32_t half_trip = s.transport.round_trip_ms(s.transport.context, s.peer_id) / 2;
  // A round trip of 80 ms delays the host by 40 ms; one of 2600 ms would give 1300, which is cut
  // to 1000.
  s.start_delay_ms = half_trip < max_start_delay_ms ? half_trip : max_start_delay_ms;
  start_play(s, now);
}

void join_event(NetSession& s, const NetEvent& e, uint64_t now) {
  if (e.peer != s.peer_id) return;
  if (e.kind == NetEventKind::connected) {
    s.connected = true;
    // The connection is up, so the wait starts afresh, now for the host's answer to the hello.
    s.deadline = now + session_connect_wait_ms;
    peer_hello(s.peer, s.out);
    send_now(s, s.peer_id);
    return;
  }
  if (e.kind == NetEventKind::disconnected) {
    char text[512];
    // A disconnect before the connection was up means that no host answered; after it, that the
    // host closed.
    std::snprintf(text, sizeof text, s.connected ? session_texts::host_closed : session_texts::host_no_answer,
                  s.config.host_name, s.config.port);
    fail(s, SessionEnd::failed, text);
    return;
  }
  Message m;
  if (!parse_message(e.data, e.size, m)) return;
  char text[512];
  if (m.type == MessageType::refusal) fail(s, SessionEnd::failed, refusal_text(s.peer, m.refusal, text, sizeof text));
  else if (m.type == MessageType::welcome) start_play(s, now);
}

void handshake_tick(NetSession& s, uint64_t now) {
  if (s.config.host) {
    // A deadline of 0 means that the host waits without limit.
    if (s.deadline != 0 && now >= s.deadline) {
      char text[256];
      std::snprintf(text, sizeof text, session_texts::nobody_joined, s.config.host_wait_ms / 1000);
      fail(s, SessionEnd::failed, text);
    } else {
      for (int i = 0; i < session_candidate_room; ++i) {
        // A candidate that sent no usable hello in time loses its slot, so that idle connections
        // cannot keep others out.
        if (s.candidates[i] < 0 || now < s.candidate_deadlines[i]) continue;
        s.transport.disconnect(s.transport.context, s.candidates[i]);
        s.candidates[i] = -1;
      }
    }
    return;
  }
  // The one deadline serves both waits, first for the connection and then for the answer;
  // s.connected picks the text that fits.
  if (now < s.deadline) return;
  char text[512];
  std::snprintf(text, sizeof text, s.connected ? session_texts::host_silent : session_texts::host_no_answer,
                s.config.host_name, s.config.port);
  fail(s, SessionEnd::failed, text);
}

// ---- Play ----

// Once a session runs, another joiner is told the host is busy, and only the
// peer's own events count: true when the event is handled so.
bool not_the_peers(NetSession& s, const NetEvent& e) {
  if (e.kind == NetEventKind::connected) {
    if (e.peer != s.peer_id) refuse(s, e.peer);
    return true;
  }
  return e.peer != s.peer_id;
}

void play_event(NetSession& s, const NetEvent& e, uint64_t now) {
  if (not_the_peers(s, e)) return;
  if (e.kind == NetEventKind::disconnected) {
    end_gone(s, SessionEnd::lost, session_texts::peer_lost);
    return;
  }
  // Set before parsing, so even a malformed message counts as a sign that the peer is still there.
  s.last_heard_ms = now;
  Message m;
  if (!parse_message(e.data, e.size, m)) {
    ++s.peer.refused;
    return;
  }
  const PeerTaken taken = peer_take(s.peer, s.rollback, m, s.out);
  // The reply lies in s.out, so it goes out before anything else is built there.
  if (taken.reply) send_now(s, s.peer_id);
  char text[256];
  switch (taken.note) {
    case PeerNote::foreign_keys:
      std::snprintf(text, sizeof text, session_texts::foreign_keys, side_name(s.peer.remote));
      end_with(s, SessionEnd::foreign_keys, text);
      break;
    case PeerNote::quit: end_gone(s, SessionEnd::peer_quit, session_texts::peer_left); break;
    case PeerNote::desync: desync_at(s, taken.frame); break;
    // Nothing to do here for `finished`: play_frame reads the peer's end from s.peer.
    case PeerNote::none:
    case PeerNote::refused:
    case PeerNote::finished: break;
  }
}

// With config.frames at 0 the session has no fixed length, and this stays false.
bool all_frames_played(const NetSession& s) { return s.config.frames != 0 && s.rollback.frame >= s.config.frames; }

// Asks for the first local input still missing. play_frame repeats this until the input delay is
// covered: at frame 10 with a delay of 3, inputs up to frame 13 are taken.
void take_local_frame(NetSession& s) {
  FrameInput input{};
  s.hooks.local_input(s.hooks.context, known(s, s.config.side), input);
  rollback_add_local(s.rollback, input);
}

// One step of play, run when s.due is reached. It finishes a scripted session, ends because the
// peer finished early, or tries to advance a frame; then it handles newly confirmed frames, sends
// this side's inputs and sets the next due time.
void play_frame(NetSession& s, uint64_t now) {
  if (now - s.last_heard_ms > session_silence_limit_ms) {
    end_gone(s, SessionEnd::peer_silent, session_texts::peer_silent);
    return;
  }
  const uint32_t period = s.config.frame_ms;
  const uint32_t frames = s.config.frames;
  s.round_trip_ms = s.transport.round_trip_ms(s.transport.context, s.peer_id);
  bool advanced = false;
  if (all_frames_played(s)) {
    rollback_settle(s.rollback);
    after_confirming(s);  // the frames confirmed just now are checked before the end
    // Having played the last frame is not enough: the peer's inputs must be confirmed, the peer
    // must hold all of ours, and its last checksum must have come. Leaving sooner could strand the
    // peer or miss a desync.
    if (s.rollback.confirmed >= frames && s.peer.peer_ack >= frames && peer_last_checksum_compared(s.peer, frames))
      end_with(s, SessionEnd::finished, "");
  } else if (s.peer.peer_finished && s.rollback.frame >= s.peer.peer_finished_frames) {
    // The peer has no inputs past its last frame, so this side cannot confirm more.
    end_with(s, SessionEnd::peer_finished_early, session_texts::peer_finished_early);
  } else {
    // A scripted side has no inputs past its frames, so that the other side
    // confirms, and records, no frame that this one does not.
    while (known(s, s.config.side) <= s.rollback.frame + s.config.input_delay &&
           !(frames != 0 && known(s, s.config.side) >= frames))
      take_local_frame(s);
    // When the rollback cannot go further ahead of the peer's inputs, the frame waits, but inputs
    // that have arrived are still settled.
    if (rollback_can_advance(s.rollback)) {
      rollback_advance(s.rollback);
      advanced = true;
      if (s.hooks.advanced != nullptr) s.hooks.advanced(s.hooks.context);
    } else {
      rollback_settle(s.rollback);
    }
  }
  // A stall runs from the first failed attempt to the next advance: blocked at 1000 ms and moving
  // again at 1040 adds one stall and 40 ms. Waiting after the last frame does not count.
  if (advanced && s.stalled) {
    s.stalled = false;
    s.stall_ms += now - s.stall_since_ms;
  } else if (!advanced && !all_frames_played(s) && !s.stalled) {
    s.stalled = true;
    ++s.stalls;
    s.stall_since_ms = now;
  }
  after_confirming(s);
  // A stalled side keeps sending, at intervals of a third of a period: with 16 ms frames, after 6
  // ms. The message repeats the unacknowledged inputs, so a lost packet cannot leave both sides
  // waiting for each other.
  if (advanced || now - s.last_sent_ms >= period / 3 + 1) {
    peer_input(s.peer, s.rollback, s.out);
    send(s, s.peer_id);
    s.last_sent_ms = now;
  }
  if (advanced) {
    // Counting from s.due rather than from `now` keeps small delays from adding up. With s.due
    // 1000 and a period of 16, a call at 1005 gives 1016; a call at 1050 gives 1050, so a long
    // pause is not made up for.
    const uint64_t next = s.due + period + time_sync_extra_ms(s.peer, s.rollback, period);
    s.due = next > now ? next : now;
  } else {
    // While blocked, try again after 1 ms, as the missing input may come at any moment; once all
    // frames are played, a full period is enough.
    s.due = now + (all_frames_played(s) ? period : 1);
  }
}

// ---- The end ----

uint32_t both_known(const NetSession& s) {
  // A frame can only be recorded when both inputs are known, so the smaller figure counts.
  const uint32_t a = known(s, Side::hero);
  const uint32_t b = known(s, Side::invaders);
  return a < b ? a : b;
}

// The script: the frames that both sides' inputs cover, the same on both.
void record_last_frames(NetSession& s) {
  rollback_settle(s.rollback);  // the frames simulated take the last inputs heard
  if (s.end == SessionEnd::finished) {
    record_frames_to(s, s.config.frames);
  } else if (s.end == SessionEnd::peer_finished_early) {
    const uint32_t end = both_known(s);
    // Because of the input delay both sides may know inputs past the peer's last frame; with 503
    // known and 500 played, recording stops at 500.
    record_frames_to(s, end < s.peer.peer_finished_frames ? end : s.peer.peer_finished_frames);
  } else if (s.end == SessionEnd::local_quit || s.end == SessionEnd::peer_quit) {
    const uint32_t end = both_known(s);
    // If the gap is longer than the history, the input of frame s.logged is gone. Then nothing
    // more is recorded, rather than a script with a hole in it.
    record_frames_to(s, end > s.logged + history_frames - 1 ? s.logged : end);
    // s.logged is now the first frame after the recorded ones, and the Escape press goes there.
    if (s.hooks.record != nullptr) s.hooks.record(s.hooks.context, s.logged, true, key_escape);
  }
}

// Recording comes first, since by now the last inputs have arrived or are no longer waited for.
// The closing phase then lasts until the peer's disconnect event or the deadline.
void close_connection(NetSession& s, uint64_t now) {
  record_last_frames(s);
  s.transport.disconnect(s.transport.context, s.peer_id);
  s.transport.flush(s.transport.context);
  s.phase = SessionPhase::closing;
  s.deadline = now + session_close_wait_ms;
}

// The bye of this side, and the wait for the other's where its last inputs matter.
void begin_ending(NetSession& s, uint64_t now) {
  bool wait = false;
  switch (s.end) {
    case SessionEnd::local_quit:
      peer_bye(s.peer, s.rollback, ByeReason::quit, known(s, s.config.side), s.out);
      send_now(s, s.peer_id);
      // The reply can carry inputs that this side still lacks, and the recording runs to the last
      // frame both sides cover.
      wait = true;
      break;
    case SessionEnd::desync:
      // No wait here: after a desync nothing more is recorded, so the peer's last inputs do not
      // matter.
      peer_bye(s.peer, s.rollback, ByeReason::desync, s.desync_frame, s.out);
      send_now(s, s.peer_id);
      break;
    case SessionEnd::finished:
      // If the peer has already said that it finished, there is no bye to wait for.
      if (!s.peer.peer_finished) {
        peer_bye(s.peer, s.rollback, ByeReason::finished, s.config.frames, s.out);
        send_now(s, s.peer_id);
        wait = true;
      }
      break;
    // The other ends send no bye; for peer_quit, play_event has already sent the reply.
    default: break;
  }
  if (!wait) {
    close_connection(s, now);
    return;
  }
  s.phase = SessionPhase::saying_bye;
  s.deadline = now + session_bye_wait_ms;
}

void bye_event(NetSession& s, const NetEvent& e, uint64_t now) {
  if (not_the_peers(s, e)) return;
  if (e.kind == NetEventKind::disconnected) {
    close_connection(s, now);
    return;
  }
  Message m;
  // Input and checksum messages still on their way are ignored; the bye carries the last inputs
  // itself.
  if (!parse_message(e.data, e.size, m) || m.type != MessageType::bye) return;
  // A run with foreign keys is left out, but the session closes all the same. The inputs must be
  // in before close_connection records them.
  if (run_keys_of_side(m.bye.run, s.peer.remote)) take_input_run(s.rollback, m.bye.run);
  close_connection(s, now);
}

}  // namespace

// Resets the whole session before opening the transport, so a NetSession can be used again. If
// listening or joining fails, the session is already done on return, with the reason in s.message.
void session_begin(NetSession& s, const SessionConfig& config, const Transport& transport,
                   const SessionHooks& hooks, uint64_t now) {
  s.config = config;
  s.transport = transport;
  s.hooks = hooks;
  peer_start(s.peer, config.side, config.pictures);
  rollback_start(s.rollback, config.side, config.input_delay);
  s.rollback.input_rule = versus_title_keys;
  s.out.size = 0;
  s.phase = SessionPhase::connecting;
  s.end = SessionEnd::none;
  s.message[0] = '\0';
  // Stays -1 on a host until a hello is accepted; on a joiner, transport.join sets it.
  s.peer_id = -1;
  for (int i = 0; i < session_candidate_room; ++i) {
    s.candidates[i] = -1;
    s.candidate_deadlines[i] = 0;
  }
  s.connected = false;
  s.due = 0;
  s.started_ms = 0;
  s.last_heard_ms = 0;
  s.last_sent_ms = 0;
  s.start_delay_ms = 0;
  s.desync_frame = 0;
  s.logged = 0;
  s.stalls = 0;
  s.stall_ms = 0;
  s.stalled = false;
  s.stall_since_ms = 0;
  s.round_trip_ms = 0;
  s.refused_joiners = 0;
  char error[512];
  if (config.host) {
    if (!transport.listen(transport.context, config.port, error, sizeof error)) return fail(s, SessionEnd::failed, error);
    if (config.through_server)
      std::snprintf(s.waiting_text, sizeof s.waiting_text, "waiting for a player through the meeting server");
    else
      std::snprintf(s.waiting_text, sizeof s.waiting_text, "waiting for a player on UDP port %u", config.port);
    s.deadline = config.host_wait_ms != 0 ? now + config.host_wait_ms : 0;
  } else {
    if (!transport.join(transport.context, config.host_name, config.port, s.peer_id, error, sizeof error))
      return fail(s, SessionEnd::failed, error);
    if (config.through_server)
      std::snprintf(s.waiting_text, sizeof s.waiting_text, "joining through the meeting server");
    else
      std::snprintf(s.waiting_text, sizeof s.waiting_text, "joining %s:%u", config.host_name, config.port);
    s.deadline = now + session_connect_wait_ms;
  }
  note(s, s.waiting_text);
}

void session_event(NetSession& s, const NetEvent& e, uint64_t now) {
  switch (s.phase) {
    case SessionPhase::connecting:
      if (s.config.host) host_event(s, e, now);
      else join_event(s, e, now);
      break;
    case SessionPhase::playing: play_event(s, e, now); break;
    case SessionPhase::saying_bye: bye_event(s, e, now); break;
    case SessionPhase::closing:
      // Only the peer's own disconnect ends the wait early.
      if (e.kind == NetEventKind::disconnected && e.peer == s.peer_id) s.phase = SessionPhase::done;
      break;
    case SessionPhase::done: break;
  }
}

uint64_t session_tick(NetSession& s, uint64_t now) {
  switch (s.phase) {
    case SessionPhase::connecting:
      handshake_tick(s, now);
      return now + handshake_tick_ms;
    case SessionPhase::playing:
      // An event or session_quit may have set s.end since the last tick, and then no further frame
      // is played.
      if (s.end == SessionEnd::none && now >= s.due) play_frame(s, now);
      if (s.end != SessionEnd::none) {
        begin_ending(s, now);
        // The ending has begun, so the caller is asked to tick again at once.
        return now;
      }
      return s.due;
    case SessionPhase::saying_bye:
      if (now >= s.deadline) close_connection(s, now);
      // close_connection has set a new deadline by now if the wait ran out, so this returns the
      // one in force.
      return s.deadline;
    case SessionPhase::closing:
      if (now >= s.deadline) s.phase = SessionPhase::done;
      return s.deadline;
    case SessionPhase::done: break;
  }
  return now;
}

// While connecting there is nobody to say goodbye to, so the session is done at once. During play
// it is only marked, and the next tick sends the bye; in later phases the call does nothing.
void session_quit(NetSession& s) {
  if (s.phase == SessionPhase::connecting) fail(s, SessionEnd::local_quit, "");
  else if (s.phase == SessionPhase::playing) end_with(s, SessionEnd::local_quit, "");
}

// Closes the transport without a bye and replaces an end set earlier, unless the session is
// already done.
void session_fail(NetSession& s, const char* text) {
  if (session_done(s)) return;
  s.transport.close(s.transport.context);
  fail(s, SessionEnd::failed, text);
}
