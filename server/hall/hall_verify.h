// A submitted recording replayed by the game core on no display: the games
// it finishes, each with its mode, score and the stage it reached. Nothing
// the client says about the result is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/session_script.h"

struct HallEntry {
  int32_t mode;   // mode_normal or mode_invader
  int32_t score;  // the score the game ended with, as the high score takes it
  int32_t stage;  // 1 for the first stage of the game
  uint32_t end_frame;
  std::size_t events_played;  // the recording's events up to the game's end
};

struct HallReplay {
  uint32_t frames;        // frames played
  int32_t start_high_score;
  std::vector<HallEntry> entries;
  std::vector<ScriptEvent> events;  // the events played
};

// Refusals the server answers with 4xx.
enum class HallRefusal { none, format, too_large, too_long, too_many_events, no_finished_game };

// Parses the recording (the input-script format) and checks its limits; the
// events land in `events`. `frames` is the number of frames the session ran
// (0: up to the last event); a quit key ends it earlier. False with the
// reason in `error`.
HallRefusal hall_check_recording(const char* text, std::size_t size, uint32_t frames,
                                 std::vector<ScriptEvent>& events, ScriptStart& start, uint32_t& frames_to_play,
                                 char* error, std::size_t error_size);

// Replays checked events for `frames` frames and gathers the finished games
// of normal and invader mode (versus matches end no game of the table).
void hall_replay(const std::vector<ScriptEvent>& events, const ScriptStart& start, uint32_t frames, HallReplay& out);

// Both, and no_finished_game when the replay ends no game.
HallRefusal hall_verify(const char* text, std::size_t size, uint32_t frames, HallReplay& out, char* error,
                        std::size_t error_size);

const char* hall_mode_name(int32_t mode);  // "normal", "invader", or nullptr
