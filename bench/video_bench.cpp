// The runner's videos: encoding speed in times real time on one core, for
// H.264 at scale 2 and VP9 at scale 2, against the runner's pictures alone:
// the same frames written as PNG files.
#include <sched.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_process.h"
#include "bench/bench_table.h"

namespace {

constexpr uint32_t frames = 2000;
constexpr double game_seconds = frames * 0.03;

std::string directory;
bool failed = false;

// Runs a program to its end; whether it ended with code 0.
bool run(const std::vector<std::string>& args) {
  const pid_t pid = spawn(args, directory.c_str(), "/dev/null");
  int status = -1;
  if (pid > 0) waitpid(pid, &status, 0);
  return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The median time of three runs of the replay with these outputs.
double replay_seconds(const std::vector<std::string>& outputs) {
  std::vector<std::string> args{GRELMONT_REPLAY_PATH, "script.txt", "--frames", std::to_string(frames),
                                "--assets", GRELMONT_ASSET_DIR};
  args.insert(args.end(), outputs.begin(), outputs.end());
  std::vector<double> times;
  for (int r = 0; r < 3; ++r) {
    const double start = bench::seconds_now();
    if (!run(args)) failed = true;
    times.push_back(bench::seconds_now() - start);
  }
  return bench::median(times);
}

}  // namespace

int main() {
  char made[] = "/tmp/grelmont-video-bench-XXXXXX";
  if (mkdtemp(made) == nullptr) return 1;
  directory = made;
  // One core for this program and every program it starts.
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
  std::size_t first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &allowed)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  if (sched_setaffinity(0, sizeof one, &one) != 0) return 1;
  if (!run({"sh", "-c", "'" RANDOM_SCRIPT_PATH "' 7 " + std::to_string(frames) + " mixed > script.txt"})) {
    std::fprintf(stderr, "video_bench: cannot write the script\n");
    return 1;
  }
  const double pictures = replay_seconds({"--png", "pictures"});
  char peer[96];
  std::snprintf(peer, sizeof peer, "every frame as PNG, %.2f s, %.1f x real time", pictures,
                game_seconds / pictures);
  const struct {
    const char* file;
    const char* what;
    double target;  // 0: none
  } kinds[] = {{"v.mp4", "H.264 and AAC (MP4)", 10}, {"v.webm", "VP9 and Opus (WebM)", 0}};
  for (const auto& k : kinds) {
    const double seconds = replay_seconds({"--video", k.file});
    const double speed = game_seconds / seconds;
    char measure[128], figure[64], target[32];
    std::snprintf(measure, sizeof measure, "runner --video %s at scale 2, one core, %u frames, %.2f s", k.what,
                  frames, seconds);
    std::snprintf(figure, sizeof figure, "%.1f x real time", speed);
    if (k.target > 0) {
      std::snprintf(target, sizeof target, ">= %.0f x real time", k.target);
      bench::row(measure, peer, target, figure, speed >= k.target);
    } else {
      std::printf("%s\t%s\t-\t%s\t-\n", measure, peer, figure);
    }
  }
  std::system(("rm -rf '" + directory + "'").c_str());
  return failed ? 1 : 0;
}
