// The generated effects as the players load them: DC, ends at rest, loudness
// by group, the bomb's burst unlike the hero's end, no click where one is cut
// off, and the heaviest frame of play mixed below the limit.
#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_scenes.h"
#include "common/sound_events.h"
#include "common/sound_mix.h"
#include "game/frame_events.h"

namespace {

constexpr uint32_t frame = sound_frame_samples;

std::vector<int16_t> samples_of(SoundEvent e) {
  std::ifstream in(std::string(GRELMONT_ASSET_DIR "/") + sound_folder + "/" + sound_effects[e].file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string bytes = s.str();
  std::vector<int16_t> samples;
  for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
    samples.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  return samples;
}

struct Effects {
  std::vector<int16_t> samples[sound_event_count];
  SoundBank bank{};
  Effects() {
    for (int e = 0; e < sound_event_count; ++e) {
      if (sound_effects[e].file == nullptr) continue;
      samples[e] = samples_of(static_cast<SoundEvent>(e));
      bank.samples[e] = samples[e].data();
      bank.length[e] = static_cast<uint32_t>(samples[e].size());
    }
  }
};

const Effects& effects() {
  static const Effects* loaded = new Effects;
  return *loaded;
}

bool loops(int e) { return sound_effects[e].play == SoundPlay::loop; }

// The highest short-term loudness in LUFS: a loop over 3 s of its repeats,
// any other effect with the 3 s of silence after it.
double shortterm_loudness(const std::vector<int16_t>& s, bool loop) {
  ebur128_state* state = ebur128_init(1, sound_rate, EBUR128_MODE_S);
  const std::size_t total = loop ? 3 * sound_rate : s.size() + 3 * sound_rate;
  short chunk[441];
  double most = -HUGE_VAL;
  for (std::size_t i = 0; i < total; i += 441) {
    for (std::size_t k = 0; k < 441; ++k) {
      const std::size_t j = i + k;
      chunk[k] = loop ? s[j % s.size()] : j < s.size() ? s[j] : 0;
    }
    ebur128_add_frames_short(state, chunk, 441);
    double l = 0;
    if (ebur128_loudness_shortterm(state, &l) == EBUR128_SUCCESS) most = std::max(most, l);
  }
  ebur128_destroy(&state);
  return most;
}

int32_t largest_step(const std::vector<int32_t>& s, std::size_t from, std::size_t to) {
  int32_t step = 0;
  for (std::size_t i = from + 1; i < to && i < s.size(); ++i) step = std::max(step, std::abs(s[i] - s[i - 1]));
  return step;
}

TEST(sound_files, every_effect_is_centred_and_starts_and_ends_at_rest) {
  for (int e = 0; e < sound_event_count; ++e) {
    if (sound_effects[e].file == nullptr) continue;
    SCOPED_TRACE(sound_effects[e].file);
    const std::vector<int16_t>& s = effects().samples[e];
    ASSERT_GT(s.size(), 400u);
    double sum = 0;
    for (int16_t v : s) sum += v;
    EXPECT_LE(std::fabs(sum / static_cast<double>(s.size())), 0.005 * 32768) << "DC";
    EXPECT_LE(std::abs(s.front()), 4);
    if (loops(e)) {
      // A loop joins its end to its start as smoothly as it runs.
      std::vector<int32_t> wide(s.begin(), s.end());
      EXPECT_LE(std::abs(s.front() - s.back()), largest_step(wide, 0, wide.size()));
    } else {
      EXPECT_LE(std::abs(s.back()), 4);
    }
  }
}

TEST(sound_files, loudness_balances_by_group) {
  // LUFS short-term: the deadly hits loudest of the game's events, shots and
  // kills forward, the other events about them, the hum and the march's
  // single beat behind.
  const struct {
    const char* group;
    double least, most;
    std::vector<SoundEvent> members;
  } groups[] = {
      {"deadly hits", -21.0, -16.0, {sound_beam_hit, sound_star_hit, sound_bomb_exploded}},
      {"shots and kills", -27.0, -22.0,
       {sound_hero_shot, sound_invader_bullet, sound_invader_destroyed, sound_ufo_destroyed}},
      {"other events", -29.0, -23.0,
       {sound_hero_hit, sound_hero_destroyed, sound_beam_launched, sound_star_launched, sound_star_steered,
        sound_bomb_launched, sound_time_stop_started, sound_time_stop_ended, sound_level_up, sound_stage_cleared,
        sound_dead_end, sound_cursor_moved, sound_game_started}},
      {"hum", -34.0, -28.0, {sound_ufo_flying}},
      {"march beats", -38.0, -31.0, {sound_march_0, sound_march_1, sound_march_2, sound_march_3}},
  };
  int listed = 0;
  for (const auto& g : groups) {
    for (SoundEvent e : g.members) {
      SCOPED_TRACE(std::string(g.group) + ": " + sound_effects[e].file);
      const double l = shortterm_loudness(effects().samples[e], loops(e));
      EXPECT_GE(l, g.least);
      EXPECT_LE(l, g.most);
      ++listed;
    }
  }
  EXPECT_EQ(listed, sound_event_count - 1) << "every effect with a file is in one group";
  double previous = -HUGE_VAL;
  for (SoundEvent e : {sound_march_0, sound_march_1, sound_march_2, sound_march_3}) {
    const double l = shortterm_loudness(effects().samples[e], false);
    EXPECT_GT(l, previous) << "each march beat weighs more than the one before";
    previous = l;
  }
}

// Zero crossings a second: how bright an effect is.
double crossings_per_second(const std::vector<int16_t>& s) {
  int crossings = 0;
  for (std::size_t i = 1; i < s.size(); ++i) crossings += (s[i - 1] < 0) != (s[i] < 0) ? 1 : 0;
  return crossings * static_cast<double>(sound_rate) / static_cast<double>(s.size());
}

TEST(sound_files, the_bombs_burst_is_unlike_the_heros_end) {
  const std::vector<int16_t>& bomb = effects().samples[sound_bomb_exploded];
  const std::vector<int16_t>& hero = effects().samples[sound_hero_destroyed];
  EXPECT_GT(crossings_per_second(bomb), 2.5 * crossings_per_second(hero)) << "the burst is the brighter";
  EXPECT_LT(bomb.size() * 4, hero.size() * 3) << "and the shorter";
}

// Each effect cut off by its own next start: without the new start, what is
// left of the first steps no more than the effect itself does anywhere, and
// fades rather than stopping dead.
TEST(sound_files, an_effect_cut_off_steps_no_more_than_it_does_itself) {
  for (int e = 0; e < sound_event_count; ++e) {
    if (sound_effects[e].play != SoundPlay::once) continue;
    SCOPED_TRACE(sound_effects[e].file);
    const SoundEvent event = static_cast<SoundEvent>(e);
    const uint32_t voices = sound_effects[e].voices;
    const std::size_t length = effects().samples[e].size();
    if (length <= std::size_t{voices} * frame) continue;  // over before a start can cut it
    // The cut comes when every voice has started once more: after `voices`
    // frames, or further into a long effect.
    const uint32_t cut_frame = std::max<uint32_t>(voices, static_cast<uint32_t>(length / frame / 2));
    std::vector<SoundEvents> starts(cut_frame + 2 + length / frame, SoundEvents{});
    starts[0] = SoundEvents{1, {event}};
    for (uint32_t v = 0; v < voices; ++v) starts[cut_frame - voices + 1 + v] = SoundEvents{1, {event}};
    // At a quarter of the volume the limiter stays out of it, and the mix adds.
    auto render = [&](const std::vector<SoundEvents>& frames) {
      SoundMix mix;
      sound_mix_reset(mix);
      sound_mix_set_volume(mix, 25);
      std::vector<int32_t> out;
      int16_t buffer[frame];
      for (const SoundEvents& f : frames) {
        sound_mix_start(mix, f);
        sound_mix_render(mix, effects().bank, buffer, frame);
        out.insert(out.end(), buffer, buffer + frame);
      }
      return out;
    };
    std::vector<SoundEvents> later = starts;
    later[0] = SoundEvents{};
    std::vector<SoundEvents> alone(starts.size(), SoundEvents{});
    alone[0] = starts[0];
    const std::vector<int32_t> all = render(starts), without_first = render(later), first = render(alone);
    std::vector<int32_t> cut(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) cut[i] = all[i] - without_first[i];
    const std::size_t at = std::size_t{cut_frame} * frame;
    EXPECT_LE(largest_step(cut, at - 8, cut.size()), largest_step(first, 0, first.size()) + 2);
    // And it does not stop dead: over the 2 ms after the cut it keeps most
    // of the level it had over the 2 ms before.
    constexpr std::size_t span = sound_rate / 500;
    double before = 0, after = 0;
    for (std::size_t i = 0; i < span; ++i) {
      before += std::abs(cut[at - span + i]);
      after += std::abs(cut[at + i]);
    }
    EXPECT_GT(after, 0.4 * before);
    for (std::size_t i = at + sound_cut_fade; i < cut.size(); ++i) ASSERT_NEAR(cut[i], 0, 2) << i;
  }
}

// The heaviest frame of the benchmarks, 95 shots and 50 bullets, played on
// with the hero firing into the formation and launching the bomb.
TEST(sound_files, ninety_five_shots_in_flight_stay_below_the_limit) {
  static World w;
  bench::build_scene(w, bench::Scene::shots);
  SoundMix mix;
  sound_mix_reset(mix);
  int sounded = 0;
  int32_t loudest = 0;
  uint32_t play_frames = 0;
  for (uint32_t f = 0; f < 400; ++f) {
    // The hero holds on; a stage over, Down goes on to the next.
    w.hp = 100;
    w.key_down[key_down] = w.state == state_play ? 0 : 1;
    play_frames += w.state == state_play ? 1 : 0;
    w.key_down[key_up] = 1;
    w.key_down[key_shift] = f % 40 == 0 ? 1 : 0;
    w.sp_p = 1000;
    frame_step(w, 30u * f);
    SoundEvents events;
    sound_events(frame_events, events);
    sounded += events.count;
    sound_mix_start(mix, events);
    int16_t buffer[frame];
    sound_mix_render(mix, effects().bank, buffer, frame);
    for (int16_t s : buffer) loudest = std::max(loudest, std::abs(int32_t{s}));
  }
  EXPECT_GT(play_frames, 300u);
  EXPECT_GT(sounded, 100);
  EXPECT_GT(mix.stats.reduced_samples, 0u) << "busy enough for the limiter";
  EXPECT_LE(loudest, sound_ceiling);
}

}  // namespace
