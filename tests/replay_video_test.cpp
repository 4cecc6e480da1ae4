// grelmont-replay --video as a program: what ffprobe and ffmpeg read back from
// its files (streams, rate, frame count, duration, pictures against --png,
// sound against --wav), and the inputs it refuses.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runner/replay_progress.h"
#include "tests/fixture_bmp.h"

namespace {

// Runs the replay program through the shell in a temporary directory and compares its video files
// with the PNG pictures and the WAV track that the same program writes. The set-up makes the key
// script s.txt, which replay() feeds to the program; probe() and the decoders then hand the result
// to ffprobe and ffmpeg. These helpers go through shell(), which overwrites the same two capture
// files on every call and so copies their contents into the Outcome at once. psnr() and best_lag()
// turn decoded pictures and sound into numbers, since lossy codecs give no equal bytes. The last
// test calls progress_line() directly and starts no program.
constexpr int frames = 450;
constexpr int width = 640;
constexpr int height = 480;
// One frame lasts 30 ms, and 44100 samples a second * 0.03 s = 1323. The whole script is therefore
// 450 * 1323 = 595350 samples long.
constexpr int samples_per_frame = 1323;

// A file that is missing or cannot be opened reads as an empty string, the same as an empty file.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

struct Outcome {
  // The exit status of the shell line, or -1 when the shell itself did not exit normally.
  int code;
  std::string out;
  std::string err;
};

class Video : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fixture::temporary_directory("video");
    ASSERT_FALSE(dir.empty());
    // The script length must equal the --frames value that replay() passes, so both come from
    // `frames`. A fatal failure here keeps the test body from running.
    ASSERT_EQ(shell("'" RANDOM_SCRIPT "' 11 " + std::to_string(frames) + " mixed > s.txt").code, 0);
  }
  void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0); }

  std::string path(const std::string& name) const { return dir + "/" + name; }

  Outcome shell(const std::string& command) const {
    // The braces make the redirections cover a compound command as a whole, such as the loop in
    // the kill test. Because "; }" is appended, a command must not end in ";" or "&".
    const std::string line =
        "cd '" + dir + "' && { " + command + "; } > '" + path("stdout") + "' 2> '" + path("stderr") + "'";
    const int status = std::system(line.c_str());
    return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(path("stdout")), slurp(path("stderr"))};
  }

  Outcome replay(const std::string& arguments) const {
    return shell("'" GRELMONT_REPLAY "' s.txt --frames " + std::to_string(frames) +
                 " --assets '" GRELMONT_ASSET_DIR "' " + arguments);
  }

  // ffprobe's entries of the file (of its picture stream alone with `picture`).
  std::string probe(const std::string& file, const std::string& entries, bool picture = false) const {
    // -count_frames makes ffprobe decode the stream, so nb_read_frames is what can really be read,
    // not what the header claims. The wrappers are left out, which gives plain key=value lines for
    // comparing. The exit code is dropped: a failed probe shows up as text that does not match.
    return shell("ffprobe -v error -count_frames -of default=noprint_wrappers=1 " +
                 std::string(picture ? "-select_streams v " : "") + "-show_entries " + entries + " '" + file + "'")
        .out;
  }

  // Frames of a video, decoded to RGB by ffmpeg; empty when it fails.
  std::vector<std::string> decode_frames(const std::string& file, const std::vector<int>& wanted, int scale) const {
    std::string select;
    // Frames 0 and 97 give eq(n\,0)+eq(n\,97), a sum that is non-zero just for the wanted frames.
    // The comma is escaped because ffmpeg would otherwise read it as a separator between filters.
    for (int f : wanted) select += (select.empty() ? "eq(n\\," : "+eq(n\\,") + std::to_string(f) + ")";
    // Passthrough keeps ffmpeg from repeating pictures to fill the time gaps between the selected
    // frames, which would spoil the byte count checked below.
    const Outcome r = shell("ffmpeg -v error -i '" + file + "' -vf \"select='" + select +
                        "'\" -vsync passthrough -f rawvideo -pix_fmt rgb24 -");
    const std::size_t size = static_cast<std::size_t>(width * scale * height * scale * 3);
    std::vector<std::string> pictures;
    // The output has no marks between pictures, so its exact size is the proof that each wanted
    // frame came once: at scale 2 a picture is 1280 * 960 * 3 = 3686400 bytes. Pictures arrive in
    // stream order, so `wanted` must be ascending and without repeats for entry i to be picture i.
    if (r.code != 0 || r.out.size() != size * wanted.size()) return pictures;
    for (std::size_t i = 0; i < wanted.size(); ++i) pictures.push_back(r.out.substr(i * size, size));
    return pictures;
  }

  // The runner's picture of a frame, read by SDL_image and scaled here.
  std::string png_scaled(int frame, int scale) const {
    char name[64];
    std::snprintf(name, sizeof name, "png/frame-%06d.png", frame);
    SDL_Surface* loaded = IMG_Load(path(name).c_str());
    if (loaded == nullptr) return {};
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(loaded);
    if (rgb == nullptr) return {};
    // Packed rows without padding, the layout of ffmpeg's rawvideo output, so that the two strings
    // can be compared byte by byte.
    std::string out(static_cast<std::size_t>(rgb->w * scale * rgb->h * scale * 3), '\0');
    for (int y = 0; y < rgb->h * scale; ++y) {
      for (int x = 0; x < rgb->w * scale; ++x) {
        // The integer divisions repeat each source pixel scale times both ways: at scale 2, output
        // pixel (3, 5) comes from source pixel (1, 2). Rows are stepped by the pitch because SDL
        // may pad them beyond width * 3.
        const uint8_t* p = static_cast<const uint8_t*>(rgb->pixels) + (y / scale) * rgb->pitch + (x / scale) * 3;
        std::memcpy(&out[static_cast<std::size_t>((y * rgb->w * scale + x) * 3)], p, 3);
      }
    }
    SDL_FreeSurface(rgb);
    return out;
  }

  // The decoded sound of a video as 16-bit mono at 44.1 kHz.
  std::vector<int16_t> decode_sound(const std::string& file) const {
    // Resampling to the rate of the WAV lets sample positions be compared directly, also for Opus,
    // which decodes at 48 kHz.
    const Outcome r = shell("ffmpeg -v error -i '" + file + "' -vn -ac 1 -ar 44100 -f s16le -");
    std::vector<int16_t> samples(r.out.size() / 2);
    std::memcpy(samples.data(), r.out.data(), samples.size() * 2);
    return samples;
  }

  std::vector<int16_t> wav_samples(const std::string& file) const {
    const std::string bytes = slurp(file);
    // Takes the header to be 44 bytes and everything after it to be samples. A file of 44 bytes or
    // fewer, a missing one included, gives no samples.
    std::vector<int16_t> samples(bytes.size() > 44 ? (bytes.size() - 44) / 2 : 0);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
  }

  std::string dir;
};

