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

#include <SDL_image.h>
#include <dirent.h>

#include <vector>

#include "common/sound_events.h"
#include "desktop/desktop_audio_sys.h"
#include "desktop/desktop_high_score.h"
#include "desktop/desktop_screenshot.h"
#include "game/texts.h"
#include "sdl/display.h"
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

std::vector<std::string> files_in(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(folder + "/" + e->d_name);
    closedir(d);
  }
  return names;
}

// F12 on a disk that takes no more than a few hundred bytes (a file-size
// limit stands in for a full disk): the failure is said, and no short file is
// left; with room, the PNG reads back as the picture.
TEST(desktop_screenshot, a_write_that_fails_is_reported_and_leaves_no_file) {
  char error[512] = "";
  ASSERT_TRUE(init_display(texts::all, texts::count, error, sizeof error)) << error;
  const std::string data = fixture::temporary_directory("screenshot");
  ASSERT_EQ(setenv("XDG_DATA_HOME", data.c_str(), 1), 0);
  ASSERT_TRUE(open_high_score_store());
  const std::string folder = data + "/grelmont/screenshots";

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 300;
  std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* messages = open_memstream(&text, &size);
  const bool saved_small = save_screenshot(front_surface, messages);
  std::fclose(messages);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  std::signal(SIGXFSZ, SIG_DFL);
  const std::string said(text, size);
  std::free(text);
  EXPECT_FALSE(saved_small);
  EXPECT_EQ(said.find("grelmont: no screenshot: cannot write " + folder + "/grelmont-"), 0u) << said;
  EXPECT_NE(said.find(": File too large\n"), std::string::npos) << said;
  EXPECT_EQ(files_in(folder), std::vector<std::string>{});
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  testing::internal::CaptureStderr();
  EXPECT_TRUE(save_screenshot(front_surface, stderr));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("grelmont: screenshot saved to " + folder), std::string::npos);
  const std::vector<std::string> written = files_in(folder);
  ASSERT_EQ(written.size(), 1u);
  SDL_Surface* back = IMG_Load(written[0].c_str());
  ASSERT_NE(back, nullptr) << IMG_GetError();
  EXPECT_EQ(back->w, 640);
  EXPECT_EQ(back->h, 480);
  SDL_FreeSurface(back);
  release_display();
  EXPECT_EQ(std::system(("rm -rf '" + data + "'").c_str()), 0);
}

}  // namespace
