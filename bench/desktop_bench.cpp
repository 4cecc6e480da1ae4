// The desktop program at 33 frames per second under its own Xvfb, side by side
// with the bare presentation program on the same display, five runs. Prints
// the benchmark table's rows: grelmont's processor time against the bare
// program's (median of the runs), its frame periods against the bare
// program's, which is paced the same way (all periods of all runs), and its
// first frame after the start of the process against the bare program's
// (medians of the runs).
// The game plays normal mode with Up held (marching, firing, hits) throughout,
// without the keyboard's auto-repeat, whose rate is the user's setting.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_process.h"
#include "bench/bench_table.h"

namespace {

constexpr auto warm_up = std::chrono::seconds(3);
constexpr auto measured = std::chrono::seconds(10);
constexpr int runs = 5;

uint64_t monotonic_us() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

struct FrameTimes {
  uint64_t start_us;
  uint64_t presented_us;
};

std::vector<FrameTimes> read_frame_log(const std::string& path) {
  std::ifstream in(path);
  std::vector<FrameTimes> frames;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    uint64_t frame = 0;
    uint64_t clock_ms = 0;
    FrameTimes t{};
    if (fields >> frame >> clock_ms >> t.start_us >> t.presented_us) frames.push_back(t);
  }
  return frames;
}

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  std::size_t index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

// Frame periods in ms of the frames that began inside [from_us, to_us].
std::vector<double> periods_between(const std::vector<FrameTimes>& frames, uint64_t from_us, uint64_t to_us) {
  std::vector<double> periods;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    if (frames[i - 1].start_us < from_us || frames[i].start_us > to_us) continue;
    periods.push_back(static_cast<double>(frames[i].start_us - frames[i - 1].start_us) / 1000.0);
  }
  return periods;
}

struct Run {
  bool ran;
  double cpu_ratio;
  double game_ms_per_s;
  double bare_ms_per_s;
  double first_frame_ms;
  double bare_first_frame_ms;
  std::vector<double> periods;
  std::vector<double> bare_periods;
};

