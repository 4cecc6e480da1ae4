// The session recorder: writes the key events that reach the game as an input
// script that grelmont-replay plays back to the same game. Each event's line
// goes to the file with one write as it happens, so a session cut short by a
// kill keeps every event up to it, in whole lines.
#pragma once

#include <cstddef>
#include <cstdint>

// Creates the script file; false with a message naming it in `error`.
bool record_open(const char* path, char* error, std::size_t error_size);

// One key event delivered before step `frame` (0-based index of frame_step).
// Does nothing while no script is open.
void record_key(uint64_t frame, bool down, uint8_t key);

// The score the session starts with as its high score; write it before any key.
void record_high_score(int32_t high_score);

// Keeps a copy of the script in memory as well (also with no file open), in
// `room`, which the caller sets aside before the first line.
void record_keep_copy(char* room, std::size_t size);

// The copy so far; false when none is kept or it outgrew its room.
bool record_copy(const char*& text, std::size_t& size);

// Closes the script; false when any write failed (reported on stderr as it
// happened). Harmless when none is open.
bool record_close();
