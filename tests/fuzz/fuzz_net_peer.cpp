// The protocol with a peer on any sequence of messages a changed program
// may send, each prefixed by its length, with this side playing a frame
// between them: whatever comes, the peer's acknowledgement never passes the
// inputs this side made, its frame stays within what its inputs allow, the
// time sync never adds more than half a frame, and this side's next input
// message still parses.
#include <cstdlib>

#include "common/net_peer.h"
#include "draw/draw.h"

namespace {

Rollback rollback;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rollback_start(rollback, Side::hero, 2);
  NetPeer peer;
  peer_start(peer, Side::hero, 7);
  Outgoing out;
  std::size_t at = 0;
  for (int messages = 0; at < size && messages < 64; ++messages) {
    const std::size_t length = data[at++];
    if (length > size - at) break;
    Message m;
    if (parse_message(data + at, length, m)) peer_take(peer, rollback, m, out);
    at += length;
    while (rollback_next_input(rollback, Side::hero) <= rollback.frame + 2) rollback_add_local(rollback, FrameInput{});
    if (rollback_can_advance(rollback)) rollback_advance(rollback);
    else rollback_settle(rollback);
    bool differs = false;
    uint32_t frame = 0;
    while (peer_next_checksum(peer, rollback, out, differs, frame)) {
    }
    const uint32_t made = rollback_next_input(rollback, Side::hero);
    if (peer.peer_ack > made) std::abort();
    if (peer.heard_frame && peer.remote_frame > made + rollback_limit) std::abort();
    if (time_sync_extra_ms(peer, rollback, 30) > 15) std::abort();
    peer_input(peer, rollback, out);
    Message again;
    if (!parse_message(out.data, out.size, again)) std::abort();
  }
  return 0;
}
