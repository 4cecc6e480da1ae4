// The rollback self-check: a game played straight beside the same game
// simulated again from the straight game's saved states. A frame simulated
// again must start with the straight game's World, byte for byte (compared
// whole, which costs less than a checksum); a difference is a determinism
// fault in the game core or in what the platform hands it: a piece of state
// kept outside the World (which a restored state does not bring back), or a
// step that reads something outside it.
//
// Two schedules, for a depth N:
// - in turns (the default): every frame is simulated again once, from a saved
//   state: the frames since the last turn are, from the state at their
//   start, N, N - 1, ..., 1 frames in turn, so that every depth from 1 to N is
//   simulated. Each side's keys are applied as online play applies them (the
//   hero's, then the invaders'), not in the script's order. Two steps of the
//   core a frame, the straight game's included.
// - every frame: the game is played through the rollback of online play with
//   the invader side's input arriving N frames late and a rollback of N
//   frames forced in every frame; a confirmed frame must start with the
//   straight game's World. This also checks the rollback's own records (the
//   prediction, the inputs kept, the confirmation), at N + 2 steps a frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/rollback.h"

// The straight game's Worlds kept until they are compared, at most
// rollback_limit + 1 frames later.
constexpr uint32_t check_ring_frames = 16;
static_assert(check_ring_frames > rollback_limit + 1);

enum class CheckSchedule : uint8_t { in_turns, every_frame };

struct RollbackCheck {
  uint32_t depth;
  CheckSchedule schedule;
  FrameStep step;                      // step_frame from rollback_check_start
  uint32_t frame;                      // frames fed
  uint32_t checked;                    // frames whose start state was compared
  uint32_t turn_depth;                 // in turns: the frames the next turn simulates again
  World straight[check_ring_frames];   // the straight game at the start of a frame
  World again;                         // in turns: the frames of a turn simulated again
  FrameInput inputs[2][check_ring_frames];  // in turns: each side's input of a frame
  Rollback r;                          // every frame
  FrameInput late[history_frames];     // every frame: invader inputs not yet delivered
};

// depth: 1 to rollback_limit.
void rollback_check_start(RollbackCheck& c, uint32_t depth, CheckSchedule schedule = CheckSchedule::in_turns);

// Feeds the straight game's state at the start of the next frame, before that
// frame's key events, and the events. False with a message in `error` when a
// frame simulated again differs, or when a side has more than
// max_frame_events events in one frame.
bool rollback_check_frame(RollbackCheck& c, const World& straight_start, const KeyEvent* events,
                          std::size_t event_count, char* error, std::size_t error_size);

// Simulates the last frames again and compares the end state with the straight game's.
bool rollback_check_finish(RollbackCheck& c, const World& straight_end, char* error,
                           std::size_t error_size);
