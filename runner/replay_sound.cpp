#include "runner/replay_sound.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

struct Chunk {
  uint8_t* bytes = nullptr;  // 16-bit little-endian samples, as SDL loaded them
  uint32_t length = 0;       // in bytes
};

struct Channel {
  const Chunk* chunk = nullptr;  // nullptr: silent
  uint32_t position = 0;         // in bytes
  bool loop = false;
};

constexpr uint32_t frame_bytes = sound_frame_samples * 2;
constexpr int max_channels = 64;

std::FILE* track = nullptr;
uint32_t data_bytes = 0;
Chunk chunks[sound_event_count];
Channel channels[max_channels];
SoundVoices voices;
alignas(int16_t) uint8_t frame_buffer[frame_bytes];

void free_chunks() {
  for (Chunk& c : chunks) {
    SDL_FreeWAV(c.bytes);
    c = Chunk{};
  }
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

void start(const SoundEvent event) {
  const SoundEffect& effect = sound_effects[event];
  Channel& channel = channels[sound_take_channel(voices, event)];
  if (effect.play == SoundPlay::stop_loop) {
    channel = Channel{};
    return;
  }
  channel = Channel{&chunks[event], 0, effect.play == SoundPlay::loop};
}

void mix_channel(Channel& channel) {
  uint32_t offset = 0;
  while (channel.chunk != nullptr && offset < frame_bytes) {
    const uint32_t n = std::min(frame_bytes - offset, channel.chunk->length - channel.position);
    SDL_MixAudioFormat(frame_buffer + offset, channel.chunk->bytes + channel.position, AUDIO_S16LSB, n,
                       SDL_MIX_MAXVOLUME);
    offset += n;
    channel.position += n;
    if (channel.position < channel.chunk->length) continue;
    if (channel.loop) channel.position = 0;
    else channel = Channel{};
  }
}

}  // namespace

bool sound_track_open(std::FILE* file, const char* asset_directory, char* error, std::size_t error_size) {
  if (sound_channel_count() > max_channels) {
    std::snprintf(error, error_size, "the effects need %d channels, the sound track has %d",
                  sound_channel_count(), max_channels);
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
  }
  track = file;
  data_bytes = 0;
  voices = SoundVoices{};
  for (Channel& c : channels) c = Channel{};
  if (track == nullptr || write_header()) return true;
  std::snprintf(error, error_size, "cannot write the sound track");
  free_chunks();
  track = nullptr;
  return false;
}

const int16_t* sound_track_frame(const SoundEvents& events) {
  for (int i = 0; i < events.count; ++i) start(events.codes[i]);
  std::memset(frame_buffer, 0, sizeof frame_buffer);
  for (int c = 0; c < sound_channel_count(); ++c) mix_channel(channels[c]);
  if (track != nullptr && std::fwrite(frame_buffer, sizeof frame_buffer, 1, track) == 1) data_bytes += frame_bytes;
  return reinterpret_cast<const int16_t*>(frame_buffer);  // little-endian, as the machine's
}

bool sound_track_close() {
  if (track == nullptr) {
    free_chunks();
    return true;
  }
  const bool ok = std::fseek(track, 0, SEEK_SET) == 0 && write_header();
  free_chunks();
  track = nullptr;
  return ok;
}
