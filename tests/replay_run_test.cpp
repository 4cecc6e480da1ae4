// grelmont-replay as a program: exit codes, messages and its three outputs.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/script_play.h"
#include "common/session_trace.h"
#include "common/sound_mix.h"
#include "tests/fixture_bmp.h"

namespace {

// Runs the built program through the shell, in a fresh directory for each fixture test, and judges
// it by its exit code, its messages and the files it leaves. The Replay fixture makes the
// directory with the game's assets, script() writes the input, run() starts the program, and small
// readers turn its output into lines, fields or samples. A script has to be written before the run
// that names it, and an output read before a later run overwrites it. One test skips the program
// and calls write_trace_line directly with extreme values.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A newline at the end adds no empty line, so "a\nb\n" gives two entries and an empty text gives
// none. The tests rely on this to count frames and messages.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

// A file counts as present when it can be opened for reading.
bool exists(const std::string& path) { return std::ifstream(path).good(); }

// The code is the program's exit code, or -1 when the shell did not end normally.
struct RunResult {
  int code;
  std::string out;
  std::string err;
};

class Replay : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fixture::temporary_directory("replay");
    ASSERT_FALSE(dir.empty());
    // A fatal failure in SetUp skips the test body, so no fixture test runs the program without
    // its assets.
    ASSERT_TRUE(fixture::write_game_assets(dir));
  }
  void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0); }

  std::string path(const std::string& name) const { return dir + "/" + name; }

  // Each call overwrites s.txt. The stream is a temporary that closes at the end of its statement,
  // so the text is on disk before the path is returned.
  std::string script(const std::string& text) const {
    std::ofstream(path("s.txt"), std::ios::binary) << text;
    return path("s.txt");
  }

  // Runs the program with the arguments, in the test's directory.
  RunResult run(const std::string& arguments) const {
    // The change of directory lets arguments, scripts and outputs be named by relative paths. The
    // redirections come last, so when the arguments hold several commands they apply to the last
    // one only.
    const std::string command = "cd '" + dir + "' && '" GRELMONT_REPLAY "' " + arguments + " > '" +
                                path("stdout") + "' 2> '" + path("stderr") + "'";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code itself: on Linux an exit code of 2
    // arrives as 512, so it has to be unpacked.
    return RunResult{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(path("stdout")), slurp(path("stderr"))};
  }

  std::string dir;
};

// The suite name of the fixture's tests.
using replay = Replay;

TEST_F(replay, refuses_bad_arguments_scripts_and_outputs_with_code_two) {
  script("0 down UP\n");
  // An ordinary file, so that --png meets a name that exists but is no directory.
  std::ofstream(path("plain-file")) << "x";
  std::ofstream(path("bad.txt")) << "0 down UP\n\n1 down WHAT\n";
  // /dev/zero never ends and holds no newline, so only the limit on a line's length stops the
  // reader. The names t.jsonl and ./t.jsonl differ as text but lead to one file, so comparing the
  // strings would not find the clash.
  const struct {
    std::string arguments;
    std::string message;
  } cases[] = {
      {"s.txt", "--frames N is required"},
      {"s.txt --frames 3 --colour", "unknown option '--colour'"},
      {"bad.txt --frames 3 --trace t.jsonl", "bad.txt:3: unknown key 'WHAT'"},
      {"missing.txt --frames 3", "missing.txt: cannot read the script"},
      {"s.txt --frames 3 --trace /nonexistent/t.jsonl", "cannot write the trace '/nonexistent/t.jsonl'"},
      {"s.txt --frames 3 --draw-log /nonexistent/d.log", "cannot write the draw log '/nonexistent/d.log'"},
      {"s.txt --frames 3 --png plain-file", "'plain-file' is not a writable directory"},
      {"s.txt --frames 3 --png /nonexistent/p", "cannot make the picture directory '/nonexistent/p'"},
      {"/dev/zero --frames 3 --trace t.jsonl", "/dev/zero:1: line longer than 4096 bytes"},
      {"s.txt --frames 3 --trace t.jsonl --draw-log ./t.jsonl", "'t.jsonl' and './t.jsonl' are the same file"},
      {"s.txt --frames 3 --draw-log s.txt", "'s.txt' and 's.txt' are the same file"},
  };
  for (const auto& c : cases) {
    const RunResult r = run(c.arguments);
    EXPECT_EQ(r.code, 2) << c.arguments;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << " said: " << r.err;
    // A refusal prints one line and nothing more.
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
  }
  // slurp gives an empty string for a missing file as well as for an empty one, so either passes
  // here.
  EXPECT_EQ(slurp(path("t.jsonl")), "");  // a bad script or clashing outputs run nothing
  // The case that names s.txt as its draw log must be refused before the output is opened for
  // writing, or the script would be emptied.
  EXPECT_EQ(slurp(path("s.txt")), "0 down UP\n");
}

