// The desktop program's processor time with sound against without, under its
// own Xvfb, in six pairs of runs taken in turns (the order changing from
// pair to pair): each run 6 seconds of normal mode with Up held (marching,
// firing, hits), with sound on SDL's disk audio driver writing to /dev/null
// (the mix runs and its output is written in real time, as to a device),
// without sound with no audio device. Then once on the disk driver with
// --mute (the audio thread runs and mixes silence), which tells the audio
// thread's own cost from the effects'. A bare thread that wakes as often as
// the audio thread, for what the wake-ups alone cost, runs in this process
// during each run without sound (so on a machine as busy as the audio
// thread's), and once more alone for 10 s at the end. Target: the
// median pair at most 1.1 x without; or, where the wake-ups alone cost more
// than that, what the sound adds at most 1.1 x the bare thread's cost. What
// the sound adds is the median of the pairs' differences; the runs with
// sound also give their audio thread's own processor time. The program runs
// with folders of its own for its settings and high score.
#include <benchmark/benchmark.h>

#include "bench/bench_process.h"
#include "desktop/desktop_audio_sys.h"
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

// SDL's disk driver waits a whole number of milliseconds between buffers:
// the buffer's 11.6 ms cut to 11, so its audio thread wakes 91 times a
// second where a device that plays the buffers wakes 86 times. The driver is
// told the period outright, and the bare thread wakes as often.
constexpr int disk_period_ms = audio_buffer_frames * 1000 / sound_rate;

// Processor milliseconds per second of a bare thread (the calling one) that
// wakes as often as the audio thread on the disk driver (every
// disk_period_ms) and writes a buffer's bytes (audio_buffer_frames of 16-bit
// mono) to /dev/null, as the audio thread does, for `how_long`: what the
// wake-ups alone cost on this machine, without SDL or the mix.
double bare_thread_cpu_ms_per_s(std::chrono::steady_clock::duration how_long) {
  constexpr auto period = std::chrono::milliseconds(disk_period_ms);
  const int null_device = open("/dev/null", O_WRONLY);
  static char buffer[audio_buffer_frames * 2];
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
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double used_ms =
      static_cast<double>(to.tv_sec - from.tv_sec) * 1e3 + static_cast<double>(to.tv_nsec - from.tv_nsec) / 1e6;
  if (null_device >= 0) close(null_device);
  return seconds > 0 ? used_ms / seconds : 0.0;
}

struct GameRun {
  double cpu_ms_per_s;    // every thread; 0 when the program did not run
  double audio_ms_per_s;  // the audio thread alone
  double bare_ms_per_s;   // the bare thread beside it, when asked for
};

