/*
 * Mixes each frame's sound effects and, when given a file, appends the result to it as WAV data.
 * Opening loads the effects into chunks, points the bank at their bytes, resets the mix and writes
 * a first header; each frame starts its events in the mix and renders from the bank; closing
 * rewrites a regular file's header and frees the effects. All state is file-wide, so there is one
 * track at a time, and frames must come between a successful open and its close.
 */
#include "runner/replay_sound.h"

#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/user_files.h"
#include "common/wav_file.h"
#include "sdl/wav_load.h"

namespace {

struct Chunk {
  uint8_t* bytes = nullptr;  // 16-bit little-endian samples, as SDL loaded them
  uint32_t length = 0;       // in bytes
};

std::FILE* track = nullptr;
bool seekable = false;  // a pipe gets a stream's header, never rewritten
// Sample bytes written so far, counted in whole frames: ten frames give 10 x 2646 = 26460.
uint32_t data_bytes = 0;
Chunk chunks[sound_event_count];
SoundBank bank;
SoundMix mix;
int16_t frame_buffer[sound_frame_samples];

// The bank holds pointers into the chunks' bytes, so both are emptied together; a bank left behind
// would point at freed memory.
void free_chunks() {
  for (Chunk& c : chunks) {
    SDL_FreeWAV(c.bytes);
    c = Chunk{};
  }
  bank = SoundBank{};
}

// Reads the file with its bounds first: SDL would read a FIFO or a device
// without end.
bool load_chunk(Chunk& chunk, const char* path, char* error, std::size_t error_size) {
  SDL_AudioSpec format;
  char why[256];
  if (!load_wav_bounded(path, format, chunk.bytes, chunk.length, why, sizeof why)) {
    std::snprintf(error, error_size, "cannot read the sound '%s': %s", path, why);
    return false;
  }
  // The mixer gets these bytes as they are, with no conversion, so another format is refused. The
  // loaded bytes stay in the chunk for the caller's free_chunks.
  if (format.freq != sound_rate || format.format != AUDIO_S16LSB || format.channels != 1) {
    std::snprintf(error, error_size, "the sound '%s' is not 16-bit mono at %d Hz", path, sound_rate);
    return false;
  }
  return true;
}

bool write_header() {
  uint8_t header[wav_header_size];
  wav_header(header, sound_rate, seekable ? data_bytes : wav_stream_size);
  return std::fwrite(header, sizeof header, 1, track) == 1;
}

}  // namespace

bool sound_track_open(std::FILE* file, const char* asset_directory, char* error, std::size_t error_size) {
  if (sound_channel_count() > sound_mix_channels) {
    std::snprintf(error, error_size, "the effects need %d channels, the mix has %d",
                  sound_channel_count(), sound_mix_channels);
    return false;
  }
  for (int e = 0; e < sound_event_count; ++e) {
    if (sound_effects[e].file == nullptr) continue;
    char path[4096];
    sound_effect_path(asset_directory, e, path, sizeof path);
    if (!load_chunk(chunks[e], path, error, error_size)) {
      free_chunks();
      return false;
    }
    bank.samples[e] = reinterpret_cast<const int16_t*>(chunks[e].bytes);
    bank.length[e] = chunks[e].length / 2;
  }
  track = file;
  struct stat info {};
  seekable = file != nullptr && fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
  data_bytes = 0;
  sound_mix_reset(mix);
  if (track == nullptr || write_header()) return true;
  std::snprintf(error, error_size, "cannot write the sound track");
  free_chunks();
  track = nullptr;
  return false;
}

const int16_t* sound_track_frame(const SoundEvents& events) {
  sound_mix_start(mix, events);
  sound_mix_render(mix, bank, frame_buffer, sound_frame_samples);
  if (track == nullptr) return frame_buffer;
  uint8_t bytes[2 * sound_frame_samples];
  for (int i = 0; i < sound_frame_samples; ++i) {
    // Split by hand into low and high byte, so the file is little-endian whatever the host: -2 is
    // 0xFFFE and goes out as FE, FF.
    const auto sample = static_cast<uint16_t>(frame_buffer[i]);
    bytes[2 * i] = static_cast<uint8_t>(sample & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(sample >> 8);
  }
  if (std::fwrite(bytes, sizeof bytes, 1, track) == 1) data_bytes += sizeof bytes;
  return frame_buffer;
}

bool sound_track_close() {
  if (track == nullptr) {
    free_chunks();
    return true;
  }
  const bool ok = !seekable || (std::fseek(track, 0, SEEK_SET) == 0 && write_header());
  free_chunks();
  track = nullptr;
  return ok;
}
