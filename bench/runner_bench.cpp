// The headless runner end to end, as a program: an hour of play (120,000
// frames of a random script of every mode) without outputs, and the cost of a
// trace and of a draw log against runs without, taken in turns.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

std::string script_path;
// Set by a failed replay and never cleared, so the remaining rows are still measured and main
// reports it at the end.
bool failed = false;

// Wall time of the whole process, its start and exit included. The output option writes to
// /dev/null, which leaves out the cost of a disk.
double replay_seconds(uint32_t frames, const char* output_option) {
  std::vector<std::string> args{GRELMONT_REPLAY_PATH, script_path, "--frames", std::to_string(frames),
                                "--assets", GRELMONT_ASSET_DIR};
  if (output_option != nullptr) {
    args.push_back(output_option);
    args.push_back("/dev/null");
  }
  const double start = bench::seconds_now();
  if (run(args, nullptr) != 0) failed = true;
  return bench::seconds_now() - start;
}

void output_cost(const char* option, const char* what) {
  constexpr uint32_t frames = 20000;
  std::vector<double> ratios, with, without;
  // Each ratio compares two neighbouring runs, so a slow change in the machine's speed touches
  // both sides: 0.50 s without and 0.60 s with give 1.2. The verdict uses the median of these
  // ratios, not the ratio of the two medians printed.
  for (int r = 0; r < 7; ++r) {
    const double a = replay_seconds(frames, nullptr);
    const double b = replay_seconds(frames, option);
    without.push_back(a);
    with.push_back(b);
    ratios.push_back(b / a);
  }
  const double ratio = bench::median(ratios);
  char measure[128], peer[64], figure[64];
  std::snprintf(measure, sizeof measure, "runner with a %s, 20,000 frames, %.3f s", what,
                bench::median(with));
  std::snprintf(peer, sizeof peer, "no outputs %.3f s", bench::median(without));
  std::snprintf(figure, sizeof figure, "%.2f x the run without", ratio);
  bench::row(measure, peer, "<= 1.5 x", figure, ratio <= 1.5);
}

}  // namespace

int main() {
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char directory[] = "/tmp/grelmont-runner-bench-XXXXXX";
  if (mkdtemp(directory) == nullptr) return 1;
  script_path = std::string(directory) + "/mixed.txt";
  if (run({RANDOM_SCRIPT_PATH, "7", "120000", "mixed"}, script_path.c_str()) != 0) {
    std::fprintf(stderr, "runner_bench: cannot write the script\n");
    return 1;
  }
  std::vector<double> hours;
  for (int r = 0; r < 3; ++r) hours.push_back(replay_seconds(120000, nullptr));
  const double hour = bench::median(hours);
  char figure[64];
  std::snprintf(figure, sizeof figure, "%.3f s", hour);
  bench::row("runner end to end, 120,000 frames of every mode, no outputs", "-", "<= 2 s", figure,
             hour <= 2.0);
  output_cost("--trace", "trace");
  output_cost("--draw-log", "draw log");
  // rmdir removes only an empty directory, so the script goes first.
  std::remove(script_path.c_str());
  rmdir(directory);
  if (failed) std::fprintf(stderr, "runner_bench: a run of grelmont-replay failed\n");
  return failed ? 1 : 0;
}