// Waits until a window of that title is shown (the "sleep 0" keeps xdotool
// from printing it); false when xdotool failed.
bool wait_for_window(const char* title) {
  pid_t search = spawn({"xdotool", "search", "--sync", "--onlyvisible", "--name", title, "sleep", "0"}, nullptr);
  int status = 1;
  if (search > 0) waitpid(search, &status, 0);
  return search > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Run run_once(const std::string& frame_log, const std::string& bare_frame_log, const std::string& errors) {
  Run result{false, 0, 0, 0, 0, 0, {}, {}};
  // grelmont with its default settings, whatever the user's are.
  const std::string files = std::string(BENCH_WORK_DIR) + "/desktop_bench_home";
  setenv("XDG_CONFIG_HOME", (files + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (files + "/data").c_str(), 1);
  // Without sound, as the bare program: the sound's cost has a row of its own.
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  pid_t xvfb = start_xvfb();
  if (xvfb < 0) {
    std::fprintf(stderr, "desktop_bench: cannot start Xvfb (Debian package xvfb)\n");
    return result;
  }
  // Without a window manager SDL gives a window the focus as it shows it: the
  // bare program's window must be up before grelmont's takes the focus, or
  // grelmont loses it and pauses. So grelmont starts once that window is up.
  const uint64_t bare_started_us = monotonic_us();
  pid_t bare = spawn({BARE_PRESENT_PATH, bare_frame_log}, nullptr);
  const bool bare_shown = wait_for_window("^bare presentation$");
  uint64_t started_us = monotonic_us();
  pid_t game = bare_shown ? spawn({GRELMONT_PATH, "--window", "--frame-log", frame_log}, GRELMONT_ASSET_DIR, errors.c_str())
                         : -1;
  const bool holding_up = game > 0 && hold_up_in_game_window();
  std::this_thread::sleep_for(warm_up);
  uint64_t from_us = monotonic_us();
  uint64_t game_from = cpu_ns(game);
  uint64_t bare_from = cpu_ns(bare);
  std::this_thread::sleep_for(measured);
  uint64_t game_cpu = cpu_ns(game) - game_from;
  uint64_t bare_cpu = cpu_ns(bare) - bare_from;
  uint64_t to_us = monotonic_us();
  stop(game);
  stop(bare);
  stop(xvfb);
  std::vector<FrameTimes> frames = read_frame_log(frame_log);
  result.periods = periods_between(frames, from_us, to_us);
  const std::vector<FrameTimes> bare_frames = read_frame_log(bare_frame_log);
  result.bare_periods = periods_between(bare_frames, from_us, to_us);
  if (game < 0 || bare < 0 || !holding_up || result.periods.size() < 100 || result.bare_periods.size() < 100 ||
      bare_cpu == 0) {
    std::fprintf(stderr, "desktop_bench: the programs did not run (see %s, %s, %s and xdotool)\n",
                 frame_log.c_str(), bare_frame_log.c_str(), errors.c_str());
    return result;
  }
  result.ran = true;
  result.cpu_ratio = static_cast<double>(game_cpu) / static_cast<double>(bare_cpu);
  const double seconds = static_cast<double>(to_us - from_us) / 1e6;
  result.game_ms_per_s = static_cast<double>(game_cpu) / 1e6 / seconds;
  result.bare_ms_per_s = static_cast<double>(bare_cpu) / 1e6 / seconds;
  result.first_frame_ms = static_cast<double>(frames[0].presented_us - started_us) / 1000.0;
  result.bare_first_frame_ms = static_cast<double>(bare_frames[0].presented_us - bare_started_us) / 1000.0;
  return result;
}

double lowest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double highest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

}  // namespace

int main() {
  const std::string frame_log = std::string(BENCH_WORK_DIR) + "/desktop_bench_frames.txt";
  const std::string bare_frame_log = std::string(BENCH_WORK_DIR) + "/desktop_bench_bare_frames.txt";
  const std::string errors = std::string(BENCH_WORK_DIR) + "/desktop_bench_errors.txt";
  std::vector<double> ratios, firsts, bare_firsts, periods, bare_periods, game_ms, bare_ms;
  for (int r = 0; r < runs; ++r) {
    // A run in which grelmont did not play (on a loaded machine a window can
    // be slow to show, or grelmont's can lose the focus and pause) is taken
    // again, twice at most.
    Run run = run_once(frame_log, bare_frame_log, errors);
    for (int attempt = 1; !run.ran && attempt < 3; ++attempt) run = run_once(frame_log, bare_frame_log, errors);
    if (!run.ran) return 1;
    ratios.push_back(run.cpu_ratio);
    game_ms.push_back(run.game_ms_per_s);
    bare_ms.push_back(run.bare_ms_per_s);
    firsts.push_back(run.first_frame_ms);
    bare_firsts.push_back(run.bare_first_frame_ms);
    periods.insert(periods.end(), run.periods.begin(), run.periods.end());
    bare_periods.insert(bare_periods.end(), run.bare_periods.begin(), run.bare_periods.end());
  }
  const double ratio = percentile(ratios, 0.5);
  const double median = percentile(periods, 0.5);
  const double p99 = percentile(periods, 0.99);
  const double first = percentile(firsts, 0.5);
  char measure[128], peer[96], figure[96];
  std::snprintf(measure, sizeof measure, "desktop program: processor time, 5 runs of 10 s, %.1f ms/s",
                percentile(game_ms, 0.5));
  std::snprintf(peer, sizeof peer, "bare presenter, same runs, %.1f ms/s", percentile(bare_ms, 0.5));
  std::snprintf(figure, sizeof figure, "%.3f x (runs %.3f to %.3f)", ratio, lowest(ratios), highest(ratios));
  bench::row(measure, peer, "<= 1.1 x", figure, ratio <= 1.1);
  std::snprintf(peer, sizeof peer, "bare presenter, same runs, %.2f ms", percentile(bare_periods, 0.5));
  std::snprintf(figure, sizeof figure, "%.2f ms", median);
  bench::row("desktop program: frame period, median", peer, "30.0 to 30.5 ms", figure,
             median >= 30.0 && median <= 30.5);
  std::snprintf(peer, sizeof peer, "bare presenter, same runs, %.2f ms", percentile(bare_periods, 0.99));
  std::snprintf(figure, sizeof figure, "%.2f ms", p99);
  bench::row("desktop program: frame period, 99th percentile", peer, "<= 31 ms", figure, p99 <= 31.0);
  std::snprintf(peer, sizeof peer, "bare presenter, same runs, %.1f ms", percentile(bare_firsts, 0.5));
  std::snprintf(figure, sizeof figure, "%.1f ms (worst %.1f)", first, highest(firsts));
  bench::row("desktop program: first frame after the start, median of 5", peer, "<= 100 ms", figure,
             first <= 100.0);
  return 0;
}
