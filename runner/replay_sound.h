// The runner's sound track: every frame's sound events mixed with the game's
// effects into a 16-bit mono WAV file at 44.1 kHz, frame F's sounds starting
// at sample F x 1323. Each effect plays on its channels as in the desktop
// program, the channels mixed in order with SDL's mixing routine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/sound_events.h"

// Loads every effect from the sounds folder of `asset_directory` (the working
// directory when nullptr) and writes the WAV header into `file` (none for a
// track that is only mixed, for a video). On failure writes the reason into `error`.
bool sound_track_open(std::FILE* file, const char* asset_directory, char* error, std::size_t error_size);

// Starts the frame's events and appends the frame's 1323 samples; returns
// them (valid until the next frame).
const int16_t* sound_track_frame(const SoundEvents& events);

// Writes the sizes into the header and frees the effects; false when the
// file could not be written.
bool sound_track_close();