using video = Video;

// Peak signal-to-noise ratio in dB over all colour bytes. `b` must be at least as long as `a`,
// which the caller asserts first. If every byte were off by 2, the mean square error would be 4
// and the result about 42.1 dB, just above the floor of 40 used for H.264.
double psnr(const std::string& a, const std::string& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Through uint8_t because plain char may be signed: a byte of 200 would otherwise count as
    // -56.
    const double d = static_cast<uint8_t>(a[i]) - static_cast<double>(static_cast<uint8_t>(b[i]));
    sum += d * d;
  }
  const double mse = sum / static_cast<double>(a.size());
  return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

struct Match {
  int lag;             // decoded sample i matches track sample i + offset + lag
  double correlation;  // normalised, at that lag
};

// The lag within +-max_lag where `decoded` best matches `track` from `offset`.
Match best_lag(const std::vector<int16_t>& decoded, const std::vector<int16_t>& track, std::size_t offset,
               int max_lag) {
  // A correlation lies between -1 and 1, so -2 lets the first lag tried replace this start value.
  Match best{0, -2};
  const std::size_t margin = static_cast<std::size_t>(max_lag);
  for (int lag = -max_lag; lag <= max_lag; ++lag) {
    double ab = 0, aa = 0, bb = 0;
    // Leaves out max_lag samples at both ends, so that a negative lag cannot reach before
    // `offset`. With offset 0 and lag -200, the first i of 200 gives j = 0 rather than an index
    // below zero.
    for (std::size_t i = margin; i + margin < decoded.size(); ++i) {
      const std::size_t j = static_cast<std::size_t>(static_cast<long>(offset + i) + lag);
      if (j >= track.size()) break;
      const double a = decoded[i];
      const double b = track[j];
      ab += a * b;
      aa += a * a;
      bb += b * b;
    }
    // Silence on either side counts as no match instead of dividing by zero. With no decoded sound
    // at all the result is lag -max_lag and correlation 0, which fails both checks of the caller.
    const double c = aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
    if (c > best.correlation) best = {lag, c};
  }
  return best;
}

