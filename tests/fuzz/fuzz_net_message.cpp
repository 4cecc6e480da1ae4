// The network message parser on a datagram of any bytes: a message it
// accepts, written again by its writer, gives the same bytes, since each
// message has one encoding; the input runs it accepts stay within their room.
#include <cstdlib>
#include <cstring>

#include "common/net_protocol.h"

namespace {

std::size_t write_again(const Message& m, uint8_t* out) {
  switch (m.type) {
    case MessageType::hello:
    case MessageType::welcome: return write_hello(out, m.type, m.hello);
    case MessageType::refusal: return write_refusal(out, m.refusal);
    case MessageType::input: return write_input(out, m.input);
    case MessageType::checksum: return write_checksum(out, m.checksum);
    case MessageType::bye: return write_bye(out, m.bye);
  }
  std::abort();
}

bool run_in_room(const InputRun& run) {
  if (run.count > max_packet_frames) return false;
  for (uint32_t f = 0; f < run.count; ++f)
    if (run.frames[f].count > max_frame_events) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Message m;
  if (!parse_message(data, size, m)) return 0;
  if (size > max_message_size) std::abort();
  if (m.type == MessageType::input && !run_in_room(m.input.run)) std::abort();
  if (m.type == MessageType::bye && !run_in_room(m.bye.run)) std::abort();
  uint8_t out[max_message_size];
  if (write_again(m, out) != size || std::memcmp(out, data, size) != 0) std::abort();
  return 0;
}
