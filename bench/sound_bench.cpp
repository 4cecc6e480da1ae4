// The desktop program's processor time with sound, against the program
// without sound and against its peer: the program without sound with a bare
// thread in it (bench/wake_thread.cpp) that wakes as often as the audio
// thread and writes as many bytes, but has no SDL audio and no mix. Ten
// rounds; in each, the three play side by side for 6 seconds, each on an
// Xvfb of its own, so that all three see the same machine at the same moment
// (a shared machine's load comes and goes from one second to the next, and
// runs one after the other measured that as much as the sound). The three
// programs run on one processor, and their Xvfbs on another, so that a
// processor the host runs slower at the moment slows all three alike. The
// three take turns at the sides and at starting first. Each plays normal mode with
// Up held (marching, firing, hits); with sound on SDL's disk audio driver
// writing to /dev/null (the mix runs and its output is written in real time,
// as to a device), without sound with no audio device.
//
// Target: the median round's with-sound time at most 1.1 x without; or,
// where the wake-ups alone (the peer against without) cost more than a tenth,
// at most 1.1 x the peer's. The audio thread's own time against the bare
// thread's, which SDL and the mix add to the wake-ups, is shown beside.
// The programs keep their settings and high score in folders of their own.
#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_process.h"
#include "desktop/desktop_audio_sys.h"

namespace {

constexpr auto warm_up = std::chrono::seconds(2);
constexpr auto measured = std::chrono::seconds(6);
constexpr int rounds = 12;  // four at each side for each program

// SDL's disk driver waits a whole number of milliseconds between buffers:
// the buffer's 11.6 ms cut to 11, so its audio thread wakes 91 times a
// second where a device that plays the buffers wakes 86 times. The driver is
// told the period outright, and the peer's thread wakes as often.
constexpr int disk_period_ms = audio_buffer_frames * 1000 / sound_rate;

enum Kind { with_sound, without, peer, kinds };

// One side: an Xvfb of its own, and a program playing on it.
struct Side {
  pid_t xvfb = -1;
  std::string display;
  pid_t game = -1;
  bool holding_up = false;
};

// The processors that the programs and their Xvfbs run on: the last two that
// this process may use (the same one where it has one only).
struct Processors {
  cpu_set_t all;
  int programs;
  int xvfbs;
};

Processors processors() {
  Processors p{};
  sched_getaffinity(0, sizeof p.all, &p.all);
  p.programs = p.xvfbs = -1;
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && p.xvfbs < 0; --cpu) {
    if (!CPU_ISSET(static_cast<std::size_t>(cpu), &p.all)) continue;
    if (p.programs < 0) p.programs = cpu;
    else p.xvfbs = cpu;
  }
  if (p.xvfbs < 0) p.xvfbs = p.programs;
  return p;
}

// What this process starts from now on runs on `cpu` (a started program
// keeps the processors of its parent); with -1, on all of `p` again.
void start_on(const Processors& p, int cpu) {
  cpu_set_t one;
  CPU_ZERO(&one);
  if (cpu >= 0) CPU_SET(static_cast<std::size_t>(cpu), &one);
  sched_setaffinity(0, sizeof(cpu_set_t), cpu >= 0 ? &one : &p.all);
}

