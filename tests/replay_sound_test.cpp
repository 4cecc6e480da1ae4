// The runner's sound track of busy play: random scripts of every mode never
// reach the 16-bit limit, and a script always gives the same bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/wav_file.h"
#include "runner/replay_sound.h"
#include "tests/fixture_bmp.h"

namespace {

// Checks the sound track from two sides. One test runs the replay program through the shell on
// generated scripts, twice each, and compares the WAV files byte for byte and by their loudest
// sample. The other calls the sound_track functions directly through track_of(), with events
// chosen frame by frame. Those functions take no handle, so a track is opened, fed one call per
// frame and closed before the next begins. Both ways skip the 44 bytes of header and read 16-bit
// samples, low byte first.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

constexpr std::size_t frame_samples = sound_frame_samples;

// Plays the frames' events into a track and returns its samples.
std::vector<int32_t> track_of(const std::vector<std::vector<SoundEvent>>& frames,
                              const char* assets = GRELMONT_ASSET_DIR) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  char error[512] = "";
  EXPECT_TRUE(sound_track_open(file, assets, error, sizeof error)) << error;
  for (const auto& codes : frames) {
    SoundEvents events{};
    // The count is the next free index and ends as the number of events; an empty list still makes
    // a frame.
    for (SoundEvent c : codes) events.codes[events.count++] = c;
    sound_track_frame(events);
  }
  // The file stays open after the track is closed, so it can be read back here; fclose then
  // deletes it, as tmpfile promises.
  EXPECT_TRUE(sound_track_close());
  std::vector<int32_t> samples;
  std::fseek(file, 44, SEEK_SET);
  // The && fixes the order of the two reads, and an odd last byte is dropped.
  for (int lo = 0, hi = 0; (lo = std::fgetc(file)) != EOF && (hi = std::fgetc(file)) != EOF;)
    samples.push_back(static_cast<int16_t>(lo | (hi << 8)));
  std::fclose(file);
  return samples;
}

// The loudest sample of a WAV file's data.
int32_t loudest(const std::string& bytes) {
  int32_t most = 0;
  for (std::size_t i = 44; i + 1 < bytes.size(); i += 2) {
    // Held in 32 bits so that negating -32768 gives 32768 without overflow.
    const int32_t s = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
    most = std::max(most, s < 0 ? -s : s);
  }
  return most;
}

int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  // A command ended by a signal gives -1, which no exit code equals.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(sound_track, dense_play_of_every_mode_stays_below_the_limit_and_repeats_exactly) {
  const std::string dir = fixture::temporary_directory("sound_track");
  ASSERT_FALSE(dir.empty());
  const struct {
    const char* mode;
    int seed;
  } scripts[] = {{"normal", 21}, {"invader", 22}, {"versus", 23}, {"mixed", 24}};
  for (const auto& s : scripts) {
    SCOPED_TRACE(s.mode);
    const std::string script = dir + "/" + s.mode + ".txt";
    ASSERT_EQ(shell("'" RANDOM_SCRIPT "' " + std::to_string(s.seed) + " 3000 " + s.mode + " > '" + script + "'"), 0);
    std::string tracks[2];
    for (int run = 0; run < 2; ++run) {
      const std::string wav = dir + "/" + s.mode + std::to_string(run) + ".wav";
      ASSERT_EQ(shell("'" GRELMONT_REPLAY "' '" + script + "' --frames 3000 --wav '" + wav +
                      "' --assets '" GRELMONT_ASSET_DIR "'"),
                0);
      tracks[run] = slurp(wav);
    }
    // The full length shows that the run did not end before frame 3000.
    ASSERT_EQ(tracks[0].size(), 44u + 3000u * sound_frame_samples * 2);
    EXPECT_EQ(tracks[0], tracks[1]) << "the same script gave another sound track";
    const int32_t most = loudest(tracks[0]);
    EXPECT_LE(most, sound_ceiling);
    // Without this, a silent track would pass the ceiling check.
    EXPECT_GT(most, 8000) << "the script was busy";
  }
  EXPECT_EQ(shell("rm -rf '" + dir + "'"), 0);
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
    // Only the looping effect gets a file of no samples; the others link to the real assets.
    if (e == sound_ufo_flying) ASSERT_TRUE(write_wav_file((dir + name).c_str(), nullptr, 0, sound_rate));
    else ASSERT_EQ(symlink((GRELMONT_ASSET_DIR + name).c_str(), (dir + name).c_str()), 0);
  }
  // After 20 seconds SIGALRM ends the whole process; alarm(0) cancels it once the track is back.
  alarm(20);
  // The loop starts in frame 1, runs through frame 2 with no new event and stops in frame 3.
  const std::vector<int32_t> track = track_of({{}, {sound_ufo_flying}, {}, {sound_ufo_gone}, {}}, dir.c_str());
  alarm(0);
  EXPECT_EQ(track, std::vector<int32_t>(5 * frame_samples, 0));
  EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

}  // namespace
