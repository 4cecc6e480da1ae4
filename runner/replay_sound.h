// The runner's sound track: every frame's sound events mixed with the game's
// effects into a 16-bit mono WAV file at 44.1 kHz, frame F's sounds starting
// at sample F x 1323, in the game's one mix (common/sound_mix.h) at full
// volume in every group.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/sound_events.h"
#include "common/sound_mix.h"

// Loads every effect from the sounds folder of `asset_directory` (the working
// directory when nullptr; regular files of a bounded size only) and writes
// the WAV header into `file` (none for a track that is only mixed, for a
// video): into anything but a regular file (a pipe) the header of a stream,
// whose sizes are never filled in. On failure writes the reason into `error`.
bool sound_track_open(std::FILE* file, const char* asset_directory, char* error, std::size_t error_size);

// Starts the frame's events and appends the frame's 1323 samples; returns
// them (valid until the next frame).
const int16_t* sound_track_frame(const SoundEvents& events);

// Writes the sizes into a regular file's header and frees the effects; false when the
// file could not be written.
bool sound_track_close();
