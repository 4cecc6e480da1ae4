// The headless runner end to end, as a program, each figure against its peer
// in pairs of runs taken in turns, with the spread of the pairs:
// - without outputs against the core alone on the same script (core_bench
//   --script), in every mode: the runner's cost a frame is that of a long
//   run less that of a one-frame run (its start-up: the font, the pictures);
// - an hour of play (120,000 frames of every mode) as a whole;
// - --sync-test 8 against a plain run of the same script;
// - the trace and the draw log as bytes of output a second and their cost a
//   frame over a run without.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_table.h"

extern char** environ;

namespace {

// Runs a program to its end, stdout to `out` when given; its exit status.
int run(const std::vector<std::string>& args, const char* out) {
  // The pointers lead into the strings of args, which must stay alive and unchanged until the
  // spawn; the null entry ends the list.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Without a file name the child keeps this process's stdout.
  if (out != nullptr) posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  // Stays -1 when the spawn fails, so a caller's test against 0 covers that too. After a wait it
  // holds the raw wait status: on Linux an exit code of 1 comes back as 256.
  int status = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return status;
}

std::string directory;
// Set by a failed replay and never cleared, so the remaining rows are still measured and main
// reports it at the end.
bool failed = false;

std::string write_script(const char* mode, uint32_t frames) {
  const std::string path = directory + "/" + mode + "-" + std::to_string(frames) + ".txt";
  if (run({RANDOM_SCRIPT_PATH, "7", std::to_string(frames), mode}, path.c_str()) != 0) failed = true;
  return path;
}

// Seconds of a whole run of the runner with the extra arguments.
double replay_seconds(const std::string& script, uint32_t frames, std::vector<std::string> extra = {}) {
  std::vector<std::string> args{GRELMONT_REPLAY_PATH, script, "--frames", std::to_string(frames),
                                "--assets", GRELMONT_ASSET_DIR};
  args.insert(args.end(), extra.begin(), extra.end());
  const double start = bench::seconds_now();
  if (run(args, nullptr) != 0) failed = true;
  return bench::seconds_now() - start;
}

// The core alone on the script, as core_bench measures it in its own process.
double core_seconds_per_frame(const std::string& script, uint32_t frames) {
  const std::string out = directory + "/core.txt";
  if (run({CORE_BENCH_PATH, "--script", script, "--frames", std::to_string(frames)}, out.c_str()) != 0) {
    failed = true;
    return 1.0;
  }
  double seconds = 1.0;
  std::ifstream(out) >> seconds;
  return seconds;
}

std::string spread(std::vector<double> values, const char* format) {
  std::sort(values.begin(), values.end());
  char text[96];
  const std::string low = [&] { std::snprintf(text, sizeof text, format, values.front()); return std::string(text); }();
  std::snprintf(text, sizeof text, format, values.back());
  return low + " to " + text;
}

void runner_against_core(const char* mode) {
  constexpr uint32_t frames = 400000;
  const std::string script = write_script(mode, frames);
  std::vector<double> runner, core, ratios;
  for (int r = 0; r < 7; ++r) {
    const double whole = replay_seconds(script, frames);
    const double start_up = replay_seconds(script, 1);
    const double alone = core_seconds_per_frame(script, frames);
    const double per_frame = (whole - start_up) / (frames - 1);
    runner.push_back(per_frame);
    core.push_back(alone);
    ratios.push_back(per_frame / alone);
  }
  const double ratio = bench::median(ratios);
  char measure[160], peer[96], figure[128];
  std::snprintf(measure, sizeof measure, "runner without outputs, %s mode, 400,000 frames, %.3f us a frame", mode,
                bench::median(runner) * 1e6);
  std::snprintf(peer, sizeof peer, "core alone, same script, %.3f us a frame", bench::median(core) * 1e6);
  std::snprintf(figure, sizeof figure, "%.2f x (7 pairs: %s)", ratio, spread(ratios, "%.2f").c_str());
  bench::row(measure, peer, "<= 1.3 x the core", figure, ratio <= 1.3);
}

void hour_of_play(const std::string& script) {
  std::vector<double> hours;
  for (int r = 0; r < 5; ++r) hours.push_back(replay_seconds(script, 120000));
  const double hour = bench::median(hours);
  char figure[128];
  std::snprintf(figure, sizeof figure, "%.3f s (5 runs: %s s)", hour, spread(hours, "%.3f").c_str());
  bench::row("runner end to end, 120,000 frames of every mode, no outputs", "-", "<= 2 s", figure, hour <= 2.0);
}

void sync_test_against_plain(const std::string& script) {
  constexpr uint32_t frames = 120000;
  std::vector<double> synced, plain, ratios;
  for (int r = 0; r < 5; ++r) {
    const double start_up = replay_seconds(script, 1);
    const double with = replay_seconds(script, frames, {"--sync-test", "8"}) - start_up;
    const double without = replay_seconds(script, frames) - start_up;
    synced.push_back(with / frames);
    plain.push_back(without / frames);
    ratios.push_back(with / without);
  }
  const double ratio = bench::median(ratios);
  char measure[160], peer[96], figure[128];
  std::snprintf(measure, sizeof measure, "runner --sync-test 8, 120,000 frames of every mode, %.2f us a frame",
                bench::median(synced) * 1e6);
  std::snprintf(peer, sizeof peer, "plain run, %.3f us a frame", bench::median(plain) * 1e6);
  std::snprintf(figure, sizeof figure, "%.2f x (5 pairs: %s)", ratio, spread(ratios, "%.2f").c_str());
  bench::row(measure, peer, "<= 3 x the plain run", figure, ratio <= 3.0);
}

// Bytes of the output of a run, written once to a file.
double output_bytes(const std::string& script, uint32_t frames, const char* option) {
  const std::string path = directory + "/output";
  replay_seconds(script, frames, {option, path});
  struct stat info {};
  const double bytes = stat(path.c_str(), &info) == 0 ? static_cast<double>(info.st_size) : 0.0;
  std::remove(path.c_str());
  return bytes;
}

void output_rate(const std::string& script, const char* option, const char* what, const char* note) {
  constexpr uint32_t frames = 120000;
  const double bytes_per_frame = output_bytes(script, frames, option) / frames;
  std::vector<double> rates, costs;
  for (int r = 0; r < 7; ++r) {
    const double without = replay_seconds(script, frames);
    const double with = replay_seconds(script, frames, {option, "/dev/null"});
    const double cost = std::max(with - without, 1e-9) / frames;
    costs.push_back(cost);
    rates.push_back(bytes_per_frame / cost / 1e9);
  }
  const double rate = bench::median(rates);
  char measure[200], peer[96], figure[128];
  std::snprintf(measure, sizeof measure, "runner %s, 120,000 frames, %.0f bytes a frame, %.2f us a frame more%s",
                what, bytes_per_frame, bench::median(costs) * 1e6, note);
  std::snprintf(peer, sizeof peer, "the run without, in turns");
  std::snprintf(figure, sizeof figure, "%.2f GB/s (7 pairs: %s)", rate, spread(rates, "%.2f").c_str());
  bench::row(measure, peer, ">= 1.5 GB/s of text", figure, rate >= 1.5);
}

}  // namespace

int main() {
  char dir[] = "/tmp/grelmont-runner-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  directory = dir;
  for (const char* mode : {"normal", "invader", "versus", "mixed"}) runner_against_core(mode);
  const std::string hour = write_script("mixed", 120000);
  hour_of_play(hour);
  sync_test_against_plain(hour);
  output_rate(hour, "--trace", "with a trace", "");
  output_rate(hour, "--draw-log", "with a draw log", " (the calls logged, no pixels drawn)");
  if (std::system(("rm -rf '" + directory + "'").c_str()) != 0) failed = true;
  if (failed) std::fprintf(stderr, "runner_bench: a run failed\n");
  return failed ? 1 : 0;
}
