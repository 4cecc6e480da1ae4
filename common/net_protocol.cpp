/*
 * Turns messages into bytes and back, and moves runs of frame inputs between the wire and the
 * rollback. The write functions lay out a header and then the fields through Writer, and
 * parse_message reads them in the same order through Reader, so a change of layout must be made on
 * both sides. For sending, fill_input_run copies inputs out of the rollback; on receipt,
 * take_input_run adds a parsed run to it. The checksum book and the running hash belong to the
 * callers.
 */
#include "common/net_protocol.h"

namespace {

// Writer checks no bounds: `out` must have max_message_size bytes and a run must keep to its
// limits. The largest fixed part is the input message's, 3 + 12 + 5 = 20 bytes, within the 24 that
// max_message_size reserves.
struct Writer {
  uint8_t* out;
  std::size_t at;
  void u8(uint8_t v) { out[at++] = v; }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void u64(uint64_t v) {
    u32(static_cast<uint32_t>(v));
    u32(static_cast<uint32_t>(v >> 32));
  }
};

// A read past the end gives 0, clears `ok` and leaves `at` alone, so parsing code can read several
// fields and check once.
struct Reader {
  const uint8_t* data;
  std::size_t size;
  std::size_t at;
  bool ok;
  uint8_t u8() {
    if (at >= size) {
      ok = false;
      return 0;
    }
    return data[at++];
  }
  uint16_t u16() {
    // The low byte is read in a statement of its own, since C++ does not fix the order in which
    // the operands of | are evaluated.
    const uint16_t low = u8();
    return static_cast<uint16_t>(low | u8() << 8);
  }
  uint32_t u32() {
    const uint32_t low = u16();
    return low | uint32_t{u16()} << 16;
  }
  uint64_t u64() {
    const uint64_t low = u32();
    return low | uint64_t{u32()} << 32;
  }
};

Writer start(uint8_t* out, MessageType type) {
  Writer w{out, 0};
  w.u8('G');
  w.u8('R');
  w.u8(static_cast<uint8_t>(type));
  return w;
}

void write_run(Writer& w, const InputRun& run) {
  w.u32(run.first);
  w.u8(static_cast<uint8_t>(run.count));
  for (uint32_t f = 0; f < run.count; ++f) {
    const FrameInput& input = run.frames[f];
    w.u8(input.count);
    for (int e = 0; e < input.count; ++e) {
      w.u8(input.events[e].key);
      w.u8(input.events[e].down);
    }
  }
}

// Both arrays have fixed sizes, so the counts are checked before the loops use them: a frame count
// of 41 is refused before anything is written past frames[39]. On false the run may be partly
// filled.
bool read_run(Reader& r, InputRun& run) {
  run.first = r.u32();
  run.count = r.u8();
  if (run.count > max_packet_frames) return false;
  for (uint32_t f = 0; f < run.count && r.ok; ++f) {
    FrameInput& input = run.frames[f];
    input.count = r.u8();
    if (input.count > max_frame_events) return false;
    for (int e = 0; e < input.count; ++e) {
      input.events[e].key = r.u8();
      input.events[e].down = r.u8();
      if (input.events[e].down > 1) return false;
    }
  }
  return r.ok;
}

bool read_side(Reader& r, Side& side) {
  const uint8_t value = r.u8();
  if (value > 1) return false;
  side = static_cast<Side>(value);
  return true;
}

}  // namespace

std::size_t write_hello(uint8_t* out, MessageType type, const Hello& hello) {
  Writer w = start(out, type);
  w.u16(hello.version);
  w.u64(hello.pictures);
  w.u8(static_cast<uint8_t>(hello.side));
  return w.at;
}

std::size_t write_refusal(uint8_t* out, const Refusal& refusal) {
  Writer w = start(out, MessageType::refusal);
  w.u16(refusal.version);
  w.u64(refusal.pictures);
  w.u8(static_cast<uint8_t>(refusal.reason));
  return w.at;
}

std::size_t write_input(uint8_t* out, const InputMessage& input) {
  Writer w = start(out, MessageType::input);
  w.u32(input.frame);
  w.u32(static_cast<uint32_t>(input.advantage));
  w.u32(input.ack);
  write_run(w, input.run);
  return w.at;
}

std::size_t write_checksum(uint8_t* out, const ChecksumMessage& checksum) {
  Writer w = start(out, MessageType::checksum);
  w.u32(checksum.frame);
  w.u64(checksum.checksum);
  return w.at;
}

