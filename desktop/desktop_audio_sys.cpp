#include "desktop/desktop_audio_sys.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/user_files.h"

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
  decltype(&Mix_LoadWAV_RW) load_wav;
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
      find(library, m.load_wav, "Mix_LoadWAV_RW") && find(library, m.free_chunk, "Mix_FreeChunk") &&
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

// The sound starts on a thread of its own: the mixer library, the device and
// the effects' files take their time away from the frames. The frame loop
// touches the mixer only once the thread has said `open`.
enum AudioState : int { audio_closed, audio_opening, audio_open_now, audio_failed };
std::atomic<int> state{audio_closed};
SDL_Thread* opener = nullptr;
char opener_folder[4096];
bool opened = false;   // the frame loop's view: the mixer is its own
bool muted = false;
bool held = false;
int loudness = MIX_MAX_VOLUME;  // the channels' volume when not muted
Mix_Chunk* chunks[sound_event_count];
SoundVoices voices;

void free_chunks() {
  for (Mix_Chunk*& chunk : chunks) {
    if (chunk != nullptr) mixer.free_chunk(chunk);
    chunk = nullptr;
  }
}

// A regular file of a bounded size, read whole, then decoded: the mixer's own
// reading would take a FIFO or a device without end.
Mix_Chunk* load_chunk(const char* path, char* error, std::size_t error_size) {
  void* bytes = nullptr;
  std::size_t size = 0;
  char why[256];
  if (load_user_file(path, max_sound_file_bytes, bytes, size, why, sizeof why) != UserFile::opened) {
    std::snprintf(error, error_size, "cannot read %s: %s", path, why);
    return nullptr;
  }
  Mix_Chunk* chunk = mixer.load_wav(SDL_RWFromConstMem(bytes, static_cast<int>(size)), 1);
  if (chunk == nullptr) std::snprintf(error, error_size, "cannot read %s: %s", path, Mix_GetError());
  std::free(bytes);
  return chunk;
}

bool load_chunks(const char* asset_directory, char* error, std::size_t error_size) {
  for (int e = 0; e < sound_event_count; ++e) {
    if (sound_effects[e].file == nullptr) continue;
    char path[4096];
    sound_effect_path(asset_directory, e, path, sizeof path);
    chunks[e] = load_chunk(path, error, error_size);
    if (chunks[e] == nullptr) return false;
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

bool start(const char* asset_directory, char* error, std::size_t error_size, bool& device_open) {
  if (!load_mixer(error, error_size) || !open_device(error, error_size)) return false;
  device_open = true;
  mixer.allocate_channels(sound_channel_count());
  return load_chunks(asset_directory, error, error_size);
}

void close_device() {
  mixer.halt_channel(-1);
  free_chunks();
  mixer.close_audio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int open_on_thread(void*) {
  char error[4500];
  bool device_open = false;
  if (start(opener_folder[0] != '\0' ? opener_folder : nullptr, error, sizeof error, device_open)) {
    state.store(audio_open_now, std::memory_order_release);
    return 0;
  }
  std::fprintf(stderr, "grelmont: no sound (%s); playing silently\n", error);
  if (device_open) close_device();
  state.store(audio_failed, std::memory_order_release);
  return 0;
}

// True once the sound plays; the first time, the volume and the pause set
// meanwhile are given to the mixer.
bool live() {
  if (opened) return true;
  if (state.load(std::memory_order_acquire) != audio_open_now) return false;
  opened = true;
  mixer.volume(-1, muted ? 0 : loudness);
  if (held) mixer.pause(-1);
  return true;
}

}  // namespace

void audio_open(const char* asset_directory, bool start_muted, int32_t volume_percent) {
  if (state.load() != audio_closed) return;
  muted = start_muted;
  held = false;
  loudness = MIX_MAX_VOLUME * (volume_percent < 0 ? 0 : volume_percent > 100 ? 100 : volume_percent) / 100;
  voices = SoundVoices{};
  std::snprintf(opener_folder, sizeof opener_folder, "%s", asset_directory != nullptr ? asset_directory : "");
  state.store(audio_opening);
  opener = SDL_CreateThread(open_on_thread, "grelmont-sound", nullptr);
  if (opener == nullptr) open_on_thread(nullptr);
}

bool audio_wait(uint32_t timeout_ms) {
  for (uint32_t waited = 0; state.load() == audio_opening && waited < timeout_ms; waited += 5) SDL_Delay(5);
  return live();
}

void audio_play(const SoundEvents& events) {
  if (!live()) return;
  for (int i = 0; i < events.count; ++i) {
    const SoundEvent event = events.codes[i];
    const SoundEffect& effect = sound_effects[event];
    const int channel = sound_take_channel(voices, event);
    if (effect.play == SoundPlay::stop_loop) {
      mixer.halt_channel(channel);
    } else if (chunks[event]->alen > 0) {  // an empty effect is silence, looped or not
      mixer.play_channel(channel, chunks[event], effect.play == SoundPlay::loop ? -1 : 0);
    }
  }
}

void audio_toggle_mute() {
  muted = !muted;
  if (opened) mixer.volume(-1, muted ? 0 : loudness);
}

void audio_hold(bool hold) {
  held = hold;
  if (!opened) return;
  if (held) mixer.pause(-1);
  else mixer.resume(-1);
}

void audio_close() {
  if (opener != nullptr) SDL_WaitThread(opener, nullptr);
  opener = nullptr;
  if (state.load() == audio_open_now) close_device();
  state.store(audio_closed);
  opened = false;
}