// Starts grelmont of `kind` on the side's Xvfb and holds Up in its window.
void start_game(Side& side, Kind kind, const Processors& on) {
  setenv("DISPLAY", side.display.c_str(), 1);
  setenv("SDL_AUDIODRIVER", kind == with_sound ? "disk" : "no-such-driver", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  setenv("SDL_DISKAUDIODELAY", std::to_string(disk_period_ms).c_str(), 1);
  if (kind == peer) setenv("LD_PRELOAD", WAKE_THREAD_PATH, 1);
  start_on(on, on.programs);
  side.game = spawn({GRELMONT_PATH, "--window"}, GRELMONT_ASSET_DIR);
  start_on(on, -1);
  unsetenv("LD_PRELOAD");
  side.holding_up = side.game > 0 && hold_up_in_game_window();
}

void stop_game(Side& side) {
  if (side.game > 0) stop(side.game);
  side.game = -1;
  setenv("DISPLAY", side.display.c_str(), 1);
  pid_t release = spawn({"xdotool", "keyup", "Up"}, nullptr);
  int release_status = 0;
  if (release > 0) waitpid(release, &release_status, 0);
}

// A round's processor milliseconds per second: each program's, the audio
// thread's of the program with sound and the bare thread's of the peer.
struct Round {
  double program[kinds];
  double audio_thread;
  double wake_thread;
  bool ran;
};

// Round `r`: the kinds at the sides in the round's turn, all three at once.
Round run_round(Side (&sides)[kinds], int r, const Processors& on) {
  for (int s = 0; s < kinds; ++s) start_game(sides[s], static_cast<Kind>((s + r) % kinds), on);
  std::this_thread::sleep_for(warm_up);
  Round round{};
  uint64_t from[kinds], audio_from = 0, wake_from = 0;
  auto side_of = [&](Kind kind) -> Side& { return sides[(kind - r % kinds + kinds) % kinds]; };
  // SDL names its audio thread SDLAudioP1, SDLAudioP2, ...
  for (int k = 0; k < kinds; ++k) from[k] = cpu_ns(side_of(static_cast<Kind>(k)).game);
  audio_from = cpu_ns(side_of(with_sound).game, "SDLAudio");
  wake_from = cpu_ns(side_of(peer).game, "bench-wake");
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(measured);
  uint64_t used[kinds];
  for (int k = 0; k < kinds; ++k) used[k] = cpu_ns(side_of(static_cast<Kind>(k)).game) - from[k];
  const uint64_t audio_used = cpu_ns(side_of(with_sound).game, "SDLAudio") - audio_from;
  const uint64_t wake_used = cpu_ns(side_of(peer).game, "bench-wake") - wake_from;
  const double per_s = 1e6 * std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  round.ran = audio_used > 0 && wake_used > 0;
  for (int s = 0; s < kinds; ++s) round.ran = round.ran && sides[s].game > 0 && sides[s].holding_up;
  for (int k = 0; k < kinds; ++k) {
    round.program[k] = static_cast<double>(used[k]) / per_s;
    round.ran = round.ran && used[k] > 0;
  }
  round.audio_thread = static_cast<double>(audio_used) / per_s;
  round.wake_thread = static_cast<double>(wake_used) / per_s;
  for (Side& side : sides) stop_game(side);
  return round;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The median of `values` and their spread, as counters named `name`,
// `name`_low and `name`_high.
void spread_counters(benchmark::State& state, const std::string& name, const std::vector<double>& values) {
  state.counters[name] = median(values);
  state.counters[name + "_low"] = *std::min_element(values.begin(), values.end());
  state.counters[name + "_high"] = *std::max_element(values.begin(), values.end());
}

void BM_DesktopWithSoundAgainstWithout(benchmark::State& state) {
  // The program's settings and high score in folders of the benchmark's.
  const std::string files = std::string(BENCH_WORK_DIR) + "/sound_bench_home";
  setenv("XDG_CONFIG_HOME", (files + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (files + "/data").c_str(), 1);
  for (auto _ : state) {
    const Processors on = processors();
    Side sides[kinds];
    bool started = true;
    start_on(on, on.xvfbs);
    for (Side& side : sides) {
      side.xvfb = started ? start_xvfb() : -1;
      started = side.xvfb > 0;
      if (started) side.display = std::getenv("DISPLAY");
    }
    start_on(on, -1);
    std::vector<double> programs[kinds], with_over_without, peer_over_without, with_over_peer, audio, wake,
        audio_over_wake;
    bool ran = started;
    for (int r = 0; r < rounds && ran; ++r) {
      const Round round = run_round(sides, r, on);
      ran = round.ran;
      if (!ran) break;
      for (int k = 0; k < kinds; ++k) programs[k].push_back(round.program[k]);
      with_over_without.push_back(round.program[with_sound] / round.program[without]);
      peer_over_without.push_back(round.program[peer] / round.program[without]);
      with_over_peer.push_back(round.program[with_sound] / round.program[peer]);
      audio.push_back(round.audio_thread);
      wake.push_back(round.wake_thread);
      audio_over_wake.push_back(round.audio_thread / round.wake_thread);
    }
    for (Side& side : sides) stop(side.xvfb);
    if (!started) {
      state.SkipWithError("cannot start Xvfb (Debian package xvfb)");
      return;
    }
    if (!ran) {
      state.SkipWithError("grelmont did not run (see xdotool)");
      return;
    }
    state.counters["rounds"] = rounds;
    state.counters["with_sound_cpu_ms_per_s"] = median(programs[with_sound]);
    state.counters["without_cpu_ms_per_s"] = median(programs[without]);
    state.counters["peer_cpu_ms_per_s"] = median(programs[peer]);
    spread_counters(state, "cpu_ratio", with_over_without);
    spread_counters(state, "peer_ratio", peer_over_without);
    spread_counters(state, "sound_over_peer", with_over_peer);
    spread_counters(state, "audio_thread_cpu_ms_per_s", audio);
    spread_counters(state, "wake_thread_cpu_ms_per_s", wake);
    spread_counters(state, "audio_over_wake", audio_over_wake);
    state.counters["wake_period_ms"] = disk_period_ms;
    state.counters["buffer_frames"] = audio_buffer_frames;
    state.counters["programs_cpu"] = on.programs;
    state.counters["xvfbs_cpu"] = on.xvfbs;
    const bool met = median(with_over_without) <= 1.1 ||
                     (median(peer_over_without) > 1.1 && median(with_over_peer) <= 1.1);
    state.SetLabel(met ? "target met" : "MISSED");
  }
}
BENCHMARK(BM_DesktopWithSoundAgainstWithout)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
