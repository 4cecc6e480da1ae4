// The runner's sound track of busy play: random scripts of every mode never
// reach the 16-bit limit, and a script always gives the same bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runner/replay_sound.h"
#include "tests/fixture_bmp.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The loudest sample of a WAV file's data.
int32_t loudest(const std::string& bytes) {
  int32_t most = 0;
  for (std::size_t i = 44; i + 1 < bytes.size(); i += 2) {
    const int32_t s = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
    most = std::max(most, s < 0 ? -s : s);
  }
  return most;
}

int shell(const std::string& command) {
  const int status = std::system(command.c_str());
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
    ASSERT_EQ(tracks[0].size(), 44u + 3000u * sound_frame_samples * 2);
    EXPECT_EQ(tracks[0], tracks[1]) << "the same script gave another sound track";
    const int32_t most = loudest(tracks[0]);
    EXPECT_LE(most, sound_ceiling);
    EXPECT_GT(most, 8000) << "the script was busy";
  }
  EXPECT_EQ(shell("rm -rf '" + dir + "'"), 0);
}

}  // namespace
