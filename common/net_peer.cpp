/*
 * Keeps two players' games in step by turning session state into outgoing messages and applying
 * the incoming ones to it. A handshake compares version, pictures and side; after it, peer_take
 * feeds the peer's inputs into the Rollback and notes its acknowledgement and frame. Those notes
 * steer what peer_input sends next and how long time_sync_extra_ms holds this side back. Both
 * sides' checksums meet in one book, where a mismatch reveals that the games have parted.
 * Functions here send nothing themselves: they fill an Outgoing for the caller.
 */
#include "common/net_peer.h"

#include <cstdio>

namespace {

uint32_t known(const Rollback& r, Side side) { return rollback_next_input(r, side); }

void as_outgoing(Outgoing& out, std::size_t size, bool reliable) {
  out.size = size;
  out.reliable = reliable;
}

// A run is taken only when it holds the sender's keys alone.
bool take_run(const NetPeer& p, Rollback& r, const InputRun& run) {
  // Checked before the rollback is touched, so a rejected run leaves the game as it was.
  if (!run_keys_of_side(run, p.remote)) return false;
  take_input_run(r, run);
  return true;
}

// The acknowledgement of a real peer covers at most the inputs this side
// made; one past them is ignored, so every input goes on being sent.
void take_ack(NetPeer& p, const Rollback& r, uint32_t ack) {
  if (ack > known(r, p.local)) return;
  // Input messages are unreliable and may arrive out of order, so an older acknowledgement must
  // not pull this one back.
  if (ack > p.peer_ack) p.peer_ack = ack;
}

// A peer at frame F has made its inputs up to F + its input delay, and runs
// at most rollback_limit frames past the inputs of ours it has.
uint32_t bounded_remote_frame(const NetPeer& p, const Rollback& r, uint32_t frame) {
  const uint32_t theirs = known(r, p.remote);
  // Early in the game the subtraction would wrap below zero, hence the guard; the upper bound is
  // computed in 64 bits for the same reason.
  const uint32_t lowest = theirs > max_input_delay + 1 ? theirs - max_input_delay - 1 : 0;
  const uint64_t highest = uint64_t{known(r, p.local)} + rollback_limit;
  if (frame < lowest) return lowest;
  if (frame > highest) return static_cast<uint32_t>(highest);
  return frame;
}

// A checksum comes only of a checked frame (frame 0 never is), within the
// book's reach of the frames this side has made: not so old that the book
// has moved past it, nor so far ahead that it would take the place of one
// still to be compared.
bool checksum_plausible(const Rollback& r, Side local, uint32_t frame) {
  if (frame == 0 || frame % checksum_interval != 0) return false;
  const uint64_t made = known(r, local);
  const uint64_t reach = uint64_t{checksum_interval} * checksum_room / 2;
  // If the interval were 10 and the room 8, reach would be 40, and with 100 inputs made the frames
  // 70 to 140 would pass: eight frames, each with a slot of its own. Adding reach to frame, not
  // subtracting it from made, avoids wrapping early in the game.
  return frame <= made + reach && frame + reach > made;
}

}  // namespace

void peer_start(NetPeer& p, Side local, uint64_t pictures) {
  p = NetPeer{};
  p.local = local;
  p.remote = other_side(local);
  p.pictures = pictures;
  p.next_checksum = checksum_interval;
}

void peer_hello(const NetPeer& p, Outgoing& out) {
  as_outgoing(out, write_hello(out.data, MessageType::hello, {protocol_version, p.pictures, p.local}), true);
}

// Fills out either way, with a welcome or a refusal, so the caller sends it even on false; text is
// written for a refusal alone. Version is compared first, so a peer that differs in several points
// is told of the version.
bool peer_answer_hello(const NetPeer& p, const Hello& hello, Outgoing& out, char* text, std::size_t text_size) {
  RefusalReason reason;
  if (hello.version != protocol_version) {
    reason = RefusalReason::version;
    std::snprintf(text, text_size,
                  "refused a player whose program speaks protocol version %u, this one version "
                  "%u; both players need the same version of grelmont",
                  hello.version, protocol_version);
  } else if (hello.pictures != p.pictures) {
    reason = RefusalReason::pictures;
    std::snprintf(text, text_size,
                  "refused a player whose generated pictures (GM2.bmp, cell111.bmp) differ from "
                  "these; both players need the same build of grelmont");
  } else if (hello.side == p.local) {
    reason = RefusalReason::side;
    std::snprintf(text, text_size, "refused a player who wants the %s side too", side_name(p.local));
  } else {
    as_outgoing(out, write_hello(out.data, MessageType::welcome, {protocol_version, p.pictures, hello.side}), true);
    return true;
  }
  as_outgoing(out, write_refusal(out.data, {reason, protocol_version, p.pictures}), true);
  return false;
}

void peer_busy(const NetPeer& p, Outgoing& out) {
  as_outgoing(out, write_refusal(out.data, {RefusalReason::busy, protocol_version, p.pictures}), true);
}

const char* refusal_text(const NetPeer& p, const Refusal& r, char* text, std::size_t size) {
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
                    side_name(p.local));
      break;
    case RefusalReason::busy:
      std::snprintf(text, size,
                    "refused: the host already has a player; ask the host to end that session and wait for "
                    "you, or host yourself");
      break;
  }
  return text;
}

