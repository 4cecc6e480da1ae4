// Playing an input script's frames on a World: its events delivered as the
// frames reach them, read line by line in fixed memory. The runner plays
// through it with its outputs; a program that only needs the World a script
// ends in (checking a run by replaying it) calls play_script_frames.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/session_script.h"
#include "game/world.h"

// The script as the frames reach it: the next event not yet delivered.
struct ScriptCursor {
  ScriptReader* reader;
  ScriptEvent next;
  ScriptRead state;
};

// Points the cursor at the reader's first event; false with the bad line in `error`.
bool start_script_cursor(ScriptCursor& cursor, ScriptReader& reader, char* error, std::size_t error_size);

// Moves to the next event; false with the bad line in `error`.
bool advance_script_cursor(ScriptCursor& cursor, char* error, std::size_t error_size);

// Whether the event ends a replay: Escape or Pause pressed.
inline bool is_quit_event(const ScriptEvent& e) { return e.down && (e.key == key_escape || e.key == key_pause); }

// Delivers a key event to the World as the window procedure would.
void deliver_script_event(World& w, const ScriptEvent& e);

enum class FrameDelivery { delivered, quit, error };

// Delivers the events of `frame` up to a quit key (`quit`: the replay ends
// before the frame's step).
FrameDelivery deliver_frame_events(ScriptCursor& cursor, World& w, uint32_t frame, char* error,
                                 std::size_t error_size);

// From a fresh World with the script's high score, plays up to `frames`
// frames without pictures, as the runner does; `played` is the number
// stepped (fewer when a quit key ends the script). False on a bad line, with
// `error` set; the World then holds the frames before it.
bool play_script_frames(World& w, ScriptReader& reader, uint32_t frames, uint32_t& played, char* error,
                        std::size_t error_size);
