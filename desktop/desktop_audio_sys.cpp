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

#include "common/sound_mix.h"
#include "common/user_files.h"

namespace {

// SDL2_mixer is loaded when the sound starts, a few frames in, rather than
// with the program: with its decoders it brings about twenty-five libraries,
// 8 ms of the start before the first frame.
struct Mixer {
  void* library;
  decltype(&Mix_OpenAudioDevice) open_audio_device;
  decltype(&Mix_CloseAudio) close_audio;
  decltype(&Mix_LoadWAV_RW) load_wav;
  decltype(&Mix_FreeChunk) free_chunk;
  decltype(&Mix_SetPostMix) set_post_mix;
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
      find(library, m.close_audio, "Mix_CloseAudio") && find(library, m.load_wav, "Mix_LoadWAV_RW") &&
      find(library, m.free_chunk, "Mix_FreeChunk") && find(library, m.set_post_mix, "Mix_SetPostMix");
  if (!found) {
    std::snprintf(error, error_size, "%s", SDL_GetError());
    if (library != nullptr) SDL_UnloadObject(library);
    return false;
  }
  mixer = m;
  return true;
}

int32_t clamp_percent(int32_t percent) { return percent < 0 ? 0 : percent > 100 ? 100 : percent; }

// The effects' files are read on a thread of their own, away from the
// frames. The frame loop hands events to the mix only once the thread has
// said `open`.
enum AudioState : int { audio_closed, audio_opening, audio_open_now, audio_failed };
std::atomic<int> state{audio_closed};
SDL_Thread* opener = nullptr;
char opener_folder[4096];
bool opened = false;  // the frame loop's view: the mix plays
Mix_Chunk* chunks[sound_event_count];

// The game's one mix runs on the audio thread, in SDL2_mixer's post-mix hook
// (no channel of the mixer plays). The frame loop hands each frame's events
// over through a ring that only it writes and only the hook reads; mute and
// hold are flags the hook reads.
SoundBank bank;
SoundMix mix;
constexpr uint32_t ring_room = 64;  // frames; what does not fit is dropped
SoundEvents ring[ring_room];
std::atomic<uint32_t> ring_written{0};
std::atomic<uint32_t> ring_read{0};
std::atomic<bool> muted{false};
std::atomic<bool> held{false};
// The menu's volumes (the master's and each group's), taken by the hook;
// and a sound of the group changed that makes the change heard (the
// cursor's tick, a march beat, a moment of the hum), played in a mix of its
// own that the pause does not hold. tick_wanted is the group, or -1.
std::atomic<int32_t> volume_wanted{100};
int32_t volume_applied = 100;
std::atomic<int32_t> group_wanted[sound_group_count];
int32_t group_applied[sound_group_count];
std::atomic<int32_t> tick_wanted{-1};
SoundMix tick_mix;
constexpr uint32_t tick_room = 8192;  // samples; more than SDL's buffers
int16_t tick_out[tick_room];
constexpr int32_t hum_heard_samples = sound_rate / 3;
int32_t hum_left = 0;  // samples before the hum's preview stops

void start_tick_event(SoundEvent event) {
  SoundEvents events{};
  events.codes[0] = event;
  events.count = 1;
  sound_mix_start(tick_mix, events);
}

// Adds the tick's mix onto the stream, saturating.
void add_tick(int16_t* out, uint32_t count) {
  const int32_t group = tick_wanted.exchange(-1, std::memory_order_acq_rel);
  if (group == sound_group_march) start_tick_event(sound_march_0);
  else if (group == sound_group_hum) {
    start_tick_event(sound_ufo_flying);
    hum_left = hum_heard_samples;
  } else if (group >= 0) start_tick_event(sound_cursor_moved);
  if (hum_left > 0) {
    hum_left -= static_cast<int32_t>(count);
    if (hum_left <= 0) start_tick_event(sound_ufo_gone);
  }
  if (sound_mix_at_rest(tick_mix)) return;  // nothing to add
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = count - done < tick_room ? count - done : tick_room;
    sound_mix_render(tick_mix, bank, tick_out, n);
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t sum = out[done + i] + tick_out[i];
      out[done + i] = static_cast<int16_t>(sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum);
    }
    done += n;
  }
}

void SDLCALL mix_hook(void*, Uint8* stream, int length) {
  int16_t* out = reinterpret_cast<int16_t*>(stream);
  const uint32_t count = static_cast<uint32_t>(length) / 2;
  const int32_t volume = volume_wanted.load(std::memory_order_acquire);
  if (volume != volume_applied) {
    sound_mix_set_volume(mix, volume);
    sound_mix_set_volume(tick_mix, volume);
    volume_applied = volume;
  }
  for (int g = 0; g < sound_group_count; ++g) {
    const int32_t percent = group_wanted[g].load(std::memory_order_acquire);
    if (percent == group_applied[g]) continue;
    sound_mix_set_group_volume(mix, static_cast<SoundGroup>(g), percent);
    sound_mix_set_group_volume(tick_mix, static_cast<SoundGroup>(g), percent);
    group_applied[g] = percent;
  }
  if (held.load(std::memory_order_acquire)) {
    std::memset(stream, 0, static_cast<std::size_t>(length));
    if (!muted.load(std::memory_order_acquire)) add_tick(out, count);
    return;
  }
  const uint32_t written = ring_written.load(std::memory_order_acquire);
  for (uint32_t r = ring_read.load(std::memory_order_relaxed); r != written; ++r) sound_mix_start(mix, ring[r % ring_room]);
  ring_read.store(written, std::memory_order_release);
  // The device is 16-bit mono in the machine's order, as the mix.
  sound_mix_render(mix, bank, out, count);
  if (muted.load(std::memory_order_acquire)) std::memset(stream, 0, static_cast<std::size_t>(length));
  else add_tick(out, count);
}

