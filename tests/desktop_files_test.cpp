// The desktop program's files, without SDL: the settings file, the lasting
// high score and the search for the pictures.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "fake_setting_names.h"
#include "tests/bitmap_cases.h"
#include "game/world.h"
#include "desktop/desktop_asset_search.h"
#include "desktop/desktop_high_score.h"
#include "desktop/desktop_settings.h"

namespace {

// A folder of the test's own, empty at the start.
std::string fresh_folder(const char* name) {
  // The running test's name and the caller's name both go into the path, so tests, and several
  // folders of one test such as "installed" and "here", do not share files.
  const std::string folder = ::testing::TempDir() + "desktop_files_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
  // What an earlier run left is removed first, because mkdir fails on an existing folder and its
  // result is not looked at here. The quotes keep a path with spaces one word for the shell.
  std::system(("rm -rf '" + folder + "'").c_str());
  mkdir(folder.c_str(), 0755);
  return folder;
}

// The unnamed stream is destroyed at the end of the statement, which flushes and closes it, so the
// next statement already finds the text on disk. Earlier content is replaced. The folder must
// exist, as an ofstream creates none and a failed open passes silently.
void write_file(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A missing file gives "" just as an empty one does. The test with several instances counts on
// that; where the difference matters, exists() is asked.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// access() follows links, so a link whose target is missing counts as absent.
bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Collects what a call writes on its messages stream.
struct Messages {
  // The order of the members matters: they are initialised from top to bottom, and open_memstream
  // stores through the addresses of the two before it. The stream keeps those addresses, so an
  // object must stay where it was made and not be copied.
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&text, &size);
  // Hands out what was written since the last call and begins an empty stream, so one object can
  // check several calls apart. The flush comes first because text and size are only brought up to
  // date by fflush or fclose.
  std::string taken() {
    std::fflush(stream);
    std::string result(text, size);
    std::fclose(stream);
    std::free(text);
    text = nullptr;
    stream = open_memstream(&text, &size);
    return result;
  }
  // The buffer is freed after the close, as the stream may still write to it until then and the
  // caller of open_memstream owns it afterwards.
  ~Messages() {
    std::fclose(stream);
    std::free(text);
  }
};

// The name is turned into a keycode by the same fake table that read_settings was given, so both
// sides of a comparison mean the same key. The tests expect -1 for a key bound to nothing.
int32_t key_action(const Settings& s, const char* name) { return bound_action(s, fake_keycode_of_name(name)); }

// The side comes first and the input second in the table. Neither is checked against its range.
uint16_t pad_action(const Settings& s, PadSide side, int32_t input) {
  return s.pad_actions[static_cast<int>(side)][input];
}

// A round trip: the text that write_default_settings puts in the file must parse to exactly what
// default_settings fills in without a file. fresh_folder made only the outer folder, so the write
// also has to create "grelmont" below it.
TEST(desktop_settings, the_file_written_on_first_start_reads_back_as_the_defaults) {
  const std::string path = fresh_folder("config") + "/grelmont/grelmont.ini";
  Messages messages;
  Settings settings{};
  EXPECT_EQ(read_settings(path.c_str(), fake_names, settings, messages.stream), SettingsFileResult::absent);
  ASSERT_TRUE(write_default_settings(path.c_str()));
  Settings defaults{};
  default_settings(defaults, fake_names);
  Settings read{};
  EXPECT_EQ(read_settings(path.c_str(), fake_names, read, messages.stream), SettingsFileResult::read);
  // Covers both reads above: an absent file is no reason for a message, and the written defaults
  // contain no line the parser complains about.
  EXPECT_EQ(messages.taken(), "");
  // Compares the whole objects byte for byte, so a field added to Settings is covered without a
  // change here.
  EXPECT_EQ(std::memcmp(&read, &defaults, sizeof read), 0);

  EXPECT_TRUE(read.fullscreen);
  EXPECT_EQ(read.scale, 0);
  EXPECT_TRUE(read.pause_on_focus_loss);
  EXPECT_EQ(read.volume, 100);
  for (int32_t v : {read.effects_volume, read.march_volume, read.hum_volume}) EXPECT_EQ(v, 100);
  EXPECT_FALSE(read.mute);
  // Two keys may share one action, as Escape and Pause do, and -1 stands for a key that has none.
  const struct {
    const char* name;
    int32_t action;
  } keys[] = {{"Left", key_left},   {"Right Shift", key_shift}, {"Keypad Enter", key_return},
              {"S", key_s},         {"Space", key_space},       {"Down", key_down},
              {"P", bound_pause},   {"Escape", key_escape},     {"Pause", key_escape},
              {"M", key_sound_switch}, {"B", -1},      {"F5", -1}};
  for (const auto& k : keys) EXPECT_EQ(key_action(read, k.name), k.action) << k.name;
  // The two sides have tables of their own: pad_a is key_up for the hero but key_x for the
  // invaders.
  EXPECT_EQ(pad_action(read, PadSide::hero, pad_a), key_up);
  EXPECT_EQ(pad_action(read, PadSide::hero, pad_stick_left), key_left);
  EXPECT_EQ(pad_action(read, PadSide::hero, pad_start), key_down);
  EXPECT_EQ(pad_action(read, PadSide::invaders, pad_a), key_x);
  EXPECT_EQ(pad_action(read, PadSide::invaders, pad_right_shoulder), key_s);
  EXPECT_EQ(pad_action(read, PadSide::invaders, pad_dpad_left), key_z);
  EXPECT_EQ(pad_action(read, PadSide::invaders, pad_back), bound_pause);
}

// An entry replaces the whole default list of its action, and a key it names leaves the action
// that had it by default. That action keeps its other default keys.
TEST(desktop_settings, entries_of_the_file_win_and_move_their_keys_away_from_their_defaults) {
  const std::string path = fresh_folder("config") + "/grelmont.ini";
  // "quit = " with nothing after the sign is a valid entry that leaves the action without keys,
  // unlike a missing entry, which keeps the default.
  write_file(path,
             "[display]\nfullscreen = no\nscale = 3\npause_on_focus_loss = off\n"
             "[sound]\nvolume = 40\nmarch_volume = 30\nhum_volume = 0\nmute = yes\n"
             "[keys]\nhero_right = K, Right Shift\nbeam = Z\nquit = \npause = Escape\n"
             "[pad_invaders]\nfire = b\n");
  Messages messages;
  Settings s{};
  ASSERT_EQ(read_settings(path.c_str(), fake_names, s, messages.stream), SettingsFileResult::read);
  // Taking a key from another action's default is no error, so nothing is reported.
  EXPECT_EQ(messages.taken(), "");
  EXPECT_FALSE(s.fullscreen);
  EXPECT_EQ(s.scale, 3);
  EXPECT_FALSE(s.pause_on_focus_loss);
  EXPECT_EQ(s.volume, 40);
  // The one volume the file does not mention stays at its default.
  EXPECT_EQ(s.effects_volume, 100);
  EXPECT_EQ(s.march_volume, 30);
  EXPECT_EQ(s.hum_volume, 0);
  EXPECT_TRUE(s.mute);
  EXPECT_EQ(key_action(s, "K"), key_right);
  EXPECT_EQ(key_action(s, "Right"), -1);             // hero_right's default is gone
  EXPECT_EQ(key_action(s, "Right Shift"), key_right);  // taken from the bomb
  // The bomb loses just the key that was claimed; its other default still works.
  EXPECT_EQ(key_action(s, "Left Shift"), key_shift);
  EXPECT_EQ(key_action(s, "Z"), key_d);
  // Escape belongs to quit by default, and the entry for pause takes it over.
  EXPECT_EQ(key_action(s, "Escape"), bound_pause);
  EXPECT_EQ(key_action(s, "Pause"), -1);  // quit left unbound
  // The same rule for the pad: fire moves to b, so a is left unbound. The section is for the
  // invaders alone, so the hero's b keeps its default.
  EXPECT_EQ(pad_action(s, PadSide::invaders, pad_b), key_x);
  EXPECT_EQ(pad_action(s, PadSide::invaders, pad_a), pad_unbound);
  EXPECT_EQ(pad_action(s, PadSide::hero, pad_b), key_shift);
}

TEST(desktop_settings, each_bad_line_is_reported_with_file_and_line_and_keeps_its_default) {
  const std::string path = fresh_folder("config") + "/grelmont.ini";
  write_file(path,
             "[display]\n"
             "scale = 17\n"                  // 2
             "fullscreen = maybe\n"          // 3
             "[keys]\n"
             "hero_left = Nonesuch\n"        // 5
             "star = A, B, C, D, E\n"        // 6
             "flying = F\n"                  // 7
             "[pad_hero]\n"
             "fire = trigger\n"              // 9
             "[colours]\nsky = blue\n"       // 11
             "[sound]\nvolume = loud\n"      // 13
             "this line is no entry\n");     // 14
  Messages messages;
  Settings s{};
  // Bad lines do not fail the file: with nine of them the result is still read, and each falls
  // back by itself.
  ASSERT_EQ(read_settings(path.c_str(), fake_names, s, messages.stream), SettingsFileResult::read);
  const std::string text = messages.taken();
  const std::string place = "grelmont: " + path + ":";
  // Two kinds of outcome: a known entry with a bad value names the default used in its place,
  // while an unknown entry or a line of no known form is ignored.
  const char* const expected[] = {
      "2: [display] scale: '17' is not a whole number from 0 to 16; using the default (0)",
      "3: [display] fullscreen: 'maybe' is not true or false; using the default (true)",
      "5: [keys] hero_left: unknown key name 'Nonesuch'; using the default (Left)",
      "6: [keys] star: more than 4 names; using the default (S)",
      "7: unknown entry 'flying' in [keys]; ignored",
      "9: [pad_hero] fire: unknown button name 'trigger'; using the default (a)",
      "11: unknown entry 'sky' in [colours]; ignored",
      "13: [sound] volume: 'loud' is not a whole number from 0 to 100; using the default (100)",
      "14: not a [section] or a 'name = value' line; ignored",
  };
  // Looks for each message anywhere in the text, so the order is not tested here. The line end is
  // part of the search, so a message with more words after it would not match.
  for (const char* line : expected) EXPECT_NE(text.find(place + line + "\n"), std::string::npos) << line << "\n" << text;
  EXPECT_EQ(s.scale, 0);
  EXPECT_TRUE(s.fullscreen);
  EXPECT_EQ(s.volume, 100);
  EXPECT_EQ(key_action(s, "Left"), key_left);
  // A list with one name too many is refused as a whole: had its first four names been kept, S
  // would have lost its default.
  EXPECT_EQ(key_action(s, "S"), key_s);
  EXPECT_EQ(pad_action(s, PadSide::hero, pad_a), key_up);
}

// A line too long for the parser is one bad line with its own number, and
// its tail is not read as an entry; every bad line is reported.
TEST(desktop_settings, an_over_long_line_is_one_bad_line_and_every_bad_line_is_reported) {
  const std::string path = fresh_folder("config") + "/grelmont.ini";
  write_file(path, "[display]\n"
                   "# " + std::string(300, '-') + " scale = 2\n"  // 2
                   "no entry here\n"                               // 3
                   "scale = " + std::string(400, '7') + "\n"     // 4
                   "fullscreen = false\n"                          // 5
                   "neither is this\n"                             // 6
                   "[sound\n"                                      // 7
                   "# " + std::string(196, '-') + "\n"           // 8: just fits
                   "pause_on_focus_loss = off");                   // 9, no line end
  Messages messages;
  Settings s{};
  ASSERT_EQ(read_settings(path.c_str(), fake_names, s, messages.stream), SettingsFileResult::read);
  const std::string place = "grelmont: " + path + ":";
  EXPECT_EQ(messages.taken(), place + "2: a line of more than 198 characters; ignored\n" +
                                  place + "3: not a [section] or a 'name = value' line; ignored\n" +
                                  place + "4: a line of more than 198 characters; ignored\n" +
                                  place + "6: not a [section] or a 'name = value' line; ignored\n" +
                                  place + "7: not a [section] or a 'name = value' line; ignored\n");
  EXPECT_EQ(s.scale, 0);
  EXPECT_FALSE(s.fullscreen);
  EXPECT_FALSE(s.pause_on_focus_loss);
}

// What is not a regular file of a page or so is never read: no wait on a
// FIFO, no endless read of a device; each is reported once. The alarm ends
// the test should a read not return.
TEST(desktop_settings, only_a_regular_file_of_bounded_size_is_read) {
  const std::string folder = fresh_folder("config");
  const std::string fifo = folder + "/fifo.ini", zero = folder + "/zero.ini", random = folder + "/random.ini",
                    directory = folder + "/folder.ini", big = folder + "/big.ini";
  // No one opens the other end, so an ordinary blocking open for reading would wait here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Reading either device through its link would never come to an end of file.
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  ASSERT_EQ(symlink("/dev/urandom", random.c_str()), 0);
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  // The file has 10 + 10 + 70000 + 1 = 70021 bytes, above the 65536 allowed. A valid scale stands
  // at its start, so the check for 0 below shows that not even the first part of a file that is
  // too large is applied.
  write_file(big, "[display]\nscale = 2\n" + std::string(70000, '#') + "\n");
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {{fifo, "is not a regular file"},   {zero, "is not a regular file"},
               {random, "is not a regular file"}, {directory, "is not a regular file"},
               {big, "is larger than 65536 bytes"}};
  for (const auto& c : cases) {
    Messages messages;
    Settings s{};
    alarm(10);
    EXPECT_EQ(read_settings(c.path.c_str(), fake_names, s, messages.stream), SettingsFileResult::unreadable);
    // Cancels the pending alarm, which would otherwise end the whole test program during a later
    // test.
    alarm(0);
    EXPECT_EQ(messages.taken(),
              "grelmont: cannot read the settings '" + c.path + "': " + c.reason + "; using the defaults\n");
    EXPECT_EQ(s.scale, 0);
    EXPECT_FALSE(write_default_settings(c.path.c_str())) << c.path;  // nothing is written over it
  }
  // Nor is the first start's file written through a link left in its place.
  const std::string target = folder + "/elsewhere", link = folder + "/link.ini";
  // The target does not exist, so an open that follows the link and creates the file would make
  // "elsewhere" appear.
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_FALSE(write_default_settings(link.c_str()));
  EXPECT_FALSE(exists(target));
}

// An absolute XDG_CONFIG_HOME comes first, then .config under HOME; a relative XDG_CONFIG_HOME
// counts as unset, and with neither there is no path. The environment belongs to the whole process
// and is not restored, so a test that needs a variable must set it itself, as the high score tests
// do.
TEST(desktop_settings, the_file_lives_in_the_configuration_folder) {
  char path[512];
  setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
  setenv("HOME", "/home/player", 1);
  ASSERT_TRUE(settings_path(path, sizeof path));
  EXPECT_STREQ(path, "/xdg/config/grelmont/grelmont.ini");
  setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  ASSERT_TRUE(settings_path(path, sizeof path));
  EXPECT_STREQ(path, "/home/player/.config/grelmont/grelmont.ini");
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  EXPECT_FALSE(settings_path(path, sizeof path));
}

// A new session is played by calling open_high_score_store again in the same process, after which
// the score has to come from the file.
TEST(desktop_high_score, a_higher_score_is_kept_across_sessions_and_a_damaged_file_set_aside) {
  const std::string data = fresh_folder("data");
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  const std::string file = data + "/grelmont/high-score";
  Messages messages;
  ASSERT_TRUE(open_high_score_store());
  EXPECT_EQ(high_score_path(), file);
  EXPECT_EQ(load_high_score(messages.stream), 0);
  // Nothing has been scored above the starting 0, so not even the file is created.
  keep_high_score(0, messages.stream);
  EXPECT_FALSE(exists(file));
  keep_high_score(1300, messages.stream);
  EXPECT_EQ(read_file(file), "1300\n");
  keep_high_score(900, messages.stream);
  EXPECT_EQ(read_file(file), "1300\n");
  EXPECT_FALSE(exists(file + ".new"));

  ASSERT_TRUE(open_high_score_store());  // the next session
  EXPECT_EQ(load_high_score(messages.stream), 1300);
  // The largest int32_t is still a valid score; one more, 2147483648, is in the list of damaged
  // contents below.
  keep_high_score(2147483647, messages.stream);
  EXPECT_EQ(load_high_score(messages.stream), 2147483647);
  EXPECT_EQ(messages.taken(), "");

  // A valid file is one decimal number from 0 to 2147483647 and a single line end. These break
  // that with letters, no content, an overflow, a sign and a second line end.
  for (const char* damaged : {"12ab\n", "", "2147483648\n", "-5\n", "1300\n\n"}) {
    write_file(file, damaged);
    ASSERT_TRUE(open_high_score_store());
    EXPECT_EQ(load_high_score(messages.stream), 0) << damaged;
    EXPECT_EQ(messages.taken(), "grelmont: the high score file '" + file + "' is damaged; set aside as " +
                                    file + ".damaged, starting from 0\n");
    // The content is kept unchanged under the new name. From the second round on, a file set aside
    // earlier is already there and gives way to the newer one.
    EXPECT_EQ(read_file(file + ".damaged"), damaged);
    EXPECT_FALSE(exists(file));
  }
}

TEST(desktop_high_score, a_folder_that_cannot_be_written_is_reported_once) {
  const std::string data = fresh_folder("data");
  // A regular file in the folder's place makes creating anything below it fail, whoever runs the
  // test; taking away permissions would not stop root.
  write_file(data + "/grelmont", "a file where the folder should be");
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  Messages messages;
  // Opening still succeeds, so the trouble has to be reported by the first keep_high_score.
  ASSERT_TRUE(open_high_score_store());
  keep_high_score(100, messages.stream);
  keep_high_score(200, messages.stream);
  const std::string text = messages.taken();
  EXPECT_EQ(text.find("grelmont: cannot keep the high score in '" + data + "/grelmont/high-score'"), 0u) << text;
  // The only line end is the last character, so the two failed attempts gave one message between
  // them.
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
}

// Another instance's higher score, written after this one loaded, stays;
// several instances writing at once keep the highest of all, and the file
// is never seen empty or missing meanwhile.
TEST(desktop_high_score, the_higher_score_of_several_instances_is_kept) {
  const std::string data = fresh_folder("data");
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  const std::string file = data + "/grelmont/high-score";
  Messages messages;
  ASSERT_TRUE(open_high_score_store());
  EXPECT_EQ(load_high_score(messages.stream), 0);
  keep_high_score(100, messages.stream);
  write_file(file, "900\n");  // another instance, meanwhile
  // 500 beats the 100 this process knows of but not the 900 now in the file, so the file must be
  // looked at again before it is replaced.
  keep_high_score(500, messages.stream);
  EXPECT_EQ(read_file(file), "900\n");
  keep_high_score(901, messages.stream);
  EXPECT_EQ(read_file(file), "901\n");
  EXPECT_EQ(messages.taken(), "");

  constexpr int instances = 3, rounds = 40;
  // Removed so that the children start without a score. The parent may therefore find no file at
  // first, which is why empty reads count only once a score was seen.
  unlink(file.c_str());
  std::vector<pid_t> children;
  for (int c = 0; c < instances; ++c) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit in every case, so it neither runs the remaining tests nor
    // flushes output buffers copied from the parent. Status 2 makes the parent's check below fail.
    if (child == 0) {
      if (!open_high_score_store()) _exit(2);
      load_high_score(stderr);
      // The children write interleaved scores that never coincide: child 0 goes 3, 6, ... 120,
      // child 1 goes 4 to 121 and child 2 goes 5 to 122. Each is often behind another, and the
      // highest of all is 40 * 3 + 2 = 122.
      for (int round = 1; round <= rounds; ++round) keep_high_score(round * instances + c, stderr);
      _exit(0);
    }
    children.push_back(child);
  }
  int gaps = 0;
  bool seen = false;
  // Reads the file over and over while the children write, and ends when each of them has been
  // waited for.
  for (int finished = 0; finished < instances;) {
    const std::string text = read_file(file);
    if (!text.empty()) seen = true;
    else if (seen) ++gaps;
    int status = 0;
    for (pid_t& child : children) {
      // A finished child is set to 0 and skipped from then on, because waitpid with 0 would wait
      // for any child of the process group. WNOHANG returns at once, so the reading goes on.
      if (child > 0 && waitpid(child, &status, WNOHANG) == child) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        child = 0;
        ++finished;
      }
    }
  }
  EXPECT_EQ(gaps, 0);
  EXPECT_EQ(read_file(file), std::to_string(rounds * instances + instances - 1) + "\n");
}