TEST_F(video, mp4_and_webm_hold_every_frame_at_the_game_rate_with_the_sound_of_the_wav) {
  ASSERT_EQ(replay("--wav track.wav").code, 0);
  const std::vector<int16_t> track = wav_samples(path("track.wav"));
  ASSERT_EQ(track.size(), std::size_t{frames} * samples_per_frame);
  double energy = 0;
  for (int16_t s : track) energy += std::abs(s);
  ASSERT_GT(energy, 0) << "the script plays no sound, so the sound check would prove nothing";
  const struct {
    const char* file;
    const char* options;
    int from, to;
    const char* codecs;
    const char* time_base;  // a frame lasts exactly 3 hundredths, or 30 thousandths
  } cases[] = {
      {"a.mp4", "", 0, frames, "codec_name=h264\ncodec_name=aac\n", "1/100"},
      {"a.webm", "", 0, frames, "codec_name=vp9\ncodec_name=opus\n", "1/1000"},
      {"cut.mp4", "--from 100 --to 400", 100, 400, "codec_name=h264\ncodec_name=aac\n", "1/100"},
      {"cut.webm", "--from 120 --to 300 --video-scale 3", 120, 300, "codec_name=vp9\ncodec_name=opus\n", "1/1000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Outcome r = replay(std::string("--video ") + c.file + " " + c.options);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "") << "no progress bar off a terminal";
    EXPECT_EQ(probe(c.file, "stream=codec_name"), c.codecs);
    const std::string picture =
        probe(c.file, "stream=r_frame_rate,nb_read_frames,color_space,color_range,width,time_base", true);
    // Without the option the expected scale is 2, so a width of 1280. The search is for the
    // literal text "scale 3"; a case with another scale needs this line changed too.
    const int scale = std::strstr(c.options, "scale 3") != nullptr ? 3 : 2;
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "width=%d\ncolor_range=tv\ncolor_space=bt709\nr_frame_rate=100/3\ntime_base=%s\nnb_read_frames=%d\n",
                  width * scale, c.time_base, c.to - c.from);
    EXPECT_EQ(picture, expected);
    // Skips the 9 characters of "duration=".
    const double duration = std::atof(probe(c.file, "format=duration").substr(9).c_str());
    // One frame of tolerance, as the sound track need not end exactly with the last picture. For
    // cut.mp4 the target is 300 * 0.03 = 9 s.
    EXPECT_NEAR(duration, (c.to - c.from) * 0.03, 0.03);

    const std::vector<int16_t> sound = decode_sound(path(c.file));
    EXPECT_NEAR(static_cast<double>(sound.size()), (c.to - c.from) * samples_per_frame, samples_per_frame);
    // A cut video starts at its --from frame, so its sound is looked for that far into the full
    // track: from frame 100 that is sample 132300.
    const Match m = best_lag(sound, track, static_cast<std::size_t>(c.from) * samples_per_frame, 200);
    EXPECT_LE(std::abs(m.lag), 1) << "the effects start at other samples than in the WAV";
    EXPECT_GT(m.correlation, 0.9);
  }
}

