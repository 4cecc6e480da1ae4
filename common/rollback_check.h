// The rollback self-check: a game played straight beside the same game played
// through the rollback, with the invader side's input arriving `depth` frames
// late and a rollback of `depth` frames forced in every frame. Every frame the
// rollback confirms must start with the straight game's World, byte for
// byte (compared whole, which costs less than a checksum); a difference
// is a determinism fault in the game core or in what the platform hands it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/rollback.h"

// The straight game's Worlds kept until the rollback confirms their frames,
// which it does at most rollback_limit + 1 frames later.
constexpr uint32_t check_ring_frames = 16;
static_assert(check_ring_frames > rollback_limit + 1);

struct RollbackCheck {
  Rollback r;
  uint32_t depth;
  uint32_t frame;                      // frames fed
  uint32_t checked;                    // frames whose start state was compared
  World straight[check_ring_frames];  // the straight game at the start of a frame
  FrameInput late[history_frames];     // invader inputs not yet delivered
};

// depth: 1 to rollback_limit.
void rollback_check_start(RollbackCheck& c, uint32_t depth);

// Feeds the straight game's state at the start of the next frame, before that
// frame's key events, and the events. False with a message in `error` when a
// confirmed frame differs, or when a side has more than max_frame_events
// events in one frame.
bool rollback_check_frame(RollbackCheck& c, const World& straight_start, const KeyEvent* events,
                          std::size_t event_count, char* error, std::size_t error_size);

// Delivers the late inputs and compares the end state with the straight game's.
bool rollback_check_finish(RollbackCheck& c, const World& straight_end, char* error,
                           std::size_t error_size);