PeerTaken peer_take(NetPeer& p, Rollback& r, const Message& m, Outgoing& out) {
  PeerTaken taken{PeerNote::none, 0, false};
  switch (m.type) {
    case MessageType::input: {
      const InputMessage& in = m.input;
      // The run goes in before the frame is bounded, because the bounds depend on the inputs held.
      // Foreign keys discard the whole message, its acknowledgement included.
      if (!take_run(p, r, in.run)) return {PeerNote::foreign_keys, 0, false};
      take_ack(p, r, in.ack);
      const uint32_t frame = bounded_remote_frame(p, r, in.frame);
      // A message overtaken by a newer one must not set the frame back. The advantage is stored
      // with its frame because time_sync_extra_ms compares the two as a pair.
      if (!p.heard_frame || frame >= p.remote_frame) {
        p.remote_frame = frame;
        p.remote_advantage = in.advantage;
        p.heard_frame = true;
      }
      break;
    }
    case MessageType::checksum: {
      const ChecksumMessage& c = m.checksum;
      if (!checksum_plausible(r, p.local, c.frame)) {
        ++p.refused;
        return {PeerNote::refused, 0, false};
      }
      if (!book_checksum(p.book, side_index(p.remote), c.frame, c.checksum)) return {PeerNote::desync, c.frame, false};
      break;
    }
    case MessageType::bye:
      if (!take_run(p, r, m.bye.run)) return {PeerNote::foreign_keys, 0, false};
      take_ack(p, r, m.bye.ack);
      if (m.bye.reason == ByeReason::quit) {
        // A quit is answered in out, which the true below reports. A reply falls through to the
        // plain result, so two peers do not answer each other endlessly.
        peer_bye(p, r, ByeReason::reply, known(r, p.local), out);
        return {PeerNote::quit, 0, true};
      }
      if (m.bye.reason == ByeReason::desync) return {PeerNote::desync, m.bye.frame, false};
      if (m.bye.reason == ByeReason::finished) {
        p.peer_finished = true;
        p.peer_finished_frames = m.bye.frame;
        return {PeerNote::finished, m.bye.frame, false};
      }
      break;
    default:
      break;  // a late handshake message
  }
  return taken;
}

void peer_input(const NetPeer& p, const Rollback& r, Outgoing& out) {
  InputMessage m{};
  m.frame = r.frame;
  // Signed, as this side may be behind: at frame 120 with the peer last heard at 115 it is 5, the
  // other way round -5.
  m.advantage = p.heard_frame ? static_cast<int32_t>(int64_t{r.frame} - int64_t{p.remote_frame}) : 0;
  m.ack = known(r, p.remote);
  // The run is filled from the peer's last acknowledgement, so a later message makes up for a lost
  // one.
  fill_input_run(r, p.local, p.peer_ack, m.run);
  as_outgoing(out, write_input(out.data, m), false);
}

void peer_bye(const NetPeer& p, const Rollback& r, ByeReason reason, uint32_t frame, Outgoing& out) {
  ByeMessage b{};
  b.reason = reason;
  b.frame = frame;
  b.ack = known(r, p.remote);
  fill_input_run(r, p.local, p.peer_ack, b.run);
  as_outgoing(out, write_bye(out.data, b), true);
}

// Handles one checked frame per call, so the caller repeats it until it returns false; frame and
// differs are set only on true.
bool peer_next_checksum(NetPeer& p, const Rollback& r, Outgoing& out, bool& differs, uint32_t& frame) {
  // A state not yet confirmed may still be changed by a rollback, and its checksum would then
  // report a false difference.
  if (p.next_checksum > r.confirmed) return false;
  frame = p.next_checksum;
  const uint64_t sum = world_checksum(rollback_state_at(r, frame));
  as_outgoing(out, write_checksum(out.data, {frame, sum}), true);
  differs = !book_checksum(p.book, side_index(p.local), frame, sum);
  p.next_checksum += checksum_interval;
  return true;
}

// Looks at the peer's half of the book alone, so this side's checksums must already have been
// entered by peer_next_checksum. If the interval were 10, a game of 47 frames would wait for frame
// 40, and one of 9 for nothing.
bool peer_last_checksum_compared(const NetPeer& p, uint32_t frames) {
  const uint32_t last = frames / checksum_interval * checksum_interval;
  const uint32_t slot = last / checksum_interval % checksum_room;
  return last == 0 || p.book.frame[side_index(p.remote)][slot] == last;
}

uint32_t time_sync_extra_ms(const NetPeer& p, const Rollback& r, uint32_t frame_ms) {
  if (!p.heard_frame) return 0;
  const int64_t local_advantage = int64_t{r.frame} - int64_t{p.remote_frame};
  // Latency makes both sides seem ahead, and the difference cancels it: 5 and 5 give 0. At frame
  // 110 with the peer at 100 and its advantage 2, the result is (10 - 2) / 2 = 4 frames.
  int64_t ahead = (local_advantage - int64_t{p.remote_advantage}) / 2;
  // The peer's reported advantage cannot slow this side by more than its own lead: 2 against -20
  // would give 11 and is cut to 2.
  if (ahead > local_advantage) ahead = local_advantage;
  if (ahead < 1) return 0;
  // An eighth of a frame is added for each frame ahead, up to half a frame, so the correction is
  // spread out: 4 ahead at 16 ms gives 8 ms.
  return static_cast<uint32_t>((ahead < 4 ? ahead : 4) * frame_ms / 8);
}
