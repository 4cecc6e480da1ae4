/*
 * Plays a game a second time beside the straight one and stops at the first frame whose start
 * state differs in any byte. After rollback_check_start, rollback_check_frame is called once a
 * frame and rollback_check_finish once with the end state. In turns, stored Worlds and inputs are
 * simulated again in batches by simulate_turn; every frame, the inputs go through a Rollback and
 * compare_confirmed looks at what it has confirmed. Both paths share c.frame, the next frame to be
 * fed, and c.checked, the first start state not yet compared.
 */
#include "common/rollback_check.h"

#include <cstdio>
#include <cstring>

namespace {

uint32_t slot(uint32_t frame) { return frame % history_frames; }
// The late inputs are indexed with slot, the straight Worlds and the turn inputs with this one.
// With 16 slots, frame 18 reuses the place of frame 2.
uint32_t ring_slot(uint32_t frame) { return frame % check_ring_frames; }

bool report_difference(const World& simulated, const World& straight, uint32_t frame, const char* how,
                       uint32_t depth, char* error, std::size_t error_size) {
  std::snprintf(error, error_size,
                "sync test: the game after frame %u differs from the straight run %s %u frames "
                "(checksum %016llx, straight %016llx)",
                frame, how, depth, static_cast<unsigned long long>(world_checksum(simulated)),
                static_cast<unsigned long long>(world_checksum(straight)));
  return false;
}

// Every frame: the frames the rollback confirmed since the last comparison.
bool compare_confirmed(RollbackCheck& c, char* error, std::size_t error_size) {
  // The slot of c.frame is filled only by the next call, so going that far would compare against a
  // World 16 frames old.
  for (; c.checked <= c.r.confirmed && c.checked < c.frame; ++c.checked) {
    const World& rolled = rollback_state_at(c.r, c.checked);
    const World& straight = c.straight[ring_slot(c.checked)];
    if (std::memcmp(&rolled, &straight, sizeof(World)) == 0) continue;
    return report_difference(rolled, straight, c.checked - 1, "after rolling back", c.depth, error, error_size);
  }
  return true;
}

void deliver_late(RollbackCheck& c, uint32_t up_to) {
  // Starting at the first input the rollback still lacks hands over each frame once and in order;
  // up_to itself is left out.
  for (uint32_t f = rollback_next_input(c.r, Side::invaders); f < up_to; ++f)
    rollback_add_remote(c.r, f, c.late[slot(f)]);
}

// In turns: simulates the frames from c.checked up to c.frame again from the
// straight game's state at their start, comparing the start of each next
// frame (the last one's is that of frame c.frame, fed last).
bool simulate_turn(RollbackCheck& c, char* error, std::size_t error_size) {
  const uint32_t from = c.checked;
  c.again = c.straight[ring_slot(from)];
  for (uint32_t f = from; f < c.frame; ++f) {
    apply_input(c.again, c.inputs[side_index(Side::hero)][ring_slot(f)]);
    apply_input(c.again, c.inputs[side_index(Side::invaders)][ring_slot(f)]);
    // The time comes from the frame number, so a frame gets the same time in whichever turn it is
    // simulated.
    c.step(c.again, frame_period_ms * f, FramePicture::none);
    const World& straight = c.straight[ring_slot(f + 1)];
    if (std::memcmp(&c.again, &straight, sizeof(World)) != 0)
      return report_difference(c.again, straight, f, "when simulated again from", f + 1 - from, error, error_size);
  }
  c.checked = c.frame;
  return true;
}

}  // namespace

void rollback_check_start(RollbackCheck& c, uint32_t depth, CheckSchedule schedule) {
  c.depth = depth < 1 ? 1 : depth > rollback_limit ? rollback_limit : depth;
  c.schedule = schedule;
  c.step = step_frame;
  c.frame = 0;
  c.checked = 0;
  c.turn_depth = c.depth;
  if (schedule == CheckSchedule::every_frame) {
    rollback_start(c.r, Side::hero, 0);
    c.r.shows_pictures = false;  // its pictures would overwrite the straight run's
  }
}

bool rollback_check_frame(RollbackCheck& c, const World& straight_start, const KeyEvent* events,
                          std::size_t event_count, char* error, std::size_t error_size) {
  const bool every_frame = c.schedule == CheckSchedule::every_frame;
  // Keys of neither side go with the hero's, as the straight game gets them all.
  FrameInput& hero = c.inputs[side_index(Side::hero)][ring_slot(c.frame)];
  FrameInput& invaders = every_frame ? c.late[slot(c.frame)] : c.inputs[side_index(Side::invaders)][ring_slot(c.frame)];
  hero = FrameInput{};
  invaders = FrameInput{};
  for (std::size_t i = 0; i < event_count; ++i) {
    FrameInput& input = key_of_side(Side::invaders, events[i].key) ? invaders : hero;
    if (!add_key_event(input, events[i].key, events[i].down != 0)) {
      std::snprintf(error, error_size, "sync test: more than %d key events of one side in frame %u",
                    max_frame_events, c.frame);
      return false;
    }
  }
  // Stored before any turn runs, because simulate_turn compares its last frame with this slot.
  c.straight[ring_slot(c.frame)] = straight_start;
  if (!every_frame) {
    // The turn ends with the state this frame starts from.
    if (c.frame - c.checked == c.turn_depth) {
      if (!simulate_turn(c, error, error_size)) return false;
      c.turn_depth = c.turn_depth > 1 ? c.turn_depth - 1 : c.depth;
    }
    ++c.frame;
    return true;
  }
  c.r.step = c.step;
  rollback_add_local(c.r, hero);
  // At depth 3, frame 5 delivers the inputs up to frame 2. Without the condition the unsigned
  // subtraction would wrap in the first frames.
  if (c.frame >= c.depth) deliver_late(c, c.frame - c.depth + 1);
  rollback_force(c.r, c.depth);
  rollback_advance(c.r);
  ++c.frame;
  return compare_confirmed(c, error, error_size);
}

bool rollback_check_finish(RollbackCheck& c, const World& straight_end, char* error,
                           std::size_t error_size) {
  if (c.schedule == CheckSchedule::in_turns) {
    c.straight[ring_slot(c.frame)] = straight_end;
    return simulate_turn(c, error, error_size);
  }
  deliver_late(c, c.frame);
  rollback_settle(c.r);
  if (!compare_confirmed(c, error, error_size)) return false;
  c.straight[ring_slot(c.frame)] = straight_end;
  // Counts the end state as one more frame fed, so that the bound in compare_confirmed lets it be
  // compared.
  ++c.frame;
  return compare_confirmed(c, error, error_size);
}