// The temporary file is the process's own: a link planted under a
// guessable name is not followed, and no temporary is left behind.
TEST(desktop_high_score, the_write_never_follows_a_planted_link) {
  const std::string data = fresh_folder("data");
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  const std::string folder = data + "/grelmont", victim = data + "/victim";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  write_file(victim, "precious\n");
  // Planted before the store is opened. A write through this name would overwrite the victim,
  // which is compared afterwards.
  ASSERT_EQ(symlink(victim.c_str(), (folder + "/high-score.new").c_str()), 0);
  Messages messages;
  ASSERT_TRUE(open_high_score_store());
  load_high_score(messages.stream);
  keep_high_score(700, messages.stream);
  // A second write, so that replacing an existing score is tested as well as creating the first.
  keep_high_score(800, messages.stream);
  EXPECT_EQ(messages.taken(), "");
  EXPECT_EQ(read_file(victim), "precious\n");
  EXPECT_EQ(read_file(folder + "/high-score"), "800\n");
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  // The planted link is still there under its name, next to the score and the lock file that the
  // store leaves in place. The names were sorted because readdir promises no order.
  EXPECT_EQ(names, (std::vector<std::string>{"high-score", "high-score.lock", "high-score.new"}));
}

// A store that is there but cannot be read is reported and never replaced,
// and nothing waits on a FIFO. The alarm ends the test should a read hang.
TEST(desktop_high_score, a_file_that_cannot_be_read_is_never_replaced) {
  const std::string data = fresh_folder("data");
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  const std::string folder = data + "/grelmont", file = folder + "/high-score";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // Each case has its own way of putting something at the score's path. The functions hold `file`
  // by reference and run one at a time in the loop.
  const struct {
    const char* what;
    std::function<void()> make;
    const char* reason;
  } cases[] = {
      {"fifo", [&] { mkfifo(file.c_str(), 0600); }, "is not a regular file"},
      {"folder", [&] { mkdir(file.c_str(), 0700); }, "is not a regular file"},
      {"device", [&] { symlink("/dev/zero", file.c_str()); }, "is not a regular file"},
      {"unreadable", [&] { write_file(file, "50\n"); chmod(file.c_str(), 0); }, "Permission denied"},
  };
  for (const auto& c : cases) {
    // Clears the case before, which may have been a folder. For a link, rm removes the link itself
    // and not the device it leads to.
    std::system(("rm -rf '" + file + "'").c_str());
    c.make();
    if (std::strcmp(c.what, "unreadable") == 0 && access(file.c_str(), R_OK) == 0) continue;  // root reads it
    // lstat looks at the link and not at its target, so in the device case the comparison below
    // concerns what lies in the folder.
    struct stat before {};
    ASSERT_EQ(lstat(file.c_str(), &before), 0) << c.what;
    Messages messages;
    ASSERT_TRUE(open_high_score_store());
    alarm(10);
    EXPECT_EQ(load_high_score(messages.stream), 0) << c.what;
    // After the failed load this must neither write nor complain again: the text below holds one
    // message for both calls.
    keep_high_score(100, messages.stream);
    alarm(0);
    EXPECT_EQ(messages.taken(), "grelmont: cannot read the high score '" + file + "': " + c.reason +
                                    "; it is left as it is\n");
    struct stat after {};
    ASSERT_EQ(lstat(file.c_str(), &after), 0) << c.what;
    // A file renamed over the old one would show another inode, so an equal number and mode mean
    // the entry was left alone.
    EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
  }
  // The last case took away all permissions; the owner gets them back.
  chmod(file.c_str(), 0600);
}