// More events of one side in a frame than a frame of online play carries
// make a script the self-check cannot play: a bad script (2), not a
// determinism fault (3). The plain run plays it.
TEST_F(replay, a_frame_too_crowded_for_the_self_check_is_a_bad_script) {
  std::string text;
  for (int i = 0; i < 17; ++i) text += std::string("5 ") + (i % 2 == 0 ? "down" : "up") + " Z\n";
  script(text);
  const RunResult checked = run("s.txt --frames 10 --sync-test 2");
  EXPECT_EQ(checked.code, 2) << checked.err;
  EXPECT_NE(checked.err.find("frame 5 has more than 16 key events of the invaders side"), std::string::npos)
      << checked.err;
  EXPECT_EQ(run("s.txt --frames 10").code, 0);
}

// A script from a pipe is read as the frames reach it: a bad line stops the
// run when the frame before it has taken its events.
TEST_F(replay, script_from_a_pipe_stops_at_its_first_bad_line) {
  script("0 down UP\n3 down X\n\n5 down WHAT\n");
  // Two runs in one shell line: the first has the file as its standard input, the second a real
  // pipe. The exit code and messages checked below come from the second, whose trace also replaces
  // the first one's.
  const RunResult r = run("/dev/stdin --frames 10 --trace t.jsonl < s.txt; cat s.txt | '" GRELMONT_REPLAY
                          "' /dev/stdin --frames 10 --trace t.jsonl");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "grelmont-replay: /dev/stdin:4: unknown key 'WHAT'\n");
  EXPECT_EQ(lines_of(slurp(path("t.jsonl"))).size(), 3u);  // frames 0 to 2: frame 3's events run into it
}

TEST_F(replay, picture_directory_path_too_long_is_refused) {
  // The path grows by names of 200 letters, below the usual limit of 255 bytes for one name. From
  // 3900 bytes, for example, the last step adds a slash and 179 letters to reach 4080.
  std::string deep = dir;
  while (deep.size() < 3880) deep += "/" + std::string(200, 'd');
  deep += "/" + std::string(4079 - deep.size(), 'e');  // 4080 bytes: a picture's path would not fit
  // The directory has to exist, so that the refusal can only be about the length of its path.
  ASSERT_EQ(std::system(("mkdir -p '" + deep + "'").c_str()), 0);
  script("");
  const RunResult r = run("s.txt --frames 2 --png '" + deep + "'");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("the picture directory path is too long"), std::string::npos) << r.err;
}

TEST_F(replay, help_prints_usage) {
  const RunResult r = run("--help");
  EXPECT_EQ(r.code, 0);
  // Finding the text at position 0 means that the output starts with it; the rest of the usage
  // text is left open.
  EXPECT_EQ(r.out.rfind("usage: grelmont-replay SCRIPT --frames N", 0), 0u) << r.out;
}

TEST_F(replay, missing_assets_end_with_code_one_naming_the_file) {
  // An empty script is valid: the game runs with no key events.
  script("");
  // One file goes missing from an otherwise complete set, so the message has to name that very
  // file.
  std::remove(path("cell111.bmp").c_str());
  RunResult r = run("s.txt --frames 3");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "cell111.bmp ファイルが見つかりません\n");
  // With --assets the message shows the folder in front of the name; the default folder above adds
  // none.
  r = run("s.txt --frames 3 --assets /nonexistent");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "/nonexistent/GM2.bmp ファイルが見つかりません\n");
}

