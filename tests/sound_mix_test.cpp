// The one mix on small made-up effects: loops, voices in turn, the fade of a
// cut-off sound, the sum of effects, the limiter, the volumes, and the same
// samples however the output is split into buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "common/sound_mix.h"

namespace {

constexpr uint32_t frame = sound_frame_samples;

// Made-up effects: a sine of `hz` at `amplitude`, `seconds` long.
std::vector<int16_t> sine(double hz, int amplitude, double seconds) {
  std::vector<int16_t> s(static_cast<std::size_t>(seconds * sound_rate));
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * static_cast<double>(i) / sound_rate)));
  return s;
}

std::vector<int16_t> square_wave(int amplitude, double seconds) {
  std::vector<int16_t> s(static_cast<std::size_t>(seconds * sound_rate));
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>((i / 50) % 2 == 0 ? amplitude : -amplitude);
  return s;
}

struct Bank {
  std::vector<int16_t> samples[sound_event_count];
  SoundBank bank{};
  void set(SoundEvent e, std::vector<int16_t> s) {
    samples[e] = std::move(s);
    bank.samples[e] = samples[e].data();
    bank.length[e] = static_cast<uint32_t>(samples[e].size());
  }
};

// The frames' events mixed, `split` samples at a time.
std::vector<int32_t> render(const Bank& b, const std::vector<std::vector<SoundEvent>>& frames, SoundMix& mix,
                            uint32_t split = frame) {
  std::vector<int32_t> out;
  std::vector<int16_t> buffer(frame);
  for (const auto& codes : frames) {
    SoundEvents events{};
    for (SoundEvent c : codes) events.codes[events.count++] = c;
    sound_mix_start(mix, events);
    for (uint32_t done = 0; done < frame;) {
      const uint32_t n = std::min(split, frame - done);
      sound_mix_render(mix, b.bank, buffer.data() + done, n);
      done += n;
    }
    out.insert(out.end(), buffer.begin(), buffer.end());
  }
  return out;
}

std::vector<int32_t> render(const Bank& b, const std::vector<std::vector<SoundEvent>>& frames) {
  SoundMix mix;
  sound_mix_reset(mix);
  return render(b, frames, mix);
}

int32_t largest_step(const std::vector<int32_t>& s, std::size_t from, std::size_t to) {
  int32_t step = 0;
  for (std::size_t i = from + 1; i < to && i < s.size(); ++i) step = std::max(step, std::abs(s[i] - s[i - 1]));
  return step;
}

TEST(sound_mix, a_loop_repeats_until_stopped_then_fades_out) {
  Bank b;
  b.set(sound_ufo_flying, sine(630, 6000, 0.1));  // 63 whole cycles
  std::vector<std::vector<SoundEvent>> frames(12);
  frames[1] = {sound_ufo_flying};
  frames[9] = {sound_ufo_gone};
  const std::vector<int32_t> track = render(b, frames);
  const std::size_t period = b.samples[sound_ufo_flying].size();
  for (std::size_t i = 0; i < frame; ++i) ASSERT_EQ(track[i], 0);
  for (std::size_t i = frame; i + period < 9 * frame; ++i) ASSERT_EQ(track[i], track[i + period]) << i;
  EXPECT_NE(track[9 * frame - 1], 0);
  const std::size_t quiet = 9 * frame + sound_cut_fade;
  for (std::size_t i = quiet; i < track.size(); ++i) ASSERT_EQ(track[i], 0) << "after the fade, " << i;
  EXPECT_LE(largest_step(track, 9 * frame - 1, quiet), largest_step(track, frame, 9 * frame));
}

TEST(sound_mix, a_cut_off_sound_fades_instead_of_stepping) {
  // hero_shot has two voices: frames 0 and 1 sound together and frame 2 takes
  // the first voice again, at 1323 samples into its sine, near a peak.
  Bank b;
  const int amplitude = 12000;
  b.set(sound_hero_shot, sine(440, amplitude, 0.5));
  const std::vector<int32_t> once = render(b, {{sound_hero_shot}, {}, {}, {}});
  const std::vector<int32_t> track = render(b, {{sound_hero_shot}, {sound_hero_shot}, {sound_hero_shot}, {}});
  // Until the cut the two voices add up.
  for (std::size_t i = frame; i < 2 * frame; ++i) ASSERT_NEAR(track[i], once[i] + once[i - frame], 1) << i;
  // Without the two later shots, what is left is the first one and its fade:
  // it steps no more than the sine itself and the fade's own slope allow.
  std::vector<int32_t> first(track.size());
  for (std::size_t i = 0; i < track.size(); ++i)
    first[i] = track[i] - (i >= frame ? once[i - frame] : 0) - (i >= 2 * frame ? once[i - 2 * frame] : 0);
  const int32_t level = amplitude * sound_master_headroom / sound_unity;
  EXPECT_GT(std::abs(first[2 * frame - 1]), level / 2) << "cut near a peak";
  const int32_t fade_slope = 3 * level / 2 / sound_cut_fade;
  EXPECT_LE(largest_step(first, 2 * frame - 4, track.size()), largest_step(once, 0, once.size()) + fade_slope);
  for (std::size_t i = 2 * frame + sound_cut_fade; i < track.size(); ++i) ASSERT_NEAR(first[i], 0, 2) << i;
}

