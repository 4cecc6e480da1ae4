#include "desktop/desktop_audio_sys.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/sound_mix.h"
#include "common/user_files.h"
#include "sdl/wav_load.h"

namespace {

int32_t clamp_percent(int32_t percent) { return percent < 0 ? 0 : percent > 100 ? 100 : percent; }

// The effects' files are read on a thread of their own, away from the
// frames. The frame loop hands events to the mix only once the thread has
// said `open`.
enum AudioState : int { audio_closed, audio_opening, audio_open_now, audio_failed };
std::atomic<int> state{audio_closed};
SDL_Thread* opener = nullptr;
char opener_folder[4096];
bool opened = false;  // the frame loop's view: the mix plays
SDL_AudioDeviceID device = 0;

// An effect's samples as the device plays them (16-bit mono at 44.1 kHz in
// the machine's order): SDL's WAV reader's buffer, or where the file had
// another format, the buffer it was converted into.
struct Chunk {
  uint8_t* bytes;
  uint32_t length;  // in bytes
  bool converted;   // SDL_malloc'd by the conversion rather than SDL_LoadWAV
};
Chunk chunks[sound_event_count];

// The game's one mix runs on the audio thread, in the device's callback,
// straight into the device's buffer. The frame loop hands each frame's
// events over through a ring that only it writes and only the callback
// reads; mute and hold are flags the callback reads.
SoundBank bank;
SoundMix mix;
constexpr uint32_t ring_room = 64;  // frames; what does not fit is dropped
SoundEvents ring[ring_room];
std::atomic<uint32_t> ring_written{0};
std::atomic<uint32_t> ring_read{0};
std::atomic<bool> muted{false};
std::atomic<bool> held{false};
std::atomic<uint32_t> buffers_mixed{0};
// The menu's volumes (the master's and each group's), taken by the callback;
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

// The device's buffer, 16-bit mono in the machine's order, as the mix.
void mix_into(Uint8* stream, int length) {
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
  sound_mix_render(mix, bank, out, count);
  if (muted.load(std::memory_order_acquire)) std::memset(stream, 0, static_cast<std::size_t>(length));
  else add_tick(out, count);
}

void SDLCALL device_callback(void*, Uint8* stream, int length) {
  mix_into(stream, length);
  buffers_mixed.fetch_add(1, std::memory_order_release);
}

void free_chunks() {
  for (Chunk& chunk : chunks) {
    if (chunk.converted) SDL_free(chunk.bytes);
    else SDL_FreeWAV(chunk.bytes);
    chunk = Chunk{};
  }
  bank = SoundBank{};
}

// Converts a decoded effect of another format into the device's, in a buffer
// of the conversion's own. False with SDL's reason in `error`.
bool convert_chunk(Chunk& chunk, const SDL_AudioSpec& format, const char* path, char* error, std::size_t error_size) {
  SDL_AudioCVT cvt;
  const int built = SDL_BuildAudioCVT(&cvt, format.format, format.channels, format.freq, AUDIO_S16SYS, 1, sound_rate);
  if (built == 0) return true;  // the device's format already
  uint8_t* bytes = built > 0 ? static_cast<uint8_t*>(SDL_malloc(static_cast<std::size_t>(chunk.length) * static_cast<std::size_t>(cvt.len_mult)))
                             : nullptr;
  if (bytes == nullptr) {
    std::snprintf(error, error_size, "cannot convert %s to 16-bit mono at %d Hz: %s", path, sound_rate,
                  built < 0 ? SDL_GetError() : "out of memory");
    return false;
  }
  std::memcpy(bytes, chunk.bytes, chunk.length);
  cvt.buf = bytes;
  cvt.len = static_cast<int>(chunk.length);
  if (SDL_ConvertAudio(&cvt) != 0) {
    std::snprintf(error, error_size, "cannot convert %s to 16-bit mono at %d Hz: %s", path, sound_rate, SDL_GetError());
    SDL_free(bytes);
    return false;
  }
  SDL_FreeWAV(chunk.bytes);
  chunk.bytes = bytes;
  chunk.length = static_cast<uint32_t>(cvt.len_cvt);
  chunk.converted = true;
  return true;
}

// A regular file of a bounded size, decoded by SDL's WAV reader.
bool load_chunk(Chunk& chunk, const char* path, char* error, std::size_t error_size) {
  SDL_AudioSpec format;
  char why[256];
  if (!load_wav_bounded(path, format, chunk.bytes, chunk.length, why, sizeof why)) {
    std::snprintf(error, error_size, "cannot read %s: %s", path, why);
    return false;
  }
  return convert_chunk(chunk, format, path, error, error_size);
}

bool load_chunks(const char* asset_directory, char* error, std::size_t error_size) {
  for (int e = 0; e < sound_event_count; ++e) {
    if (sound_effects[e].file == nullptr) continue;
    char path[4096];
    sound_effect_path(asset_directory, e, path, sizeof path);
    if (!load_chunk(chunks[e], path, error, error_size)) return false;
    bank.samples[e] = reinterpret_cast<const int16_t*>(chunks[e].bytes);
    bank.length[e] = chunks[e].length / 2;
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

// Opens the device paused: its thread mixes only once the effects are in.
// No change of format is allowed, so the callback always gets the mix's own
// (16-bit mono at 44.1 kHz, 512 frames), and SDL converts only where the
// device itself differs.
bool open_device(char* error, std::size_t error_size) {
  const int saved = quiet_stderr();
  bool ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (!ok) {
    std::snprintf(error, error_size, "%s", SDL_GetError());
  } else {
    SDL_AudioSpec want{};
    want.freq = sound_rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = audio_buffer_frames;
    want.callback = device_callback;
    SDL_AudioSpec have{};
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
      std::snprintf(error, error_size, "%s", SDL_GetError());
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      ok = false;
    }
  }
  restore_stderr(saved);
  return ok;
}

void close_device() {
  // Closing waits for the device's thread to end, so nothing mixes after it.
  SDL_CloseAudioDevice(device);
  device = 0;
  free_chunks();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// The effects' files are read on a thread of their own, away from the
// frames; the device is opened before it on the program's own thread, since
// the sound libraries' complaints are kept off stderr meanwhile and a
// second thread's messages would be lost with them.
int load_on_thread(void*) {
  char error[4500];
  if (load_chunks(opener_folder[0] != '\0' ? opener_folder : nullptr, error, sizeof error)) {
    // Unpausing takes the device's lock, after which its thread sees the
    // effects and the mix as they are now.
    SDL_PauseAudioDevice(device, 0);
    state.store(audio_open_now, std::memory_order_release);
    return 0;
  }
  std::fprintf(stderr, "grelmont: no sound (%s); playing silently\n", error);
  close_device();
  state.store(audio_failed, std::memory_order_release);
  return 0;
}

// True once the sound plays (the mute, the hold and the volume set meanwhile
// are flags the callback reads).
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
  // Set before the device plays, which is the first the audio thread sees of it.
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
  if (!open_device(error, sizeof error)) {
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

uint32_t audio_buffers_mixed() { return buffers_mixed.load(std::memory_order_acquire); }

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