TEST_F(replay, title_screen_draw_log) {
  script("");
  ASSERT_EQ(run("s.txt --frames 2 --draw-log d.log").code, 0);
  // The log is compared whole, so the order of the drawing counts too. Frame 0 only flips; the
  // title screen is first drawn in frame 1.
  EXPECT_EQ(slurp(path("d.log")),
            "frame 0\n"
            "flip\n"
            "frame 1\n"
            "blit back 0 0 640 480 backdrop 0 0 0\n"
            "text back 50 250 255 255 255 通常モード\n"
            "text back 250 250 255 255 255 インベーダーモード\n"
            "text back 450 250 255 255 255 対戦モード\n"
            "blit back 80 280 34 20 sprite 63 50 1\n"
            "text back 150 0 255 255 255 SELECT AND PRESS SHOT BUTTON\n"
            "flip\n");
}

TEST_F(replay, escape_ends_the_run_before_its_frame_with_code_zero) {
  // Frames 0 to 2 run in full. Escape ends the run as frame 3 takes its events, so the UP after it
  // has no effect and frame 3 leaves no trace line, log entry or picture.
  script("1 down RIGHT\n3 down escape\n3 down UP\n");
  const RunResult r = run("s.txt --frames 10 --trace t.jsonl --draw-log d.log --png p");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(lines_of(slurp(path("t.jsonl"))).size(), 3u);
  const std::vector<std::string> log = lines_of(slurp(path("d.log")));
  ASSERT_FALSE(log.empty());
  // The log ends with frame 2's flip, so the last frame was finished and not cut off halfway.
  EXPECT_EQ(log.back(), "flip");
  EXPECT_EQ(std::count(log.begin(), log.end(), "frame 2"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "frame 3"), 0);
  EXPECT_TRUE(exists(path("p/frame-000002.png")));
  EXPECT_FALSE(exists(path("p/frame-000003.png")));
}

// The fields of a trace line: name to the count of numbers (1 for a plain number).
std::map<std::string, size_t> fields_of(const std::string& line) {
  std::map<std::string, size_t> fields;
  size_t at = 0;
  // Values are numbers or arrays of numbers, so a quote can only belong to a name. That is what
  // lets this loop do without a real JSON parser.
  while ((at = line.find('"', at)) != std::string::npos) {
    const size_t end = line.find('"', at + 1);
    const std::string name = line.substr(at + 1, end - at - 1);
    size_t count = 1;
    // The closing quote is at end and the colon follows it, so end + 2 is the first character of
    // the value.
    if (line[end + 2] == '[') {
      const size_t close = line.find(']', end);
      // An array has one number more than it has commas: [4,5,6] has two commas and counts as 3.
      count = static_cast<size_t>(std::count(line.begin() + static_cast<long>(end), line.begin() + static_cast<long>(close), ',')) + 1;
    }
    fields[name] = count;
    // The search goes on past the closing quote, which would otherwise be taken for the opening
    // quote of the next name.
    at = end + 1;
  }
  return fields;
}

TEST_F(replay, trace_holds_every_field_once_per_frame) {
  script("");
  ASSERT_EQ(run("s.txt --frames 2 --trace t.jsonl").code, 0);
  const std::vector<std::string> lines = lines_of(slurp(path("t.jsonl")));
  ASSERT_EQ(lines.size(), 2u);
  std::map<std::string, size_t> expected;
  for (const char* name :
       {"frame", "state", "mode", "carry_over", "anim_frame", "anim_tick", "hero_x", "hero_y",
        "hero_ai_dir", "hp", "score", "high_score", "sp_p", "enemy_score", "level_ups", "shot_slots",
        "shot_cooldown", "hero_burst_x", "hero_burst_timer", "march_dir", "march_speed", "march_drop",
        "march_timer", "bullet_slots", "fire_cooldown", "aim_column", "aim_row", "bomb_active",
        "bomb_x", "bomb_y", "time_stop", "time_stop_frames", "ufo_active", "ufo_x", "ufo_timer",
        "ufo_burst", "beam_active", "beam_x", "beam_y", "star_active", "star_x", "star_y", "star_dx",
        "star_dy", "star_heading", "star_boost", "latch_s", "latch_space", "random_state"}) {
    expected[name] = 1;
  }
  for (const char* name : {"invader_hp", "invader_x", "invader_y", "invader_burst", "invader_kind"}) {
    expected[name] = 66;
  }
  for (const char* name : {"shot_active", "shot_x", "shot_y", "bullet_active", "bullet_x", "bullet_y"}) {
    expected[name] = 100;
  }
  expected["bunker_cells"] = 250;
  // Comparing the maps catches a missing field, an extra one and an array of the wrong length
  // alike.
  EXPECT_EQ(fields_of(lines[1]), expected);
  // The comma at the end of each part closes the number, so "hero_x":80, does not match 800.
  for (const char* part : {"{\"frame\":1,", "\"state\":0,", "\"hero_x\":80,", "\"hero_y\":280,",
                           "\"march_speed\":20,", "\"random_state\":1,"}) {
    EXPECT_NE(lines[1].find(part), std::string::npos) << part;
  }
}

