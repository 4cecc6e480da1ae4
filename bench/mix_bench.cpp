// The one mix on busy play: random scripts of every mode and the heaviest
// frame of 95 shots, played on the core and mixed with the game's effects.
// A row each: how often and how far the limiter turned the mix down, the
// loudest sample (the target: below the 16-bit limit) and how fast the mix
// runs against real time.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_scenes.h"
#include "bench/bench_table.h"
#include "common/session_script.h"
#include "common/sound_events.h"
#include "common/sound_mix.h"
#include "game/frame_events.h"
#include "game/world.h"

namespace {

constexpr uint32_t frames = 20000;

struct Effects {
  std::vector<int16_t> samples[sound_event_count];
  SoundBank bank{};
};

bool load(Effects& effects) {
  for (int e = 0; e < sound_event_count; ++e) {
    if (sound_effects[e].file == nullptr) continue;
    std::ifstream in(std::string(GRELMONT_ASSET_DIR "/") + sound_folder + "/" + sound_effects[e].file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string bytes = s.str();
    if (bytes.size() <= 44) return false;
    for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
      effects.samples[e].push_back(
          static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    effects.bank.samples[e] = effects.samples[e].data();
    effects.bank.length[e] = static_cast<uint32_t>(effects.samples[e].size());
  }
  return true;
}

bool script_of(const char* mode, int seed, std::vector<ScriptEvent>& events) {
  const std::string command = std::string("'" RANDOM_SCRIPT_PATH "' ") + std::to_string(seed) + " " +
                              std::to_string(frames) + " " + mode;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  std::string text;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  if (pclose(pipe) != 0) return false;
  char error[256];
  return parse_script(text.data(), text.size(), mode, events, error, sizeof error);
}

struct Result {
  SoundLimiterStats stats;
  int32_t loudest;
  double mix_seconds;
  uint64_t samples;
};

// Plays `count` frames of `w`, `keys` delivering each frame's keys, and mixes them.
template <class Keys>
Result play(World& w, const Effects& effects, Keys keys) {
  static SoundMix mix;
  sound_mix_reset(mix);
  Result r{};
  int16_t out[sound_frame_samples];
  for (uint32_t f = 0; f < frames; ++f) {
    keys(f);
    frame_step(w, 30u * f);
    SoundEvents events;
    sound_events(frame_events, events);
    const double start = bench::seconds_now();
    sound_mix_start(mix, events);
    sound_mix_render(mix, effects.bank, out, sound_frame_samples);
    r.mix_seconds += bench::seconds_now() - start;
    for (int16_t s : out) r.loudest = std::max(r.loudest, std::abs(int32_t{s}));
  }
  r.stats = mix.stats;
  r.samples = uint64_t{frames} * sound_frame_samples;
  return r;
}

void row(const char* what, const Result& r) {
  const double share = 100.0 * static_cast<double>(r.stats.reduced_samples) / static_cast<double>(r.samples);
  const double least_db = 20.0 * std::log10(static_cast<double>(r.stats.least_gain) / 65536.0);
  const double real_time = static_cast<double>(r.samples) / sound_rate / std::max(r.mix_seconds, 1e-9);
  std::printf("mix of %s, %u frames: limiter\t-\tno sample at the limit\t"
              "turned down %.2f %% of samples, at most %.1f dB; loudest %d; mixed at %.0f x real time\t%s\n",
              what, frames, share, least_db, r.loudest, real_time, r.loudest < 32767 ? "met" : "NOT MET");
}

}  // namespace

int main() {
  static Effects effects;
  if (!load(effects)) {
    std::fprintf(stderr, "mix_bench: cannot read the sounds in " GRELMONT_ASSET_DIR "\n");
    return 1;
  }
  static World w;
  const struct {
    const char* mode;
    int seed;
  } scripts[] = {{"normal", 31}, {"invader", 32}, {"versus", 33}, {"mixed", 34}};
  for (const auto& s : scripts) {
    std::vector<ScriptEvent> events;
    if (!script_of(s.mode, s.seed, events)) {
      std::fprintf(stderr, "mix_bench: no %s script\n", s.mode);
      return 1;
    }
    init_world(w);
    std::size_t next = 0;
    const Result r = play(w, effects, [&](uint32_t f) {
      for (; next < events.size() && events[next].frame == f; ++next) {
        if (events[next].down) key_event_down(w, events[next].key);
        else key_event_up(w, events[next].key);
      }
    });
    row((std::string("a random ") + s.mode + " script").c_str(), r);
  }
  // The heaviest frame, played on: the hero holds on, fires and launches the
  // bomb, and goes on to the next stage.
  bench::build_scene(w, bench::Scene::shots);
  const Result heavy = play(w, effects, [&](uint32_t f) {
    w.hp = 100;
    w.sp_p = 1000;
    w.key_down[key_down] = w.state == state_play ? 0 : 1;
    w.key_down[key_up] = 1;
    w.key_down[key_shift] = f % 40 == 0 ? 1 : 0;
  });
  row("95 shots and 50 bullets played on", heavy);
  return 0;
}
