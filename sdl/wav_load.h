// An effect's WAV file for the programs that play it through SDL: read whole
// with its bounds first (SDL's own reading would take a FIFO or a device
// without end), then decoded by SDL's WAV reader.
#pragma once

#include <SDL.h>

#include <cstddef>

// The samples in `bytes` (free them with SDL_FreeWAV) and their format; on
// failure false, with why in `why`.
bool load_wav_bounded(const char* path, SDL_AudioSpec& format, Uint8*& bytes, Uint32& length, char* why,
                      std::size_t why_size);