// Every number at its widest (11 characters, a minus sign each): the line
// still fits its buffer and is written whole.
TEST(trace_line, the_widest_world_is_written_whole) {
  static World w;
  // Each 32-bit field becomes 0x80808080, which is -2139062144 when signed, 11 characters long,
  // and 2155905152 when unsigned.
  std::memset(&w, 0x80, sizeof w);
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(write_trace_line(file, 4294967295u, w));
  // A stream open for both writing and reading needs a reposition between the two; this one also
  // goes back to the start of the line.
  std::rewind(file);
  // The buffer is larger than the line, and the resize cuts it to the bytes read, so the checks of
  // the line's end look at its real last characters.
  std::string line(40000, '\0');
  line.resize(std::fread(line.data(), 1, line.size(), file));
  std::fclose(file);
  EXPECT_EQ(line.substr(0, 21), "{\"frame\":4294967295,\"");
  EXPECT_EQ(line.substr(line.size() - 15), ",-2139062144]}\n");
  // Of the 49 plain numbers, frame and random_state are unsigned, which leaves 47 with a minus
  // sign. With the arrays that makes 47 + 330 + 600 + 250 = 1227, so one number lost or cut short
  // changes the count.
  EXPECT_EQ(std::count(line.begin(), line.end(), '-'), 47 + 5 * 66 + 6 * 100 + 250);
  EXPECT_NE(line.find("\"random_state\":2155905152,"), std::string::npos);
}

TEST_F(replay, events_reach_the_frame_they_name_in_file_order) {
  // A press and release before frame 2 is never seen; the press before
  // frame 4 moves the cursor in frame 4. Frames past N are ignored.
  script("2 down RIGHT\n2 up RIGHT\n4 down 0x27\n900 down UP\n");
  ASSERT_EQ(run("s.txt --frames 6 --trace t.jsonl").code, 0);
  const std::vector<std::string> lines = lines_of(slurp(path("t.jsonl")));
  ASSERT_EQ(lines.size(), 6u);
  // Mode is 0 in frames 0 to 3 and 1 in frames 4 and 5. Had the pair at frame 2 been seen as a
  // press, the mode would have changed there.
  for (size_t f = 0; f < 6; ++f) {
    EXPECT_NE(lines[f].find(f >= 4 ? "\"mode\":1," : "\"mode\":0,"), std::string::npos) << f;
  }
}

TEST_F(replay, random_state_is_unsigned) {
  // Invader mode draws from random15 every play frame.
  script("1 down RIGHT\n2 up RIGHT\n3 down UP\n");
  ASSERT_EQ(run("s.txt --frames 60 --trace t.jsonl").code, 0);
  // The check for a minus sign proves something only if a state above 2147483647, the largest
  // signed value, turns up; this flag records that one did.
  bool high = false;
  for (const std::string& line : lines_of(slurp(path("t.jsonl")))) {
    const size_t at = line.find("\"random_state\":");
    ASSERT_NE(at, std::string::npos);
    // The quoted name and its colon take 15 characters, so the number starts at at + 15 and runs
    // to the next comma.
    const std::string value = line.substr(at + 15, line.find(',', at) - at - 15);
    ASSERT_NE(value[0], '-') << value;
    high = high || std::stoull(value) > 2147483647ull;
  }
  EXPECT_TRUE(high);
}