std::size_t write_bye(uint8_t* out, const ByeMessage& bye) {
  Writer w = start(out, MessageType::bye);
  w.u8(static_cast<uint8_t>(bye.reason));
  w.u32(bye.frame);
  w.u32(bye.ack);
  write_run(w, bye.run);
  return w.at;
}

bool parse_message(const uint8_t* data, std::size_t size, Message& m) {
  Reader r{data, size, 0, true};
  if (r.u8() != 'G' || r.u8() != 'R') return false;
  const uint8_t type = r.u8();
  bool ok = r.ok;
  switch (type) {
    case static_cast<uint8_t>(MessageType::hello):
    case static_cast<uint8_t>(MessageType::welcome):
      m.hello.version = r.u16();
      m.hello.pictures = r.u64();
      ok = read_side(r, m.hello.side);
      break;
    case static_cast<uint8_t>(MessageType::refusal): {
      m.refusal.version = r.u16();
      m.refusal.pictures = r.u64();
      const uint8_t reason = r.u8();
      // An out-of-range reason is still cast below, but `ok` is then false and the message is
      // refused.
      ok = reason >= 1 && reason <= 4;
      m.refusal.reason = static_cast<RefusalReason>(reason);
      break;
    }
    case static_cast<uint8_t>(MessageType::input):
      m.input.frame = r.u32();
      m.input.advantage = static_cast<int32_t>(r.u32());
      m.input.ack = r.u32();
      ok = read_run(r, m.input.run);
      break;
    case static_cast<uint8_t>(MessageType::checksum):
      m.checksum.frame = r.u32();
      m.checksum.checksum = r.u64();
      break;
    case static_cast<uint8_t>(MessageType::bye): {
      const uint8_t reason = r.u8();
      ok = reason >= 1 && reason <= 4;
      m.bye.reason = static_cast<ByeReason>(reason);
      m.bye.frame = r.u32();
      m.bye.ack = r.u32();
      ok = ok && read_run(r, m.bye.run);
      break;
    }
    default:
      return false;
  }
  m.type = static_cast<MessageType>(type);
  // Left-over bytes refuse a message just as missing ones do: a hello takes 14 bytes, so 13 clear
  // r.ok and 15 leave r.at short of size. After false, `m` may hold parts of the message and must
  // not be used.
  return ok && r.ok && r.at == size;
}

void fill_input_run(const Rollback& r, Side side, uint32_t first, InputRun& run) {
  const uint32_t known = rollback_next_input(r, side);
  // Inputs older than the history are gone; the receiver has them by then.
  const uint32_t oldest = known > history_frames - 1 ? known - (history_frames - 1) : 0;
  if (first < oldest) first = oldest;
  run.first = first;
  run.count = 0;
  // With 100 inputs known and `first` 50 still in the history, the run takes frames 50 to 89 and
  // the rest wait for a later message. When `first` is not below `known`, the run stays empty.
  for (uint32_t f = first; f < known && run.count < max_packet_frames; ++f)
    run.frames[run.count++] = rollback_input_at(r, side, f);
}

bool run_keys_of_side(const InputRun& run, Side side) {
  for (uint32_t f = 0; f < run.count && f < max_packet_frames; ++f) {
    const FrameInput& input = run.frames[f];
    for (int e = 0; e < input.count && e < max_frame_events; ++e)
      if (!key_of_side(side, input.events[e].key)) return false;
  }
  return true;
}

// Stops at the first input the rollback does not take, so that later ones are not added past a
// gap.
void take_input_run(Rollback& r, const InputRun& run) {
  for (uint32_t i = 0; i < run.count; ++i)
    if (!rollback_add_remote(r, run.first + i, run.frames[i])) return;
}

uint64_t fnv1a(uint64_t hash, const uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
  return hash;
}

// Frames 480 apart share a slot: 30 and 510 both give slot 1, and the later one overwrites the
// earlier. The stored frame number tells them apart, so a slot holding another frame counts as
// nothing to compare and gives true.
bool book_checksum(ChecksumBook& book, int side, uint32_t frame, uint64_t checksum) {
  const uint32_t s = (frame / checksum_interval) % checksum_room;
  book.frame[side][s] = frame;
  book.sum[side][s] = checksum;
  const int other = 1 - side;
  return book.frame[other][s] != frame || book.sum[other][s] == checksum;
}
