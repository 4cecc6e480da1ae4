// The desktop program's processor time with sound against without, under its
// own Xvfb: 20 seconds of normal mode with Up held (marching, firing, hits),
// on SDL's disk audio driver writing to /dev/null (the mixer runs and its
// output is written in real time, as to a device), then without an audio
// device, then on the disk driver again with --mute (the audio thread runs
// and mixes silence), which tells the audio thread's own cost from the
// effects'; last, a bare thread that wakes as often as the audio thread, for
// what the wake-ups alone cost. Target: with sound at most 1.1 x without.
#include <benchmark/benchmark.h>

#include "bench/bench_process.h"
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>


namespace {

constexpr auto warm_up = std::chrono::seconds(3);
constexpr auto measured = std::chrono::seconds(20);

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
    const double with_sound = game_cpu_ms_per_s("disk", false);
    const double without = game_cpu_ms_per_s("no-such-driver", false);
    const double muted = game_cpu_ms_per_s("disk", true);
    stop(xvfb);
    if (with_sound == 0 || without == 0 || muted == 0) {
      state.SkipWithError("grelmont did not run (see xdotool)");
      return;
    }
    const double ratio = with_sound / without;
    state.counters["cpu_ratio"] = ratio;
    state.counters["with_sound_cpu_ms_per_s"] = with_sound;
    state.counters["without_cpu_ms_per_s"] = without;
    state.counters["muted_cpu_ms_per_s"] = muted;
    state.counters["wake_ups_cpu_ms_per_s"] = wake_ups_cpu_ms_per_s();
    state.SetLabel(ratio <= 1.1 ? "target met" : "MISSED: cpu_ratio <= 1.1");
  }
}
BENCHMARK(BM_DesktopWithSoundAgainstWithout)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