TEST(sound_mix, effects_of_a_frame_add_up_below_the_limiter) {
  Bank b;
  b.set(sound_cursor_moved, sine(1320, 5000, 0.05));
  b.set(sound_level_up, sine(330, 7000, 0.2));
  const std::vector<int32_t> both = render(b, {{}, {sound_cursor_moved, sound_level_up}, {}});
  const std::vector<int32_t> cursor = render(b, {{}, {sound_cursor_moved}, {}});
  const std::vector<int32_t> level = render(b, {{}, {sound_level_up}, {}});
  bool sounded = false;
  for (std::size_t i = 0; i < both.size(); ++i) {
    ASSERT_NEAR(both[i], cursor[i] + level[i], 1) << i;
    sounded |= both[i] != 0;
  }
  EXPECT_TRUE(sounded);
}

TEST(sound_mix, the_limiter_keeps_a_crowd_below_the_ceiling_and_lets_go_after) {
  Bank b;
  for (int e = 0; e < sound_event_count; ++e)
    if (sound_effects[e].play == SoundPlay::once) b.set(static_cast<SoundEvent>(e), square_wave(32000, 0.2));
  b.set(sound_cursor_moved, sine(1000, 4000, 1.0));
  std::vector<SoundEvent> crowd;
  for (int e = 0; e < sound_event_count; ++e)
    if (sound_effects[e].play == SoundPlay::once && e != sound_cursor_moved) crowd.push_back(static_cast<SoundEvent>(e));
  std::vector<std::vector<SoundEvent>> frames(30);
  frames[0] = crowd;
  frames[20] = {sound_cursor_moved};
  SoundMix mix;
  sound_mix_reset(mix);
  const std::vector<int32_t> track = render(b, frames, mix);
  int32_t loudest = 0;
  for (int32_t s : track) loudest = std::max(loudest, std::abs(s));
  EXPECT_LE(loudest, sound_ceiling);
  EXPECT_GE(loudest, sound_ceiling * 99 / 100) << "the crowd reaches the ceiling";
  EXPECT_LT(mix.stats.least_gain, 65536u / 4) << "the crowd was turned well down";
  // Some 400 ms after the crowd, a quiet sound comes out at its own level.
  const std::vector<int32_t> alone = render(b, {{sound_cursor_moved}, {}});
  for (std::size_t i = 0; i < frame; ++i) ASSERT_NEAR(track[20 * frame + i], alone[i], 1) << i;
}

// At rest only once the sounds, their fades and the limiter's recovery are
// over, and then the mix renders zeros.
TEST(sound_mix, at_rest_only_after_the_sounds_and_the_limiter_are_done) {
  Bank b;
  for (int e = 0; e < sound_event_count; ++e)
    if (sound_effects[e].play == SoundPlay::once) b.set(static_cast<SoundEvent>(e), square_wave(32000, 0.05));
  SoundMix mix;
  sound_mix_reset(mix);
  EXPECT_TRUE(sound_mix_at_rest(mix));
  std::vector<SoundEvent> crowd;
  for (int e = 0; e < sound_event_count; ++e)
    if (sound_effects[e].play == SoundPlay::once) crowd.push_back(static_cast<SoundEvent>(e));
  // 0.05 s of sound, then silence while the limiter holds and recovers.
  std::vector<std::vector<SoundEvent>> frames(3);
  frames[0] = crowd;
  render(b, frames, mix);
  EXPECT_LT(mix.limiter_gain, 65536u) << "the crowd turned the limiter down";
  EXPECT_FALSE(sound_mix_at_rest(mix)) << "silent, but the limiter recovering";
  const std::vector<int32_t> after = render(b, std::vector<std::vector<SoundEvent>>(20), mix);
  EXPECT_TRUE(sound_mix_at_rest(mix));
  for (int32_t sample : after) ASSERT_EQ(sample, 0);
  SoundEvents one{};
  one.codes[one.count++] = sound_cursor_moved;
  sound_mix_start(mix, one);
  EXPECT_FALSE(sound_mix_at_rest(mix)) << "a sound plays";
}

