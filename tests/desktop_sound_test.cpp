// The desktop program's sound path on SDL's disk audio driver, which writes
// what the device plays into a file: for the same events it plays the
// runner's sound track, sample for sample, from the start of a device buffer.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/sound_events.h"
#include "desktop/desktop_audio_sys.h"
#include "runner/replay_sound.h"
#include "tests/fixture_bmp.h"

namespace {

// The runner's track for `events` in its first frame and silence after,
// `frames` frames long.
std::vector<int16_t> runner_track(const char* asset_dir, const SoundEvents& events, int frames) {
  std::vector<int16_t> track;
  char error[4600] = "";
  if (!sound_track_open(nullptr, asset_dir, error, sizeof error)) {
    ADD_FAILURE() << error;
    return track;
  }
  const SoundEvents none{};
  for (int f = 0; f < frames; ++f) {
    const int16_t* samples = sound_track_frame(f == 0 ? events : none);
    track.insert(track.end(), samples, samples + sound_frame_samples);
  }
  sound_track_close();
  return track;
}

// What the desktop's device played for `events` handed over once, a few
// buffers after it started, until `samples` more were played.
std::vector<int16_t> desktop_played(const char* asset_dir, const std::string& file, const SoundEvents& events,
                                    std::size_t samples) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "1", 1);  // faster than real time
  std::vector<int16_t> played;
  testing::internal::CaptureStderr();
  audio_open(asset_dir, false);
  const bool started = audio_wait(20000);
  const std::string said = testing::internal::GetCapturedStderr();
  if (!started) {
    ADD_FAILURE() << "the sound did not start: " << said;
    audio_close();
    return played;
  }
  auto wait_for_buffers = [](uint32_t count) {
    for (int waited_ms = 0; audio_buffers_mixed() < count && waited_ms < 30000; waited_ms += 2) SDL_Delay(2);
    return audio_buffers_mixed() >= count;
  };
  EXPECT_TRUE(wait_for_buffers(3)) << "the audio thread never mixed";
  audio_play(events);
  const uint32_t buffers = static_cast<uint32_t>(samples / audio_buffer_frames) + 2;
  EXPECT_TRUE(wait_for_buffers(audio_buffers_mixed() + buffers)) << "the audio thread stopped";
  audio_close();
  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  played.resize(bytes.size() / 2);
  std::memcpy(played.data(), bytes.data(), played.size() * 2);
  return played;
}

std::size_t first_sound(const std::vector<int16_t>& samples) {
  std::size_t i = 0;
  while (i < samples.size() && samples[i] == 0) ++i;
  return i;
}

// A 16-bit stereo WAV of `mono`'s samples on both channels at `rate`.
bool write_stereo_wav(const std::string& path, const int16_t* mono, uint32_t count, uint32_t rate) {
  std::vector<uint8_t> out;
  auto put = [&](uint32_t value, int bytes) {
    for (int b = 0; b < bytes; ++b) out.push_back(static_cast<uint8_t>(value >> (8 * b)));
  };
  const uint32_t data = count * 4;
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  put(36 + data, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put(16, 4), put(1, 2), put(2, 2), put(rate, 4), put(rate * 4, 4), put(4, 2), put(16, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put(data, 4);
  for (uint32_t i = 0; i < count; ++i) put(static_cast<uint16_t>(mono[i]), 2), put(static_cast<uint16_t>(mono[i]), 2);
  return fixture::save(path, out);
}

std::vector<int16_t> read_mono_samples(const std::string& path) {
  SDL_AudioSpec format;
  Uint8* bytes = nullptr;
  Uint32 length = 0;
  std::vector<int16_t> samples;
  if (SDL_LoadWAV(path.c_str(), &format, &bytes, &length) == nullptr) return samples;
  samples.resize(length / 2);
  std::memcpy(samples.data(), bytes, samples.size() * 2);
  SDL_FreeWAV(bytes);
  return samples;
}

SoundEvents events_of(std::initializer_list<SoundEvent> codes) {
  SoundEvents events{};
  for (SoundEvent code : codes) events.codes[events.count++] = code;
  return events;
}

// Every effect played once, all in one frame: every file, the channels
// and the limiter of a busy frame.
SoundEvents every_effect_once() {
  SoundEvents events{};
  for (int e = 0; e < sound_event_count; ++e)
    if (sound_effects[e].play == SoundPlay::once) events.codes[events.count++] = static_cast<SoundEvent>(e);
  return events;
}

struct Case {
  const char* name;
  bool stereo_shot;  // the hero's shot rewritten as 16-bit stereo, which the device converts
  SoundEvents events;
  int tolerance;     // largest difference to the runner's sample
};

TEST(desktop_sound, plays_the_runners_track_for_the_same_events) {
  const std::string dir = fixture::temporary_directory("desktop-sound");
  ASSERT_FALSE(dir.empty());
  const Case cases[] = {
      {"every effect at once", false, every_effect_once(), 0},
      // SDL's conversion to mono goes through floats: within a step or two.
      {"an effect of another format", true, events_of({sound_hero_shot}), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string assets = GRELMONT_ASSET_DIR;
    if (c.stereo_shot) {
      assets = dir + "/assets";
      ASSERT_EQ(std::system(("cp -r '" GRELMONT_ASSET_DIR "' '" + assets + "'").c_str()), 0);
      const std::string shot = assets + "/sounds/hero_shot.wav";
      const std::vector<int16_t> mono = read_mono_samples(shot);
      ASSERT_FALSE(mono.empty());
      ASSERT_TRUE(write_stereo_wav(shot, mono.data(), static_cast<uint32_t>(mono.size()), sound_rate));
    }
    const std::vector<int16_t> expected = runner_track(GRELMONT_ASSET_DIR, c.events, 100);
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(expected.back(), 0) << "the track is too short to end in silence";
    const std::vector<int16_t> played = desktop_played(assets.c_str(), dir + "/played.raw", c.events, expected.size());
    // The device started a few buffers before the events, in silence.
    const std::size_t start = first_sound(played) - first_sound(expected);
    ASSERT_GT(first_sound(played), first_sound(expected));
    EXPECT_EQ(start % audio_buffer_frames, 0u) << "the events did not start at a buffer's start";
    ASSERT_GE(played.size(), start + expected.size());
    int worst = 0;
    std::size_t worst_at = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const int difference = std::abs(played[start + i] - expected[i]);
      if (difference > worst) worst = difference, worst_at = i;
    }
    EXPECT_LE(worst, c.tolerance) << "at sample " << worst_at << ": " << played[start + worst_at] << " against "
                                  << expected[worst_at];
    EXPECT_EQ(first_sound(std::vector<int16_t>(played.begin() + static_cast<long>(start + expected.size()),
                                                played.end())),
              played.size() - start - expected.size())
        << "sound after the track's end";
  }
  EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

}  // namespace
