/*
 * Reads a sound file through the bounded loader, then has SDL decode it from memory.
 */
#include "sdl/wav_load.h"

#include <cstdio>
#include <cstdlib>

#include "common/user_files.h"

bool load_wav_bounded(const char* path, SDL_AudioSpec& format, Uint8*& bytes, Uint32& length, char* why,
                      std::size_t why_size) {
  void* file = nullptr;
  std::size_t size = 0;
  if (load_user_file(path, max_sound_file_bytes, file, size, why, why_size) != UserFile::opened) return false;
  const bool loaded =
      SDL_LoadWAV_RW(SDL_RWFromConstMem(file, static_cast<int>(size)), 1, &format, &bytes, &length) != nullptr;
  // SDL has decoded into a buffer of its own, so the file's bytes go whether decoding worked or
  // not.
  std::free(file);
  if (!loaded) std::snprintf(why, why_size, "%s", SDL_GetError());
  return loaded;
}
