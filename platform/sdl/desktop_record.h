// The session recorder: writes the key events that reach the game as an input
// script that grelmont-replay plays back to the same game.
#pragma once

#include <cstdint>

// Creates the script file; false when it cannot be created.
bool record_open(const char* path);

// One key event delivered before step `frame` (0-based index of frame_step).
// Does nothing while no script is open.
void record_key(uint64_t frame, bool down, uint8_t key);

// Flushes and closes the script; harmless when none is open.
void record_close();