TEST(desktop_asset_search, the_first_folder_with_both_pictures_is_taken_and_every_folder_searched_is_listed) {
  const std::string installed = fresh_folder("installed");
  const std::string here = fresh_folder("here");
  // The working directory is the first place searched, so the test moves into a folder whose
  // content it controls.
  ASSERT_EQ(chdir(here.c_str()), 0);
  write_file(here + "/cell111.bmp", "x");
  AssetFolders folders{};
  asset_folders(nullptr, installed.c_str(), folders);
  ASSERT_EQ(folders.count, 3);
  EXPECT_EQ(folders.paths[0], here);
  EXPECT_STREQ(folders.roles[1], "beside the program");
  EXPECT_EQ(folders.paths[2], installed);

  Messages messages;
  const char* missing = nullptr;
  EXPECT_EQ(find_asset_folder(folders, missing, messages.stream), nullptr);
  // Names a picture that no folder has: cell111.bmp is in the working directory, GM2.bmp is
  // nowhere.
  EXPECT_STREQ(missing, "GM2.bmp");
  const std::string text = messages.taken();
  EXPECT_NE(text.find("  " + here + " (working directory): no GM2.bmp\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  " + installed + " (installed data): no GM2.bmp, no cell111.bmp\n"), std::string::npos)
      << text;

  write_file(installed + "/GM2.bmp", "x");
  EXPECT_EQ(find_asset_folder(folders, missing, messages.stream), nullptr);
  EXPECT_STREQ(missing, "cell111.bmp");  // each is somewhere, never together
  write_file(installed + "/cell111.bmp", "x");
  // The strings make these comparisons go by content and not by pointer.
  EXPECT_EQ(find_asset_folder(folders, missing, messages.stream), std::string(installed));
  // Now two folders are complete, and the earlier in the order wins.
  write_file(here + "/GM2.bmp", "x");
  EXPECT_EQ(find_asset_folder(folders, missing, messages.stream), std::string(here));

  // A folder given on the command line replaces the whole list, so the others are not fallbacks
  // for it.
  asset_folders("given", installed.c_str(), folders);
  ASSERT_EQ(folders.count, 1);
  EXPECT_STREQ(folders.paths[0], "given");
  EXPECT_STREQ(folders.roles[0], "given with --assets");
}

