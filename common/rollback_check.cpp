#include "common/rollback_check.h"

#include <cstdio>
#include <cstring>

namespace {

uint32_t slot(uint32_t frame) { return frame % history_frames; }
uint32_t ring_slot(uint32_t frame) { return frame % check_ring_frames; }

bool compare_confirmed(RollbackCheck& c, char* error, std::size_t error_size) {
  for (; c.checked <= c.r.confirmed && c.checked < c.frame; ++c.checked) {
    const World& rolled = rollback_state_at(c.r, c.checked);
    const World& straight = c.straight[ring_slot(c.checked)];
    if (std::memcmp(&rolled, &straight, sizeof(World)) == 0) continue;
    std::snprintf(error, error_size,
                  "sync test: the game after frame %u differs from the straight run after rolling "
                  "back %u frames (checksum %016llx, straight %016llx)",
                  c.checked - 1, c.depth, static_cast<unsigned long long>(world_checksum(rolled)),
                  static_cast<unsigned long long>(world_checksum(straight)));
    return false;
  }
  return true;
}

void deliver_late(RollbackCheck& c, uint32_t up_to) {
  for (uint32_t f = rollback_next_input(c.r, Side::invaders); f < up_to; ++f)
    rollback_add_remote(c.r, f, c.late[slot(f)]);
}

}  // namespace

void rollback_check_start(RollbackCheck& c, uint32_t depth) {
  rollback_start(c.r, Side::hero, 0);
  c.r.shows_pictures = false;  // its pictures would overwrite the straight run's
  c.depth = depth < 1 ? 1 : depth > rollback_limit ? rollback_limit : depth;
  c.frame = 0;
  c.checked = 0;
}

bool rollback_check_frame(RollbackCheck& c, const World& straight_start, const KeyEvent* events,
                          std::size_t event_count, char* error, std::size_t error_size) {
  // Keys of neither side go with the hero's, as the straight game gets them all.
  FrameInput hero{};
  FrameInput& invaders = c.late[slot(c.frame)];
  invaders = FrameInput{};
  for (std::size_t i = 0; i < event_count; ++i) {
    FrameInput& input = key_of_side(Side::invaders, events[i].key) ? invaders : hero;
    if (!add_key_event(input, events[i].key, events[i].down != 0)) {
      std::snprintf(error, error_size, "sync test: more than %d key events of one side in frame %u",
                    max_frame_events, c.frame);
      return false;
    }
  }
  c.straight[ring_slot(c.frame)] = straight_start;
  rollback_add_local(c.r, hero);
  if (c.frame >= c.depth) deliver_late(c, c.frame - c.depth + 1);
  rollback_force(c.r, c.depth);
  rollback_advance(c.r);
  ++c.frame;
  return compare_confirmed(c, error, error_size);
}

bool rollback_check_finish(RollbackCheck& c, const World& straight_end, char* error,
                           std::size_t error_size) {
  deliver_late(c, c.frame);
  rollback_settle(c.r);
  if (!compare_confirmed(c, error, error_size)) return false;
  c.straight[ring_slot(c.frame)] = straight_end;
  ++c.frame;
  return compare_confirmed(c, error, error_size);
}
