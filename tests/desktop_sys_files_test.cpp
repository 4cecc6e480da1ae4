// The desktop program's files that go through SDL: the sound effects it
// loads and the screenshots it writes.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/sound_events.h"
#include "desktop/desktop_audio_sys.h"
#include "tests/fixture_bmp.h"

namespace {

// Every effect linked from the built ones but hero_shot.wav, which `make` puts in place.
template <class Make>
std::string sounds_with_a_bad_shot(const char* name, Make make) {
  const std::string dir = fixture::temporary_directory(name);
  EXPECT_FALSE(dir.empty());
  EXPECT_EQ(mkdir((dir + "/" + sound_folder).c_str(), 0700), 0);
  for (int e = 0; e < sound_event_count; ++e) {
    if (sound_effects[e].file == nullptr) continue;
    const std::string file = std::string("/") + sound_folder + "/" + sound_effects[e].file;
    if (e == sound_hero_shot) make(dir + file);
    else EXPECT_EQ(symlink((GRELMONT_ASSET_DIR + file).c_str(), (dir + file).c_str()), 0);
  }
  return dir;
}

// A FIFO, a device or a huge file in place of an effect: the sound starts
// without it, at once, with the reason. The alarm ends the test should a
// read not return.
TEST(desktop_sound_files, an_effect_that_is_no_bounded_regular_file_is_refused_with_the_reason) {
  ASSERT_EQ(setenv("SDL_AUDIODRIVER", "dummy", 1), 0);
  const struct {
    const char* name;
    void (*make)(const std::string&);
    const char* reason;
  } cases[] = {
      {"fifo", [](const std::string& p) { mkfifo(p.c_str(), 0600); }, "is not a regular file"},
      {"zero", [](const std::string& p) { symlink("/dev/zero", p.c_str()); }, "is not a regular file"},
      {"huge",
       [](const std::string& p) {
         std::fclose(std::fopen(p.c_str(), "w"));
         truncate(p.c_str(), 64 << 20);  // sparse: no disk taken
       },
       "is larger than 4194304 bytes"},
  };
  for (const auto& c : cases) {
    const std::string dir = sounds_with_a_bad_shot(c.name, c.make);
    testing::internal::CaptureStderr();
    alarm(20);
    audio_open(dir.c_str(), false);
    const bool started = audio_wait(15000);
    audio_close();
    alarm(0);
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(started) << c.name;
    const std::string expected =
        "grelmont: no sound (cannot read " + dir + "/" + sound_folder + "/hero_shot.wav: " + c.reason +
        "); playing silently\n";
    EXPECT_EQ(text, expected) << c.name;
    EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
  }
}

TEST(desktop_sound_files, the_built_effects_start_the_sound) {
  ASSERT_EQ(setenv("SDL_AUDIODRIVER", "dummy", 1), 0);
  testing::internal::CaptureStderr();
  audio_open(GRELMONT_ASSET_DIR, true);
  const bool started = audio_wait(15000);
  audio_close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(started);
}

}  // namespace