// Processor milliseconds per second of grelmont playing with Up held, on the
// audio driver named; with `beside_bare`, the bare thread runs in this
// process while it is measured, on a machine as busy as the audio thread's.
GameRun game_cpu_ms_per_s(const char* audio_driver, bool muted, bool beside_bare = false) {
  setenv("SDL_AUDIODRIVER", audio_driver, 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  setenv("SDL_DISKAUDIODELAY", std::to_string(disk_period_ms).c_str(), 1);
  std::vector<std::string> args = {GRELMONT_PATH, "--window"};
  if (muted) args.push_back("--mute");
  pid_t game = spawn(args, GRELMONT_ASSET_DIR);
  const bool holding_up = hold_up_in_game_window();
  std::this_thread::sleep_for(warm_up);
  // SDL names its audio thread SDLAudioP1, SDLAudioP2, ...
  const uint64_t from = cpu_ns(game), audio_from = cpu_ns(game, "SDLAudio");
  const auto start = std::chrono::steady_clock::now();
  double bare = 0;
  if (beside_bare) bare = bare_thread_cpu_ms_per_s(measured);
  else std::this_thread::sleep_for(measured);
  const uint64_t used = cpu_ns(game) - from, audio_used = cpu_ns(game, "SDLAudio") - audio_from;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const bool ran = game > 0 && holding_up && used > 0;
  if (game > 0) stop(game);
  pid_t release = spawn({"xdotool", "keyup", "Up"}, nullptr);
  int release_status = 0;
  if (release > 0) waitpid(release, &release_status, 0);
  if (!ran) return GameRun{0, 0, 0};
  return GameRun{static_cast<double>(used) / 1e6 / seconds, static_cast<double>(audio_used) / 1e6 / seconds, bare};
}

void BM_DesktopWithSoundAgainstWithout(benchmark::State& state) {
  // The program's settings and high score in folders of the benchmark's.
  const std::string files = std::string(BENCH_WORK_DIR) + "/sound_bench_home";
  setenv("XDG_CONFIG_HOME", (files + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (files + "/data").c_str(), 1);
  for (auto _ : state) {
    pid_t xvfb = start_xvfb();
    if (xvfb < 0) {
      state.SkipWithError("cannot start Xvfb (Debian package xvfb)");
      return;
    }
    std::vector<double> with_runs, without_runs, ratios, added, audio_thread, bare_beside;
    bool ran = true;
    for (int p = 0; p < pairs && ran; ++p) {
      GameRun with_sound{}, without{};
      if (p % 2 == 0) {
        with_sound = game_cpu_ms_per_s("disk", false);
        without = game_cpu_ms_per_s("no-such-driver", false, true);
      } else {
        without = game_cpu_ms_per_s("no-such-driver", false, true);
        with_sound = game_cpu_ms_per_s("disk", false);
      }
      ran = with_sound.cpu_ms_per_s > 0 && without.cpu_ms_per_s > 0;
      with_runs.push_back(with_sound.cpu_ms_per_s);
      without_runs.push_back(without.cpu_ms_per_s);
      ratios.push_back(ran ? with_sound.cpu_ms_per_s / without.cpu_ms_per_s : 0);
      added.push_back(with_sound.cpu_ms_per_s - without.cpu_ms_per_s);
      audio_thread.push_back(with_sound.audio_ms_per_s);
      bare_beside.push_back(without.bare_ms_per_s);
    }
    const double muted = ran ? game_cpu_ms_per_s("disk", true).cpu_ms_per_s : 0;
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
    const double wake_ups = median(bare_beside);
    const double bare_alone = bare_thread_cpu_ms_per_s(std::chrono::seconds(10));
    state.counters["cpu_ratio"] = ratio;
    state.counters["cpu_ratio_low"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["cpu_ratio_high"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["pairs"] = static_cast<double>(ratios.size());
    state.counters["with_sound_cpu_ms_per_s"] = with_sound;
    state.counters["without_cpu_ms_per_s"] = without;
    state.counters["muted_cpu_ms_per_s"] = muted;
    state.counters["wake_ups_cpu_ms_per_s"] = wake_ups;
    state.counters["wake_ups_cpu_ms_per_s_low"] = *std::min_element(bare_beside.begin(), bare_beside.end());
    state.counters["wake_ups_cpu_ms_per_s_high"] = *std::max_element(bare_beside.begin(), bare_beside.end());
    state.counters["wake_ups_alone_cpu_ms_per_s"] = bare_alone;
    state.counters["buffer_frames"] = audio_buffer_frames;
    state.counters["wake_period_ms"] = disk_period_ms;
    state.counters["added_cpu_ms_per_s"] = median(added);
    state.counters["added_cpu_ms_per_s_low"] = *std::min_element(added.begin(), added.end());
    state.counters["added_cpu_ms_per_s_high"] = *std::max_element(added.begin(), added.end());
    state.counters["audio_thread_cpu_ms_per_s"] = median(audio_thread);
    state.counters["audio_thread_cpu_ms_per_s_low"] = *std::min_element(audio_thread.begin(), audio_thread.end());
    state.counters["audio_thread_cpu_ms_per_s_high"] = *std::max_element(audio_thread.begin(), audio_thread.end());
    state.SetLabel(ratio <= 1.1 ? "target met" : "MISSED: cpu_ratio <= 1.1");
  }
}
BENCHMARK(BM_DesktopWithSoundAgainstWithout)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
