// An online session: the protocol with the other peer (net_peer) tied to the
// rollback and the game, over a transport (net_transport.h). No clock and no
// waits of its own: the program hands it the transport's events and the time,
// and calls session_tick when it asks to be called.
//
// The host waits for a hello, refuses a joiner that cannot play with it and
// goes on waiting; the joiner says hello once connected. Then one frame every
// period: each frame the local side's input goes into the rollback for frame
// + input delay and out to the other side in a message that repeats every
// input the other has not confirmed; a side rollback_limit frames ahead of the
// other's inputs waits (a stall); a side that runs ahead slows a little (time
// sync). Every confirmed frame's keys go to the record hook; every 30
// confirmed frames the sides compare checksums of the World.
//
// The session ends on both sides with the same script: a bye carries the
// sender's last inputs and the answer the receiver's, and both record the
// frames that both inputs cover. Silence counts from the last message heard.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/net_peer.h"
#include "common/net_transport.h"
#include "common/rollback.h"

constexpr uint32_t session_silence_limit_ms = 5000;
constexpr uint32_t session_connect_wait_ms = 5000;
constexpr uint32_t session_hello_wait_ms = 2000;  // a connected candidate that says no hello is dropped then
constexpr uint32_t session_bye_wait_ms = 2000;
constexpr uint32_t session_close_wait_ms = 500;
// Connections a host hears the hello of at once: one that stays silent
// keeps no real player waiting.
constexpr int session_candidate_room = 4;

struct SessionConfig {
  bool host;
  uint16_t port;
  const char* host_name;  // joiner: the host to join
  Side side;
  uint32_t input_delay;
  uint32_t frames;        // a scripted side plays this many frames; 0: until a side leaves
  uint32_t frame_ms;
  uint32_t host_wait_ms;  // a host waits this long for a player; 0: for ever
  uint64_t pictures;
  bool through_server;    // host: the player comes through a meeting server's room, not to `port`
  bool recording;         // a --record file keeps the confirmed frames
};

struct SessionHooks {
  void* context;
  // The local input of `frame` (the frame that lacks one).
  void (*local_input)(void* context, uint32_t frame, FrameInput& input);
  // A key event of a confirmed frame, for the script; called in frame order.
  void (*record)(void* context, uint32_t frame, bool down, uint8_t key);
  // A new frame was simulated (the window shows it); may be null.
  void (*advanced)(void* context);
  // The rollback's frame hook (the sounds), with `context`; may be null.
  FrameHook frame_hook;
  // A line for the player: the waiting, a refused joiner, the start; may be null.
  void (*note)(void* context, const char* text);
};

enum class SessionEnd : uint8_t {
  none,
  local_quit,    // this player left
  peer_quit,     // the other player left
  peer_silent,   // nothing heard for session_silence_limit_ms
  lost,          // the connection dropped
  desync,        // the checksums differ
  foreign_keys,  // the other player's inputs hold keys its side does not have
  finished,      // a scripted side played its frames
  peer_finished_early,
  failed,        // handshake failed; the reason is in `message`
};

enum class SessionPhase : uint8_t { connecting, playing, saying_bye, closing, done };

struct NetSession {
  SessionConfig config;
  Transport transport;
  SessionHooks hooks;
  Rollback rollback;
  NetPeer peer;
  Outgoing out;

  SessionPhase phase;
  SessionEnd end;
  char message[1024];
  char waiting_text[256];  // what the waiting screen says

  int peer_id;              // -1 until the handshake picked one
  int candidates[session_candidate_room];  // host: connections whose hello is awaited; -1: none
  uint64_t candidate_deadlines[session_candidate_room];
  bool connected;           // joiner: the transport connected
  uint64_t deadline;        // of the phase

  uint64_t due;             // next frame
  uint64_t started_ms;      // play began (0 before)
  uint64_t last_heard_ms;
  uint64_t last_sent_ms;
  uint32_t start_delay_ms;
  uint32_t desync_frame;
  uint32_t logged;          // confirmed frames handed to the record hook

  uint64_t stalls;
  uint64_t stall_ms;
  bool stalled;
  uint64_t stall_since_ms;
  uint32_t round_trip_ms;   // as measured when play ended
  uint64_t refused_joiners;
};

// Starts listening or joining. On failure the session is done with
// SessionEnd::failed.
void session_begin(NetSession& s, const SessionConfig& config, const Transport& transport,
                   const SessionHooks& hooks, uint64_t now_ms);

// Takes one event of the transport.
void session_event(NetSession& s, const NetEvent& event, uint64_t now_ms);

// Does what is due at `now_ms`; returns when it wants to be called again.
uint64_t session_tick(NetSession& s, uint64_t now_ms);

// Ends the session from this side (Escape, the window closed, a signal).
void session_quit(NetSession& s);

// Ends a session that has not started, for a reason found outside it (the
// path to the other player failed); the reason goes into `message`.
void session_fail(NetSession& s, const char* text);

inline bool session_done(const NetSession& s) { return s.phase == SessionPhase::done; }

// Whether play began; a session that ends before has no script to keep.
inline bool session_played(const NetSession& s) { return s.started_ms != 0; }
