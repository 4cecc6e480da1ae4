// Sending finished games to a hall of fame, when the player turns it on in
// the settings file ([online] submit_runs = true, player_name = ..., and
// hall_server = http://HOST:PORT). Each game's end queues the session's
// recording so far, signed with the player's key, in a file on disk; a
// thread of its own sends it, so no frame waits; what could not be sent is
// sent at the next start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/run_submission.h"
#include "game/world.h"

struct SubmitSettings {
  bool submit_runs;
  char player_name[player_name_bytes + 1];
  char hall_server[256];
};

// Reads the [online] section; a bad value is reported on `messages` and
// leaves submitting off.
void read_submit_settings(const char* path, SubmitSettings& settings, std::FILE* messages);

// With submitting on: loads or makes the key pair, keeps the session's
// recording in memory, and starts sending what the queue holds. Call before
// the recording's first line.
void submit_begin(std::FILE* messages);

// After each frame's step: a game of normal or invader mode that has just
// ended queues the recording of the session up to this frame.
void submit_after_step(int32_t state_before, const World& world, uint64_t frames_stepped);

// On the stage-over screen, the latest answer: the rank, the reason of a
// refusal, or that the run waits in the queue.
void submit_draw_status(const World& world);

// grelmont --submit FILE [--frames N]: sends a saved recording now and says
// what became of it; the exit code is 0 for a run the server took, 1 for one
// it refused or could not be sent, 2 for bad options. N is the frames the
// session ran, by default up to the recording's last event (its quit).
int submit_main(int argc, char** argv);

// The latest status line, for tests; empty when there is none.
void submit_status(char* text, std::size_t size);
