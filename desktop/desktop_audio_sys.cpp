#include "desktop/desktop_audio_sys.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr int audio_buffer_frames = 512;

// SDL2_mixer is loaded when the sound starts, a few frames in, rather than
// with the program: with its decoders it brings about twenty-five libraries,
// 8 ms of the start before the first frame.
struct Mixer {
  void* library;
  decltype(&Mix_OpenAudioDevice) open_audio_device;
  decltype(&Mix_CloseAudio) close_audio;
  decltype(&Mix_AllocateChannels) allocate_channels;
  decltype(&Mix_LoadWAV) load_wav;
  decltype(&Mix_FreeChunk) free_chunk;
  decltype(&Mix_PlayChannel) play_channel;
  decltype(&Mix_HaltChannel) halt_channel;
  decltype(&Mix_Volume) volume;
  decltype(&Mix_Pause) pause;
  decltype(&Mix_Resume) resume;
};
Mixer mixer{};

template <class Function>
bool find(void* library, Function& function, const char* name) {
  function = reinterpret_cast<Function>(SDL_LoadFunction(library, name));
  return function != nullptr;
}

bool load_mixer(char* error, std::size_t error_size) {
  if (mixer.library != nullptr) return true;
  void* library = SDL_LoadObject(GRELMONT_MIXER_LIBRARY);
  Mixer m{};
  m.library = library;
  const bool found =
      library != nullptr && find(library, m.open_audio_device, "Mix_OpenAudioDevice") &&
      find(library, m.close_audio, "Mix_CloseAudio") && find(library, m.allocate_channels, "Mix_AllocateChannels") &&
      find(library, m.load_wav, "Mix_LoadWAV") && find(library, m.free_chunk, "Mix_FreeChunk") &&
      find(library, m.play_channel, "Mix_PlayChannel") && find(library, m.halt_channel, "Mix_HaltChannel") &&
      find(library, m.volume, "Mix_Volume") && find(library, m.pause, "Mix_Pause") &&
      find(library, m.resume, "Mix_Resume");
  if (!found) {
    std::snprintf(error, error_size, "%s", SDL_GetError());
    if (library != nullptr) SDL_UnloadObject(library);
    return false;
  }
  mixer = m;
  return true;
}

bool opened = false;
bool muted = false;
int loudness = MIX_MAX_VOLUME;  // the channels' volume when not muted
Mix_Chunk* chunks[sound_event_count];
SoundVoices voices;

void free_chunks() {
  for (Mix_Chunk*& chunk : chunks) {
    if (chunk != nullptr) mixer.free_chunk(chunk);
    chunk = nullptr;
  }
}

bool load_chunks(const char* asset_directory, char* error, std::size_t error_size) {
  for (int e = 0; e < sound_event_count; ++e) {
    if (sound_effects[e].file == nullptr) continue;
    char path[4096];
    sound_effect_path(asset_directory, e, path, sizeof path);
    chunks[e] = mixer.load_wav(path);
    if (chunks[e] == nullptr) {
      std::snprintf(error, error_size, "cannot read %s: %s", path, Mix_GetError());
      return false;
    }
  }
  return true;
}

// The sound libraries under SDL write their own complaints to stderr while a
// device is looked for (ALSA without a card, the disk driver's warning); the
// program says once what happened instead, so stderr is shut meanwhile.
// Returns the saved stderr for restore_stderr.
int quiet_stderr() {
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, STDERR_FILENO);
    close(null);
  }
  return saved;
}

void restore_stderr(int saved) {
  std::fflush(stderr);
  if (saved < 0) return;
  dup2(saved, STDERR_FILENO);
  close(saved);
}

bool open_device(char* error, std::size_t error_size) {
  const int saved = quiet_stderr();
  bool ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (!ok) {
    std::snprintf(error, error_size, "%s", SDL_GetError());
  } else if (mixer.open_audio_device(sound_rate, AUDIO_S16SYS, 1, audio_buffer_frames, nullptr, 0) != 0) {
    // No change of format allowed: SDL converts to the device, and the mix is
    // the runner's, 16-bit mono at 44.1 kHz.
    std::snprintf(error, error_size, "%s", Mix_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    ok = false;
  }
  restore_stderr(saved);
  return ok;
}

bool start(const char* asset_directory, char* error, std::size_t error_size) {
  if (!load_mixer(error, error_size) || !open_device(error, error_size)) return false;
  opened = true;
  mixer.allocate_channels(sound_channel_count());
  return load_chunks(asset_directory, error, error_size);
}

}  // namespace

void audio_open(const char* asset_directory, bool start_muted, int32_t volume_percent) {
  char error[4500];
  muted = start_muted;
  loudness = MIX_MAX_VOLUME * (volume_percent < 0 ? 0 : volume_percent > 100 ? 100 : volume_percent) / 100;
  voices = SoundVoices{};
  if (!start(asset_directory, error, sizeof error)) {
    std::fprintf(stderr, "grelmont: no sound (%s); playing silently\n", error);
    audio_close();
    return;
  }
  mixer.volume(-1, muted ? 0 : loudness);
}

void audio_play(const SoundEvents& events) {
  if (!opened) return;
  for (int i = 0; i < events.count; ++i) {
    const SoundEvent event = events.codes[i];
    const SoundEffect& effect = sound_effects[event];
    const int channel = sound_take_channel(voices, event);
    if (effect.play == SoundPlay::stop_loop) {
      mixer.halt_channel(channel);
    } else {
      mixer.play_channel(channel, chunks[event], effect.play == SoundPlay::loop ? -1 : 0);
    }
  }
}

void audio_toggle_mute() {
  muted = !muted;
  if (opened) mixer.volume(-1, muted ? 0 : loudness);
}

void audio_set_volume(int32_t volume_percent, bool muted_now) {
  const int before = loudness;
  muted = muted_now;
  loudness = MIX_MAX_VOLUME * (volume_percent < 0 ? 0 : volume_percent > 100 ? 100 : volume_percent) / 100;
  if (!opened) return;
  mixer.volume(-1, muted ? 0 : loudness);
  if (loudness != before && !muted) {
    const int channel = sound_take_channel(voices, sound_cursor_moved);
    mixer.play_channel(channel, chunks[sound_cursor_moved], 0);
  }
}

void audio_hold(bool held) {
  if (!opened) return;
  if (held) mixer.pause(-1);
  else mixer.resume(-1);
}

void audio_close() {
  if (opened) {
    mixer.halt_channel(-1);
    free_chunks();
    mixer.close_audio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  opened = false;
}
