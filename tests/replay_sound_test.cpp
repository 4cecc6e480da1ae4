// The runner's sound track fed with events directly: loops, voices in turn,
// and the cut at a voice's reuse.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/wav_file.h"
#include "runner/replay_sound.h"
#include "tests/fixture_bmp.h"

namespace {

constexpr std::size_t frame_samples = sound_frame_samples;

std::vector<int32_t> samples_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string bytes = s.str();
  std::vector<int32_t> samples;
  for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
    samples.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  return samples;
}

std::vector<int32_t> effect(SoundEvent e) {
  return samples_of(std::string(GRELMONT_ASSET_DIR "/") + sound_folder + "/" + sound_effects[e].file);
}

// Plays the frames' events into a track and returns its samples.
std::vector<int32_t> track_of(const std::vector<std::vector<SoundEvent>>& frames,
                              const char* assets = GRELMONT_ASSET_DIR) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  char error[512] = "";
  EXPECT_TRUE(sound_track_open(file, assets, error, sizeof error)) << error;
  for (const auto& codes : frames) {
    SoundEvents events{};
    for (SoundEvent c : codes) events.codes[events.count++] = c;
    sound_track_frame(events);
  }
  EXPECT_TRUE(sound_track_close());
  std::vector<int32_t> samples;
  std::fseek(file, 44, SEEK_SET);
  for (int lo = 0, hi = 0; (lo = std::fgetc(file)) != EOF && (hi = std::fgetc(file)) != EOF;)
    samples.push_back(static_cast<int16_t>(lo | (hi << 8)));
  std::fclose(file);
  return samples;
}

// Adds the effect into `mix` from `at`, for at most `length` samples.
void add(std::vector<int32_t>& mix, const std::vector<int32_t>& chunk, std::size_t at, std::size_t length) {
  for (std::size_t i = 0; i < length && i < chunk.size() && at + i < mix.size(); ++i) mix[at + i] += chunk[i];
}

TEST(sound_track, loop_repeats_until_stopped) {
  const std::vector<int32_t> hum = effect(sound_ufo_flying);
  ASSERT_FALSE(hum.empty());
  const std::size_t frames = 2 * hum.size() / frame_samples + 3;  // past two whole rounds
  std::vector<std::vector<SoundEvent>> events(frames + 4);
  events[1] = {sound_ufo_flying};
  events[frames] = {sound_ufo_gone};
  const std::vector<int32_t> track = track_of(events);
  ASSERT_EQ(track.size(), events.size() * frame_samples);
  for (std::size_t i = 0; i < track.size(); ++i) {
    const bool looping = i >= frame_samples && i < frames * frame_samples;
    ASSERT_EQ(track[i], looping ? hum[(i - frame_samples) % hum.size()] : 0) << "sample " << i;
  }
}

TEST(sound_track, repeats_take_the_next_voice_and_the_oldest_is_cut) {
  // hero_shot has two voices: frames 0 and 1 sound together, and frame 2
  // takes the first voice again, cutting frame 0's shot.
  const std::vector<int32_t> shot = effect(sound_hero_shot);
  ASSERT_GT(shot.size(), 3 * frame_samples);
  const std::vector<int32_t> track = track_of({{sound_hero_shot}, {sound_hero_shot}, {sound_hero_shot}, {}, {}, {}});
  std::vector<int32_t> expected(track.size(), 0);
  add(expected, shot, 0, 2 * frame_samples);
  add(expected, shot, frame_samples, shot.size());
  add(expected, shot, 2 * frame_samples, shot.size());
  ASSERT_EQ(track.size(), expected.size());
  for (std::size_t i = 0; i < track.size(); ++i) ASSERT_EQ(track[i], expected[i]) << "sample " << i;
}

TEST(sound_track, different_effects_of_a_frame_sound_together) {
  const std::vector<int32_t> cursor = effect(sound_cursor_moved);
  const std::vector<int32_t> level = effect(sound_level_up);
  const std::vector<int32_t> track = track_of({{}, {sound_cursor_moved, sound_level_up}, {}, {}});
  std::vector<int32_t> expected(track.size(), 0);
  add(expected, cursor, frame_samples, cursor.size());
  add(expected, level, frame_samples, level.size());
  for (std::size_t i = 0; i < track.size(); ++i) ASSERT_EQ(track[i], expected[i]) << "sample " << i;
}

// An effect file of no samples: the loop must not spin on it. The alarm ends
// the test should the mix make no progress.
TEST(sound_track, an_empty_looping_effect_is_silence) {
  const std::string dir = fixture::temporary_directory("empty-loop");
  ASSERT_FALSE(dir.empty());
  ASSERT_EQ(mkdir((dir + "/" + sound_folder).c_str(), 0700), 0);
  for (int e = 0; e < sound_event_count; ++e) {
    if (sound_effects[e].file == nullptr) continue;
    const std::string name = std::string("/") + sound_folder + "/" + sound_effects[e].file;
    if (e == sound_ufo_flying) ASSERT_TRUE(write_wav_file((dir + name).c_str(), nullptr, 0, sound_rate));
    else ASSERT_EQ(symlink((GRELMONT_ASSET_DIR + name).c_str(), (dir + name).c_str()), 0);
  }
  alarm(20);
  const std::vector<int32_t> track = track_of({{}, {sound_ufo_flying}, {}, {sound_ufo_gone}, {}}, dir.c_str());
  alarm(0);
  EXPECT_EQ(track, std::vector<int32_t>(5 * frame_samples, 0));
  EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

}  // namespace
