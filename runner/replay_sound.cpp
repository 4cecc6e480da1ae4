#include "runner/replay_sound.h"

#include <SDL.h>

#include <cstdint>

namespace {

struct Chunk {
  uint8_t* bytes = nullptr;  // 16-bit little-endian samples, as SDL loaded them
  uint32_t length = 0;       // in bytes
};

std::FILE* track = nullptr;
uint32_t data_bytes = 0;
Chunk chunks[sound_event_count];
SoundBank bank;
SoundMix mix;
int16_t frame_buffer[sound_frame_samples];

void free_chunks() {
  for (Chunk& c : chunks) {
    SDL_FreeWAV(c.bytes);
    c = Chunk{};
  }
  bank = SoundBank{};
}

bool load_chunk(Chunk& chunk, const char* path, char* error, std::size_t error_size) {
  SDL_AudioSpec format;
  if (SDL_LoadWAV(path, &format, &chunk.bytes, &chunk.length) == nullptr) {
    std::snprintf(error, error_size, "cannot read the sound '%s': %s", path, SDL_GetError());
    return false;
  }
  if (format.freq != sound_rate || format.format != AUDIO_S16LSB || format.channels != 1) {
    std::snprintf(error, error_size, "the sound '%s' is not 16-bit mono at %d Hz", path, sound_rate);
    return false;
  }
  return true;
}

void put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

bool write_header() {
  uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                        16, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 16, 0,
                        'd', 'a', 't', 'a', 0, 0, 0, 0};
  put32(header + 4, 36 + data_bytes);
  put32(header + 24, sound_rate);
  put32(header + 28, sound_rate * 2);
  put32(header + 40, data_bytes);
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
  data_bytes = 0;
  sound_mix_reset(mix);
  if (write_header()) return true;
  std::snprintf(error, error_size, "cannot write the sound track");
  free_chunks();
  track = nullptr;
  return false;
}

void sound_track_frame(const SoundEvents& events) {
  sound_mix_start(mix, events);
  sound_mix_render(mix, bank, frame_buffer, sound_frame_samples);
  uint8_t bytes[2 * sound_frame_samples];
  for (int i = 0; i < sound_frame_samples; ++i) {
    const auto sample = static_cast<uint16_t>(frame_buffer[i]);
    bytes[2 * i] = static_cast<uint8_t>(sample & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(sample >> 8);
  }
  if (std::fwrite(bytes, sizeof bytes, 1, track) == 1) data_bytes += sizeof bytes;
}

bool sound_track_close() {
  if (track == nullptr) return true;
  const bool ok = std::fseek(track, 0, SEEK_SET) == 0 && write_header();
  free_chunks();
  track = nullptr;
  return ok;
}
