// The protocol with the other player's program, one peer's side of it: the
// handshake, the input runs and their acknowledgements, the checksums, the
// goodbye and the time sync. No socket and no clock: messages come in as
// parsed messages and go out as bytes for the transport to carry.
//
// Everything a peer tells is bounded by what a real peer of this protocol
// can send: an acknowledgement past the inputs this side has made, a frame
// or an advantage that its inputs contradict, a checksum of a frame that
// cannot have been confirmed yet, are clamped or refused, so that a changed
// program can neither stop this side's inputs nor slow it for good.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/net_protocol.h"
#include "common/rollback.h"

// One message to send.
struct Outgoing {
  uint8_t data[max_message_size];
  std::size_t size;
  bool reliable;
};

struct NetPeer {
  Side local;
  Side remote;
  uint64_t pictures;       // this side's hash of the generated pictures
  uint32_t peer_ack;       // the other side has our inputs of the frames below
  uint32_t remote_frame;   // its next frame, as last heard (bounded below by its inputs)
  int32_t remote_advantage;
  bool heard_frame;
  bool peer_finished;
  uint32_t peer_finished_frames;
  ChecksumBook book;
  uint32_t next_checksum;  // the next confirmed frame this side checks
  uint64_t refused;        // messages that broke the protocol and were dropped
};

void peer_start(NetPeer& p, Side local, uint64_t pictures);

// ---- Handshake ----

// The joiner's hello.
void peer_hello(const NetPeer& p, Outgoing& out);

// The host's answer to a hello: a welcome (true) or a refusal (false) with
// the reason in `text`, for the host's own account.
bool peer_answer_hello(const NetPeer& p, const Hello& hello, Outgoing& out, char* text, std::size_t text_size);

// A refusal of a joiner that comes while a session runs.
void peer_busy(const NetPeer& p, Outgoing& out);

// The joiner's account of a refusal.
const char* refusal_text(const NetPeer& p, const Refusal& refusal, char* text, std::size_t size);

// ---- Play ----

// What a message meant beyond the inputs it carried.
enum class PeerNote : uint8_t {
  none,
  refused,       // it broke the protocol and was dropped
  foreign_keys,  // its inputs hold keys of a side that is not the sender's
  quit,          // the other player left; `out` holds the reply
  desync,        // the checksums of `frame` differ
  finished,      // the other side played all its frames (p.peer_finished_frames)
};

struct PeerTaken {
  PeerNote note;
  uint32_t frame;  // desync: the frame compared
  bool reply;      // `out` holds a message to send
};

// Takes one message of the play phase.
PeerTaken peer_take(NetPeer& p, Rollback& r, const Message& m, Outgoing& out);

// The input message of this moment: the frame, the advantage, the
// acknowledgement and every input the other side has not confirmed.
void peer_input(const NetPeer& p, const Rollback& r, Outgoing& out);

// The goodbye, with the last inputs.
void peer_bye(const NetPeer& p, const Rollback& r, ByeReason reason, uint32_t frame, Outgoing& out);

// The next checksum due now that frames up to r.confirmed are confirmed:
// true with it in `out` (and `differs` set when the other side's checksum of
// that frame is known and differs, with its frame in `frame`), false when
// none is due.
bool peer_next_checksum(NetPeer& p, const Rollback& r, Outgoing& out, bool& differs, uint32_t& frame);

// Whether the other side's checksum of the last checked frame below
// `frames` has come.
bool peer_last_checksum_compared(const NetPeer& p, uint32_t frames);

// ---- Time sync ----

// Milliseconds to add to this frame's period while this side runs ahead of
// the other: an eighth of the frame period per frame ahead, at most half a
// period. Only an advance this side measures itself counts: the other's
// figures can shrink it, never grow it.
uint32_t time_sync_extra_ms(const NetPeer& p, const Rollback& r, uint32_t frame_ms);