TEST_F(replay, pictures_show_the_front_surface_in_palette_colours) {
  script("");
  // Of frames 0 to 3, --every 2 picks 0 and 2.
  ASSERT_EQ(run("s.txt --frames 4 --png p --every 2").code, 0);
  EXPECT_TRUE(exists(path("p/frame-000000.png")));
  EXPECT_FALSE(exists(path("p/frame-000001.png")));
  EXPECT_TRUE(exists(path("p/frame-000002.png")));
  SDL_Surface* picture = IMG_Load(path("p/frame-000002.png").c_str());
  ASSERT_NE(picture, nullptr) << IMG_GetError();
  ASSERT_EQ(picture->w, 640);
  ASSERT_EQ(picture->h, 480);
  fixture::Rgb table[256];
  fixture::game_table(table);
  // The loaded picture may have another pixel format, so it is converted to one 32-bit value for
  // each pixel before it is read.
  SDL_Surface* rgb = SDL_ConvertSurfaceFormat(picture, SDL_PIXELFORMAT_RGB888, 0);
  ASSERT_NE(rgb, nullptr);
  for (int32_t x : {0, 300, 639}) {
    const int32_t y = 400;  // the backdrop, away from the labels and the cursor
    // The pitch is in bytes, so it is divided by 4 to step through rows of 32-bit pixels.
    const uint32_t p = static_cast<const uint32_t*>(rgb->pixels)[y * rgb->pitch / 4 + x];
    // The backdrop's colour index follows from the position: at x = 300, y = 400 it is 700 % 200 +
    // 2 = 102.
    const fixture::Rgb c = table[(x + y) % 200 + 2];
    // The mask drops the top byte, which holds no colour in this format.
    EXPECT_EQ(p & 0xFFFFFFu, uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue) << x;
  }
  SDL_FreeSurface(rgb);
  SDL_FreeSurface(picture);
}

// A game that fires, stops time, loses its hero (frame 2661 ends play), waits
// on the stage-over screen, goes back to the title (frame 2700) and starts
// again (frame 2710 sets up the stage).
constexpr const char* whole_game_script =
    "0 down UP\n1500 up UP\n1600 down RETURN\n1601 up RETURN\n2700 down DOWN\n2702 up DOWN\n"
    "2710 down UP\n2711 up UP\n";

// A run draws only the frames its outputs read; the draw log takes every
// frame's calls (their pixels only where a picture is read), and the
// self-check's frames simulated again draw nothing. Frames drawn or not end in the same World, and a picture built on
// earlier ones (the waiting screens write over the last play picture, the
// stage setup shows the picture before the last) is the same as when every
// frame is drawn.
TEST_F(replay, frames_left_undrawn_change_no_trace_and_no_picture) {
  script(whole_game_script);
  const std::string frames = "s.txt --frames 2720 ";
  const std::string at = "--at 1000,2662,2680,2700,2701,2709,2710,2711,2712";
  ASSERT_EQ(run(frames + "--trace all.trace --draw-log d.log --png all " + at).code, 0);
  ASSERT_EQ(run(frames + "--trace apart.trace --png apart " + at).code, 0);
  ASSERT_EQ(run(frames + "--trace bare.trace").code, 0);
  ASSERT_EQ(run(frames + "--sync-test 8 --draw-log sync.log --png sync " + at).code, 0);
  ASSERT_EQ(run(frames + "--draw-log calls.log").code, 0);  // no picture read: the calls without their pixels
  EXPECT_EQ(slurp(path("sync.log")), slurp(path("d.log")));
  EXPECT_EQ(slurp(path("calls.log")), slurp(path("d.log")));
  EXPECT_EQ(slurp(path("apart.trace")), slurp(path("all.trace")));
  EXPECT_EQ(slurp(path("bare.trace")), slurp(path("all.trace")));
  for (const char* frame : {"001000", "002662", "002680", "002700", "002701", "002709", "002710", "002711",
                            "002712"}) {
    const std::string name = std::string("/frame-") + frame + ".png";
    const std::string drawn = slurp(path("all" + name));
    EXPECT_FALSE(drawn.empty()) << frame;
    EXPECT_EQ(slurp(path("apart" + name)), drawn) << frame;
    EXPECT_EQ(slurp(path("sync" + name)), drawn) << frame;
  }
}

