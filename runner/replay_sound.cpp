#include "runner/replay_sound.h"

#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/user_files.h"
#include "common/wav_file.h"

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
bool seekable = false;  // a pipe gets a stream's header, never rewritten
uint32_t data_bytes = 0;
Chunk chunks[sound_event_count];
Channel channels[max_channels];
SoundVoices voices;
uint8_t frame_buffer[frame_bytes];

void free_chunks() {
  for (Chunk& c : chunks) {
    SDL_FreeWAV(c.bytes);
    c = Chunk{};
  }
}

// Reads the file with its bounds first: SDL would read a FIFO or a device
// without end.
bool load_chunk(Chunk& chunk, const char* path, char* error, std::size_t error_size) {
  void* bytes = nullptr;
  std::size_t size = 0;
  char why[256];
  if (load_user_file(path, max_sound_file_bytes, bytes, size, why, sizeof why) != UserFile::opened) {
    std::snprintf(error, error_size, "cannot read the sound '%s': %s", path, why);
    return false;
  }
  SDL_AudioSpec format;
  const bool loaded = SDL_LoadWAV_RW(SDL_RWFromConstMem(bytes, static_cast<int>(size)), 1, &format, &chunk.bytes,
                                     &chunk.length) != nullptr;
  std::free(bytes);
  if (!loaded) {
    std::snprintf(error, error_size, "cannot read the sound '%s': %s", path, SDL_GetError());
    return false;
  }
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
    // An empty effect that loops would never fill the frame.
    if (channel.loop && channel.chunk->length > 0) channel.position = 0;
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
  struct stat info {};
  seekable = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
  data_bytes = 0;
  voices = SoundVoices{};
  for (Channel& c : channels) c = Channel{};
  if (write_header()) return true;
  std::snprintf(error, error_size, "cannot write the sound track");
  free_chunks();
  track = nullptr;
  return false;
}

void sound_track_frame(const SoundEvents& events) {
  for (int i = 0; i < events.count; ++i) start(events.codes[i]);
  std::memset(frame_buffer, 0, sizeof frame_buffer);
  for (int c = 0; c < sound_channel_count(); ++c) mix_channel(channels[c]);
  if (std::fwrite(frame_buffer, sizeof frame_buffer, 1, track) == 1) data_bytes += frame_bytes;
}

bool sound_track_close() {
  if (track == nullptr) return true;
  const bool ok = !seekable || (std::fseek(track, 0, SEEK_SET) == 0 && write_header());
  free_chunks();
  track = nullptr;
  return ok;
}
