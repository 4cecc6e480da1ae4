// The desktop program's processor time with sound against without, under its
// own Xvfb, in six pairs of runs taken in turns (the order changing from
// pair to pair): each run 6 seconds of normal mode with Up held (marching,
// firing, hits), with sound on SDL's disk audio driver writing to /dev/null
// (the mixer runs and its output is written in real time, as to a device),
// without sound with no audio device. Then once on the disk driver with
// --mute (the audio thread runs and mixes silence), which tells the audio
// thread's own cost from the effects'; last, a bare thread that wakes as
// often as the audio thread, for what the wake-ups alone cost. Target: the
// median pair at most 1.1 x without; or, where the wake-ups alone cost more
// than that, what the sound adds at most 1.1 x the bare thread's cost.
#include <benchmark/benchmark.h>

#include "bench/bench_process.h"
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>


namespace {

constexpr auto warm_up = std::chrono::seconds(2);
constexpr auto measured = std::chrono::seconds(6);
constexpr int pairs = 6;

// Processor milliseconds per second of grelmont playing with Up held, on the
// audio driver named; 0 when it did not run.
double game_cpu_ms_per_s(const char* audio_driver, bool muted) {
  setenv("SDL_AUDIODRIVER", audio_driver, 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  std::vector<std::string> args = {GRELMONT_PATH, "--window"};
  if (muted) args.push_back("--mute");
  pid_t game = spawn(args, GRELMONT_ASSET_DIR);
  const bool holding_up = hold_up_in_game_window();
  std::this_thread::sleep_for(warm_up);
  const uint64_t from = cpu_ns(game);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(measured);
  const uint64_t used = cpu_ns(game) - from;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const bool ran = game > 0 && holding_up && used > 0;
  if (game > 0) stop(game);
  pid_t release = spawn({"xdotool", "keyup", "Up"}, nullptr);
  int release_status = 0;
  if (release > 0) waitpid(release, &release_status, 0);
  return ran ? static_cast<double>(used) / 1e6 / seconds : 0.0;
}

// Processor milliseconds per second of a bare thread of this process that
// wakes for every 512-frame buffer at 44.1 kHz and writes the buffer's 2048
// bytes to /dev/null, as the audio thread does: what the wake-ups alone cost
// on this machine, without SDL or the mixer.
double wake_ups_cpu_ms_per_s() {
  constexpr auto period = std::chrono::microseconds(512 * 1000000 / 44100);
  constexpr auto how_long = std::chrono::seconds(10);
  double used_ms = 0, seconds = 0;
  std::thread waker([&] {
    const int null_device = open("/dev/null", O_WRONLY);
    static char buffer[2048];
    timespec from{}, to{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &from);
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    while (std::chrono::steady_clock::now() - start < how_long) {
      next += period;
      std::this_thread::sleep_until(next);
      if (null_device >= 0 && write(null_device, buffer, sizeof buffer) < 0) break;
    }
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &to);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    used_ms = static_cast<double>(to.tv_sec - from.tv_sec) * 1e3 + static_cast<double>(to.tv_nsec - from.tv_nsec) / 1e6;
    if (null_device >= 0) close(null_device);
  });
  waker.join();
  return seconds > 0 ? used_ms / seconds : 0.0;
}

void BM_DesktopWithSoundAgainstWithout(benchmark::State& state) {
  for (auto _ : state) {
    pid_t xvfb = start_xvfb();
    if (xvfb < 0) {
      state.SkipWithError("cannot start Xvfb (Debian package xvfb)");
      return;
    }
    std::vector<double> with_runs, without_runs, ratios;
    bool ran = true;
    for (int p = 0; p < pairs && ran; ++p) {
      double with_sound = 0, without = 0;
      if (p % 2 == 0) {
        with_sound = game_cpu_ms_per_s("disk", false);
        without = game_cpu_ms_per_s("no-such-driver", false);
      } else {
        without = game_cpu_ms_per_s("no-such-driver", false);
        with_sound = game_cpu_ms_per_s("disk", false);
      }
      ran = with_sound > 0 && without > 0;
      with_runs.push_back(with_sound);
      without_runs.push_back(without);
      ratios.push_back(without > 0 ? with_sound / without : 0);
    }
    const double muted = ran ? game_cpu_ms_per_s("disk", true) : 0;
    stop(xvfb);
    if (!ran || muted == 0) {
      state.SkipWithError("grelmont did not run (see xdotool)");
      return;
    }
    auto median = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    const double ratio = median(ratios);
    const double without = median(without_runs);
    const double with_sound = median(with_runs);
    const double wake_ups = wake_ups_cpu_ms_per_s();
    state.counters["cpu_ratio"] = ratio;
    state.counters["cpu_ratio_low"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["cpu_ratio_high"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["pairs"] = static_cast<double>(ratios.size());
    state.counters["with_sound_cpu_ms_per_s"] = with_sound;
    state.counters["without_cpu_ms_per_s"] = without;
    state.counters["muted_cpu_ms_per_s"] = muted;
    state.counters["wake_ups_cpu_ms_per_s"] = wake_ups;
    state.SetLabel(ratio <= 1.1 ? "target met" : "MISSED: cpu_ratio <= 1.1");
  }
}
BENCHMARK(BM_DesktopWithSoundAgainstWithout)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