TEST(sound_mix, volumes_turn_each_group_and_the_whole_down) {
  Bank b;
  b.set(sound_march_0, sine(110, 8000, 0.1));
  b.set(sound_hero_shot, sine(880, 8000, 0.1));
  b.set(sound_ufo_flying, sine(630, 8000, 0.1));
  const struct {
    SoundEvent event;
    SoundGroup group;
  } rows[] = {{sound_march_0, sound_group_march}, {sound_hero_shot, sound_group_effects},
              {sound_ufo_flying, sound_group_hum}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.event);
    const std::vector<std::vector<SoundEvent>> f = {{row.event}, {}, {}};
    SoundMix full, half, off_group, off_other, off_master;
    for (SoundMix* m : {&full, &half, &off_group, &off_other, &off_master}) sound_mix_reset(*m);
    sound_mix_set_group_volume(half, row.group, 50);
    sound_mix_set_group_volume(off_group, row.group, 0);
    sound_mix_set_group_volume(off_other, row.group == sound_group_effects ? sound_group_march : sound_group_effects, 0);
    sound_mix_set_volume(off_master, 0);
    const auto loud = render(b, f, full), halved = render(b, f, half), none = render(b, f, off_group),
               other = render(b, f, off_other), silent = render(b, f, off_master);
    for (std::size_t i = 0; i < loud.size(); ++i) {
      ASSERT_NEAR(halved[i], loud[i] / 2, 1) << i;
      ASSERT_EQ(none[i], 0) << i;
      ASSERT_EQ(other[i], loud[i]) << i;
      ASSERT_EQ(silent[i], 0) << i;
    }
  }
}

TEST(sound_mix, the_samples_do_not_depend_on_how_the_output_is_split) {
  Bank b;
  for (int e = 0; e < sound_event_count; ++e)
    if (sound_effects[e].play != SoundPlay::stop_loop)
      b.set(static_cast<SoundEvent>(e), sine(200 + 37 * e, 9000 + 500 * e, 0.05 + 0.03 * e));
  std::vector<std::vector<SoundEvent>> frames(40);
  for (std::size_t f = 0; f < frames.size(); ++f)
    for (int e = 0; e < sound_event_count; ++e)
      if ((f * 7 + static_cast<std::size_t>(e) * 3) % 11 == 0) frames[f].push_back(static_cast<SoundEvent>(e));
  SoundMix whole, small, odd;
  for (SoundMix* m : {&whole, &small, &odd}) sound_mix_reset(*m);
  const auto a = render(b, frames, whole), c = render(b, frames, small, 64), d = render(b, frames, odd, 509);
  EXPECT_EQ(a, c);
  EXPECT_EQ(a, d);
  EXPECT_GT(whole.stats.reduced_samples, 0u) << "the limiter worked in this crowd";
}

// Full-scale sounds on many channels at once, turned down by the master
// volume so that the limiter stays out: every sample is the exact sum, however
// many sound (a sum that overflowed its width would come out wrapped).
TEST(sound_mix, many_full_scale_sounds_add_up_exactly) {
  for (const int16_t level : {int16_t{-32768}, int16_t{32767}}) {
    Bank b;
    std::vector<SoundEvent> starts;  // each effect once on every voice it has
    for (int e = 0; e < sound_event_count; ++e) {
      if (sound_effects[e].play != SoundPlay::once) continue;
      b.set(static_cast<SoundEvent>(e), std::vector<int16_t>(frame, level));
      for (int v = 0; v < sound_effects[e].voices; ++v) starts.push_back(static_cast<SoundEvent>(e));
    }
    ASSERT_GT(starts.size(), 17u);
    for (const std::size_t sounds : {std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{17}, starts.size()}) {
      SCOPED_TRACE(testing::Message() << level << " on " << sounds << " channels");
      SoundMix mix;
      sound_mix_reset(mix);
      sound_mix_set_volume(mix, 1);
      // A frame lists an effect once: the starts go in as frames of their
      // own, then one frame of samples is rendered.
      for (std::size_t i = 0; i < sounds; ++i) {
        SoundEvents one{};
        one.codes[one.count++] = starts[i];
        sound_mix_start(mix, one);
      }
      const std::vector<int32_t> out = render(b, {{}}, mix);
      const int64_t sum = static_cast<int64_t>(sounds) * level * sound_unity;
      const int64_t expected = sum * mix.master_gain / (int64_t{sound_unity} * sound_unity);
      ASSERT_NE(expected, 0);
      for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], expected) << i;
      EXPECT_EQ(mix.stats.reduced_samples, 0u);
    }
  }
}

}  // namespace