TEST_F(video, lossless_frames_equal_the_pictures_and_sound_and_h264_comes_close) {
  // Must name the same frames as the --at list below, in ascending order as decode_frames() needs
  // them.
  const std::vector<int> chosen{0, 97, 233, 391, frames - 1};
  ASSERT_EQ(replay("--png png --at 0,97,233,391,449 --wav track.wav").code, 0);
  const struct {
    const char* file;
    const char* options;
    int scale;
    double floor_db;  // INFINITY: every pixel equal
  } cases[] = {
      {"l.mkv", "--video-lossless", 2, INFINITY},
      {"l.mp4", "--video-lossless --video-scale 3", 3, INFINITY},
      {"h.mp4", "", 2, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Outcome r = replay(std::string("--video ") + c.file + " " + c.options);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> decoded = decode_frames(path(c.file), chosen, c.scale);
    ASSERT_EQ(decoded.size(), chosen.size());
    for (std::size_t i = 0; i < chosen.size(); ++i) {
      const std::string expected = png_scaled(chosen[i], c.scale);
      ASSERT_EQ(expected.size(), decoded[i].size());
      const double db = psnr(decoded[i], expected);
      // Equality is decided on the bytes themselves; the dB value only tells how far off a failing
      // frame is.
      if (std::isinf(c.floor_db)) EXPECT_TRUE(decoded[i] == expected) << "frame " << chosen[i] << ": " << db << " dB";
      else EXPECT_GE(db, c.floor_db) << "frame " << chosen[i];
    }
  }
  EXPECT_TRUE(decode_sound(path("l.mkv")) == wav_samples(path("track.wav"))) << "FLAC keeps every sample";
}

TEST_F(video, refuses_bad_inputs_with_code_two_and_leaves_no_file) {
  // A regular file used as a directory in one of the paths below. The end of the test checks that
  // it kept its content.
  std::ofstream(path("plain")) << "x";
  ASSERT_EQ(symlink("/dev/full", path("full.mp4").c_str()), 0);  // a full disk
  const struct {
    std::string arguments;
    std::string message;
    std::string left;  // a path that must not exist afterwards
  } cases[] = {
      {"--video a.avi", "--video writes .mp4 (H.264 and AAC) or .webm (VP9 and Opus), or .mkv with --video-lossless, not 'a.avi'", "a.avi"},
      {"--video a.mkv", "not 'a.mkv'", "a.mkv"},
      {"--video a.webm --video-lossless", "--video-lossless writes .mkv", "a.webm"},
      {"--video missing/a.mp4", "cannot write the video 'missing/a.mp4': No such file or directory", "missing/a.mp4.part"},
      {"--video plain/a.mp4", "cannot write the video 'plain/a.mp4': Not a directory", "plain/a.mp4.part"},
      {"--video full.mp4", "'full.mp4': No space left on device", "full.mp4.part"},
      {"--video /dev/full", "'/dev/full': No space left on device", "/dev/full.part"},
      {"--video a.mp4 --from 300 --to 200", "--from must come before --to", "a.mp4"},
      {"--video a.mp4 --from 200 --to 200", "--from must come before --to", "a.mp4"},
      {"--video a.mp4 --to 451", "--to is past --frames", "a.mp4"},
      {"--video a.mp4 --video-scale 0", "--video-scale needs a whole number from 1 to 8, not '0'", "a.mp4"},
      {"--from 3", "need --video", "a.mp4"},
      {"--video s.txt.mp4 --trace s.txt.mp4", "are the same file", "s.txt.mp4.part"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome r = replay(c.arguments);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // An absolute path is checked as it stands, others inside the test's directory. `left` must
    // not be empty, because front() reads its first character.
    EXPECT_FALSE(exists(c.left.front() == '/' ? c.left : path(c.left)));
  }
  EXPECT_EQ(slurp(path("plain")), "x");
}

TEST_F(video, a_failed_or_killed_run_keeps_the_old_file_and_a_good_one_replaces_it) {
  std::ofstream(path("old.mp4")) << "old";
  std::ofstream(path("bad.txt")) << "0 down UP\n5 down NOSUCHKEY\n";
  // Spelled out instead of using replay(), which would read the valid s.txt.
  const Outcome bad = shell("'" GRELMONT_REPLAY "' /dev/stdin --frames 20 --assets '" GRELMONT_ASSET_DIR
                        "' --video old.mp4 < bad.txt");
  EXPECT_EQ(bad.code, 2);
  EXPECT_EQ(slurp(path("old.mp4")), "old");
  EXPECT_FALSE(exists(path("old.mp4.part")));
  // Ended by a signal while it writes: the old file stays, no unfinished one.
  const Outcome killed = shell("'" GRELMONT_REPLAY "' s.txt --frames 450 --assets '" GRELMONT_ASSET_DIR
                               "' --video old.mp4 --video-scale 8 & pid=$!; for i in $(seq 200); do "
                               "[ -e old.mp4.part ] && break; sleep 0.05; done; kill -TERM $pid; wait $pid; echo $?");
  // The shell reports a process ended by a signal as 128 plus its number, and SIGTERM is 15. A run
  // that finished before the signal would print 0.
  EXPECT_EQ(killed.out, "143\n");
  EXPECT_EQ(slurp(path("old.mp4")), "old");
  EXPECT_FALSE(exists(path("old.mp4.part")));
  ASSERT_EQ(replay("--video old.mp4 --to 30").code, 0);
  EXPECT_EQ(probe("old.mp4", "stream=nb_read_frames", true), "nb_read_frames=30\n");
}

TEST(progress, the_bar_counts_frames_rate_and_time_left) {
  Progress p;
  p.total = 1000;
  // Times are in microseconds: the first call below is 2 s after the start, the second 10 s.
  p.start_us = 1000000;
  p.done = 250;
  char line[160];
  progress_line(p, 3000000, line, sizeof line);  // 250 frames in 2 s: 125 a second, 6 s left
  // A quarter of the 30 cells is 7.5, and the half cell is not drawn.
  EXPECT_STREQ(line, "[#######.......................] 250/1000 frames, 125 frames/s, 0:06 left");
  p.done = 1000;
  progress_line(p, 11000000, line, sizeof line);
  EXPECT_STREQ(line, "[##############################] 1000/1000 frames, 100 frames/s, 0:00 left");
}

}  // namespace