// The World a script ends in, played in the program's own process without
// pictures (as a run is checked by replaying it), is the runner's last.
TEST_F(replay, a_script_played_without_pictures_ends_as_the_runner_does) {
  script(std::string("high_score 4321\n") + whole_game_script + "2715 down ESCAPE\n");
  ASSERT_EQ(run("s.txt --frames 2720 --trace t.jsonl").code, 0);
  const std::vector<std::string> runner_lines = lines_of(slurp(path("t.jsonl")));
  ASSERT_EQ(runner_lines.size(), 2715u);
  ScriptReader reader;
  char error[512] = "";
  const std::string script_path = path("s.txt");
  ASSERT_TRUE(open_script(reader, script_path.c_str(), error, sizeof error)) << error;
  static World w;
  uint32_t played = 0;
  EXPECT_TRUE(play_script_frames(w, reader, 2720, played, error, sizeof error)) << error;
  close_script(reader);
  EXPECT_EQ(played, 2715u);
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(write_trace_line(file, played - 1, w));
  std::rewind(file);
  std::string line(40000, '\0');
  line.resize(std::fread(line.data(), 1, line.size(), file));
  std::fclose(file);
  EXPECT_EQ(line, runner_lines.back() + "\n");

  // A bad line stops the play once it is read, one event ahead.
  std::ofstream(path("bad.txt")) << "0 down UP\n5 down UP\n9 down WHAT\n";
  ScriptReader bad;
  const std::string bad_path = path("bad.txt");  // the reader keeps the name
  ASSERT_TRUE(open_script(bad, bad_path.c_str(), error, sizeof error)) << error;
  EXPECT_FALSE(play_script_frames(w, bad, 20, played, error, sizeof error));
  close_script(bad);
  EXPECT_EQ(played, 5u);
  EXPECT_NE(std::string(error).find("bad.txt:3"), std::string::npos) << error;
}

// ---- The sound track (--wav) ----

std::vector<int16_t> samples_of_wav(const std::string& bytes) {
  std::vector<int16_t> samples;
  // Samples start after the 44-byte header, low byte first: 0x34 0x12 gives 0x1234. The bytes are
  // made unsigned first, since a negative char would spread its sign over the high byte. An odd
  // byte at the end is left out.
  for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
    samples.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  return samples;
}

// A file that cannot be read gives an empty list, so callers check for that before they compare.
std::vector<int16_t> effect(const char* name) {
  return samples_of_wav(slurp(std::string(GRELMONT_ASSET_DIR "/sounds/") + name + ".wav"));
}