void free_chunks() {
  for (Mix_Chunk*& chunk : chunks) {
    if (chunk != nullptr) mixer.free_chunk(chunk);
    chunk = nullptr;
  }
  bank = SoundBank{};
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
    bank.samples[e] = reinterpret_cast<const int16_t*>(chunks[e]->abuf);
    bank.length[e] = chunks[e]->alen / 2;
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

void close_device() {
  mixer.set_post_mix(nullptr, nullptr);
  free_chunks();
  mixer.close_audio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// The effects' files are read on a thread of their own, away from the
// frames; the device is opened before it on the program's own thread, since
// the sound libraries' complaints are kept off stderr meanwhile and a
// second thread's messages would be lost with them.
int load_on_thread(void*) {
  char error[4500];
  if (load_chunks(opener_folder[0] != '\0' ? opener_folder : nullptr, error, sizeof error)) {
    mixer.set_post_mix(mix_hook, nullptr);
    state.store(audio_open_now, std::memory_order_release);
    return 0;
  }
  std::fprintf(stderr, "grelmont: no sound (%s); playing silently\n", error);
  close_device();
  state.store(audio_failed, std::memory_order_release);
  return 0;
}

// True once the sound plays (the mute, the hold and the volume set meanwhile
// are flags the hook reads).
bool live() {
  if (opened) return true;
  if (state.load(std::memory_order_acquire) != audio_open_now) return false;
  opened = true;
  return true;
}

}  // namespace

void audio_open(const char* asset_directory, bool start_muted, int32_t volume_percent,
                const int32_t* group_percent) {
  if (state.load() != audio_closed) return;
  muted = start_muted;
  held = false;
  ring_written = 0;
  ring_read = 0;
  // Set before the hook is, which is the first the audio thread sees of it.
  sound_mix_reset(mix);
  sound_mix_set_volume(mix, volume_percent);
  sound_mix_reset(tick_mix);
  sound_mix_set_volume(tick_mix, volume_percent);
  volume_wanted = volume_percent;
  volume_applied = volume_percent;
  tick_wanted = -1;
  hum_left = 0;
  for (int g = 0; g < sound_group_count; ++g) {
    const int32_t percent = group_percent != nullptr ? clamp_percent(group_percent[g]) : 100;
    sound_mix_set_group_volume(mix, static_cast<SoundGroup>(g), percent);
    sound_mix_set_group_volume(tick_mix, static_cast<SoundGroup>(g), percent);
    group_wanted[g] = percent;
    group_applied[g] = percent;
  }
  std::snprintf(opener_folder, sizeof opener_folder, "%s", asset_directory != nullptr ? asset_directory : "");
  char error[4500];
  if (!load_mixer(error, sizeof error) || !open_device(error, sizeof error)) {
    std::fprintf(stderr, "grelmont: no sound (%s); playing silently\n", error);
    state.store(audio_failed);
    return;
  }
  state.store(audio_opening);
  opener = SDL_CreateThread(load_on_thread, "grelmont-sound", nullptr);
  if (opener == nullptr) load_on_thread(nullptr);
}

bool audio_wait(uint32_t timeout_ms) {
  for (uint32_t waited = 0; state.load() == audio_opening && waited < timeout_ms; waited += 5) SDL_Delay(5);
  return live();
}

void audio_play(const SoundEvents& events) {
  if (!live() || events.count == 0) return;
  const uint32_t written = ring_written.load(std::memory_order_relaxed);
  if (written - ring_read.load(std::memory_order_acquire) >= ring_room) return;
  ring[written % ring_room] = events;
  ring_written.store(written + 1, std::memory_order_release);
}

void audio_toggle_mute() { muted = !muted; }

bool audio_muted() { return muted; }

void audio_hold(bool hold) { held = hold; }

void audio_set_volume(int32_t volume_percent, bool muted_now) {
  const int32_t percent = clamp_percent(volume_percent);
  muted = muted_now;
  const int32_t before = volume_wanted.exchange(percent, std::memory_order_acq_rel);
  if (live() && percent != before && !muted_now) tick_wanted.store(sound_group_effects, std::memory_order_release);
}

void audio_set_group_volume(int32_t group, int32_t volume_percent) {
  if (group < 0 || group >= sound_group_count) return;
  const int32_t percent = clamp_percent(volume_percent);
  const int32_t before = group_wanted[group].exchange(percent, std::memory_order_acq_rel);
  if (live() && percent != before && !muted) tick_wanted.store(group, std::memory_order_release);
}

void audio_close() {
  if (opener != nullptr) SDL_WaitThread(opener, nullptr);
  opener = nullptr;
  if (state.load() == audio_open_now) close_device();
  state.store(audio_closed);
  opened = false;
}