TEST(desktop_asset_search, a_refused_picture_is_named_with_the_reason) {
  const std::string folder = fresh_folder("pictures");
  // A BMP keeps its info header's size in bytes 14 to 17, which here are the letters "ap, ", read
  // as 539783265. The zeros at the end make the file long enough for the check to get as far as
  // that field.
  write_file(folder + "/GM2.bmp", "BM but no bitmap, as its info header's size says" + std::string(40, '\0'));
  write_file(folder + "/cell111.bmp", "x");
  // A picture that passes the check but not the loader.
  const std::vector<uint8_t> checked = bitmap_cases::picture(bitmap_cases::Format{});
  std::ofstream(folder + "/backdrop.bmp", std::ios::binary)
      .write(reinterpret_cast<const char*>(checked.data()), static_cast<std::streamsize>(checked.size()));
  AssetFolders folders{};
  asset_folders(folder.c_str(), "", folders);
  Messages messages;
  // The loaders' message begins with the path of the picture they refused.
  report_refused_picture(folders, folder.c_str(), (folder + "/GM2.bmp \x83t\x83@").c_str(), "loader", messages.stream);
  EXPECT_EQ(messages.taken().find("grelmont: cannot load " + folder +
                                  "/GM2.bmp: its info header is of a size the game does not read\n"),
            0u);
  // The check's own reason, not whatever the loader said last.
  report_refused_picture(folders, folder.c_str(), (folder + "/cell111.bmp \x83t").c_str(), "udev leftovers",
                         messages.stream);
  EXPECT_EQ(messages.taken().find("grelmont: cannot load " + folder + "/cell111.bmp: the file ends inside its headers\n"),
            0u);
  // A picture the check passes: the loader's reason.
  std::rename((folder + "/backdrop.bmp").c_str(), (folder + "/cell111.bmp").c_str());
  // The rename has put the well-formed picture under this path. The same file name as before now
  // passes the check, so the loader's text becomes the reason.
  report_refused_picture(folders, folder.c_str(), (folder + "/cell111.bmp \x83t").c_str(), "Unsupported BMP",
                         messages.stream);
  EXPECT_EQ(messages.taken().find("grelmont: cannot load " + folder + "/cell111.bmp: Unsupported BMP\n"), 0u);
}

}  // namespace