// Reads from the highest byte down: 44 AC 00 00 gives 0xAC44, which is 44100.
uint32_t le32(const std::string& bytes, std::size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

// At 44100 samples a second this is 0.03 seconds for each frame.
constexpr std::size_t frame_samples = 1323;

// An effect alone in the mix comes out at the master gain, rounded toward zero.
int32_t at_master_gain(int32_t sample) { return sample * sound_master_headroom / sound_unity; }

bool same_samples(const std::vector<int16_t>& track, std::size_t at, const std::vector<int16_t>& chunk,
                  std::size_t count) {
  if (at + count > track.size() || count > chunk.size()) return false;
  for (std::size_t i = 0; i < count; ++i)
    if (track[at + i] != at_master_gain(chunk[i])) return false;
  return true;
}

TEST_F(replay, sound_track_of_a_silent_script_is_silence) {
  script("");
  ASSERT_EQ(run("s.txt --frames 60 --wav w.wav --assets '" GRELMONT_ASSET_DIR "'").code, 0);
  const std::string bytes = slurp(path("w.wav"));
  // A header of 44 bytes, then 60 * 1323 samples of two bytes each, 158760 bytes in all.
  ASSERT_EQ(bytes.size(), 44 + 60 * frame_samples * 2);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  // In this header the sample rate is at byte 24 and the size of the sample data at byte 40.
  EXPECT_EQ(le32(bytes, 24), 44100u);
  EXPECT_EQ(le32(bytes, 40), 60 * frame_samples * 2);
  for (int16_t s : samples_of_wav(bytes)) ASSERT_EQ(s, 0);
}

TEST_F(replay, sound_track_has_each_effect_at_its_frame) {
  const std::string arguments = "s.txt --frames 40 --wav w.wav --assets '" GRELMONT_ASSET_DIR "'";
  // The cursor right and back, a start, then Up held: shots in play frames
  // 22, 25 and 28 (the cooldown of 3), over the formation's march.
  const std::string keys = "3 down RIGHT\n4 up RIGHT\n10 down LEFT\n11 up LEFT\n20 down UP\n";
  script(keys);
  ASSERT_EQ(run(arguments).code, 0);
  const std::string bytes = slurp(path("w.wav"));
  const std::vector<int16_t> track = samples_of_wav(bytes);
  ASSERT_EQ(track.size(), 40 * frame_samples);
  // The same game without the shots: Up let go before the first play frame.
  // Until a shot meets an invader, the two games differ by the shots alone.
  script(keys + "21 up UP\n");
  ASSERT_EQ(run(arguments).code, 0);
  const std::vector<int16_t> without_shots = samples_of_wav(slurp(path("w.wav")));
  ASSERT_EQ(without_shots.size(), track.size());

  const std::vector<int16_t> cursor = effect("cursor_moved");
  const std::vector<int16_t> start = effect("game_started");
  const std::vector<int16_t> shot = effect("hero_shot");
  ASSERT_FALSE(cursor.empty() || start.empty() || shot.empty());
  // Nothing before the first move; alone on the title screen, the effects are
  // exact at the master gain.
  for (std::size_t i = 0; i < 3 * frame_samples; ++i) ASSERT_EQ(track[i], 0) << i;
  EXPECT_TRUE(same_samples(track, 3 * frame_samples, cursor, cursor.size()));
  EXPECT_TRUE(same_samples(track, 10 * frame_samples, cursor, cursor.size()));
  EXPECT_TRUE(same_samples(track, 20 * frame_samples, start, 2 * frame_samples));

  std::vector<int32_t> shots(track.size(), 0);
  for (std::size_t frame : {22u, 25u, 28u})
    for (std::size_t i = 0; i < shot.size() && frame * frame_samples + i < shots.size(); ++i)
      shots[frame * frame_samples + i] += at_master_gain(shot[i]);
  // Below the limiter the mix adds, each voice rounded on its own.
  for (std::size_t i = 0; i < track.size(); ++i)
    ASSERT_NEAR(track[i] - without_shots[i], shots[i], 3) << "sample " << i << ", frame " << i / frame_samples;

  script(keys);
  ASSERT_EQ(run(arguments).code, 0);
  EXPECT_EQ(slurp(path("w.wav")), bytes) << "the same script gave another sound track";
}

// A pipe cannot be rewound: the header is a stream's, and the samples are
// those the file gets.
TEST_F(replay, sound_track_into_a_pipe_has_a_streams_header_and_the_same_samples) {
  script("3 down RIGHT\n4 up RIGHT\n20 down UP\n");
  const std::string arguments = "s.txt --frames 40 --assets '" GRELMONT_ASSET_DIR "' --wav ";
  ASSERT_EQ(run(arguments + "w.wav").code, 0);
  const std::string command = "cd '" + dir + "' && { '" GRELMONT_REPLAY "' " + arguments +
                              "/dev/stdout 2> piped.err; echo $? > piped.code; } | cat > piped.wav";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(slurp(path("piped.code")), "0\n") << slurp(path("piped.err"));
  EXPECT_EQ(slurp(path("piped.err")), "");
  const std::string file = slurp(path("w.wav"));
  const std::string piped = slurp(path("piped.wav"));
  ASSERT_EQ(piped.size(), file.size());
  EXPECT_EQ(le32(piped, 4), 0xFFFFFFFFu);
  EXPECT_EQ(le32(piped, 40), 0xFFFFFFFFu);
  EXPECT_EQ(piped.substr(8, 32), file.substr(8, 32));
  EXPECT_TRUE(piped.compare(44, std::string::npos, file, 44, std::string::npos) == 0);
}

// A file-size limit stands in for a full disk: the first picture that does
// not fit ends the run with the reason, and no short file is left.
TEST_F(replay, a_picture_that_cannot_be_written_whole_ends_the_run) {
  script("");
  const std::string command = "cd '" + dir + "' && trap '' XFSZ && ulimit -f 1 && '" GRELMONT_REPLAY
                              "' s.txt --frames 5 --png pictures --assets . > stdout 2> stderr";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(slurp(path("stderr")),
            "grelmont-replay: cannot write 'pictures/frame-000000.png': File too large\n");
  EXPECT_FALSE(exists(path("pictures/frame-000000.png")));
}

TEST_F(replay, sound_track_without_the_sounds_ends_with_code_one) {
  script("");
  // The fixture's directory has no sounds, and without --assets they are looked for there, hence
  // the ./ in the message.
  const RunResult r = run("s.txt --frames 5 --wav w.wav");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("./sounds/hero_shot.wav"), std::string::npos) << r.err;
}

}  // namespace
