#include "common/sound_mix.h"

#include <algorithm>
#include <bit>

namespace {

constexpr uint32_t limiter_unity = 65536;
constexpr int32_t limiter_hold_samples = 441;  // 10 ms
constexpr int limiter_recovery_shift = 11;     // about 46 ms

// The samples mixed in one pass.
constexpr uint32_t block = 512;

int32_t percent_gain(int32_t percent) { return sound_unity * std::clamp(percent, 0, 100) / 100; }

// Up to this many sounds are summed in 32 bits: each adds a sample times a
// gain, of at most 2^15 * sound_unity = 2^27 in size, so sixteen stay within
// 2^31. More are summed in 64 bits. The sums are the same either way.
constexpr int narrow_sum_sounds = 16;
static_assert(int64_t{narrow_sum_sounds} * 32768 * sound_unity <= int64_t{1} << 31);

bool sounding(const SoundVoice& v) { return v.effect >= 0; }

static_assert(sound_mix_channels <= 64, "a channel is a bit of SoundMix::voices_sounding");
uint64_t channel_bit(int channel) { return uint64_t{1} << channel; }

// The voice's sound goes on as a tail that fades out; a tail that still
// faded there ends at once, already low.
void cut(SoundMix& mix, int channel) {
  SoundVoice& voice = mix.voices[channel];
  if (sounding(voice)) {
    mix.tails[channel] = voice;
    mix.tails[channel].fade_left = sound_cut_fade;
    mix.tails_sounding |= channel_bit(channel);
  }
  voice = SoundVoice{-1, 0, 0, 0};
  mix.voices_sounding &= ~channel_bit(channel);
}

// Adds a voice's next `count` samples, times `gain` (a group's, 0 to
// sound_unity), into `sum`. A tail's gain falls along a smooth step
// (3u² - 2u³ of the fade u left), level at both ends, to nothing at the
// fade's end; it never adds more than the sample times the gain.
template <typename Sum>
void add_voice(SoundVoice& v, const SoundBank& bank, int32_t gain, Sum* sum, uint32_t count) {
  const int16_t* samples = bank.samples[v.effect];
  const uint32_t length = bank.length[v.effect];
  uint32_t i = 0;
  while (i < count && sounding(v)) {
    if (v.position >= length) {
      if (v.loop != 0 && length > 0) v.position = 0;
      else {
        v.effect = -1;
        break;
      }
    }
    if (v.fade_left > 0) {
      constexpr int64_t t = sound_cut_fade;
      const int64_t f = v.fade_left;
      sum[i] += static_cast<Sum>(samples[v.position] * int64_t{gain} * (f * f * (3 * t - 2 * f)) / (t * t * t));
      ++i;
      ++v.position;
      if (--v.fade_left == 0) v.effect = -1;
      continue;
    }
    const uint32_t n = std::min(count - i, length - v.position);
    // A sample times a group's gain (at most sound_unity) fits 32 bits.
    const int16_t* from = samples + v.position;
    Sum* to = sum + i;
    for (uint32_t k = 0; k < n; ++k) to[k] += int32_t{from[k]} * gain;
    i += n;
    v.position += n;
  }
}

int64_t master_scaled(const SoundMix& mix, int64_t sum) {
  return sum * mix.master_gain / (int64_t{sound_unity} * sound_unity);
}

// The limiter at rest (full gain, no hold) and no sample above the ceiling:
// the limiter changes nothing, and every sample is the scaled sum itself.
// Returns false when it would act, `out` then to be written again.
template <typename Sum>
bool pass_at_rest(SoundMix& mix, const Sum* sum, int16_t* out, uint32_t count) {
  if (mix.limiter_gain != limiter_unity || mix.limiter_hold != 0) return false;
  uint64_t loudest = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t x = master_scaled(mix, sum[i]);
    loudest = std::max(loudest, static_cast<uint64_t>(x < 0 ? -x : x));
    out[i] = static_cast<int16_t>(x);
  }
  if (loudest > uint64_t{sound_ceiling}) return false;
  mix.stats.samples += count;
  return true;
}

// The master gain and the limiter, sample by sample, into 16 bits.
template <typename Sum>
void limit(SoundMix& mix, const Sum* sum, int16_t* out, uint32_t count) {
  if (pass_at_rest(mix, sum, out, count)) return;
  SoundLimiterStats& stats = mix.stats;
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t x = master_scaled(mix, sum[i]);
    const uint64_t size = static_cast<uint64_t>(x < 0 ? -x : x);
    if (mix.limiter_hold > 0) {
      --mix.limiter_hold;
    } else if (mix.limiter_gain < limiter_unity) {
      mix.limiter_gain += ((limiter_unity - mix.limiter_gain) >> limiter_recovery_shift) + 1;
      mix.limiter_gain = std::min(mix.limiter_gain, limiter_unity);
    }
    if (size * mix.limiter_gain > uint64_t{sound_ceiling} * limiter_unity) {
      mix.limiter_gain = static_cast<uint32_t>(uint64_t{sound_ceiling} * limiter_unity / size);
      mix.limiter_hold = limiter_hold_samples;
    }
    out[i] = static_cast<int16_t>(x * mix.limiter_gain / limiter_unity);
    ++stats.samples;
    if (mix.limiter_gain < limiter_unity) ++stats.reduced_samples;
    stats.least_gain = std::min(stats.least_gain, mix.limiter_gain);
  }
}

}  // namespace

SoundGroup sound_group(SoundEvent event) {
  if (event >= sound_march_0 && event <= sound_march_3) return sound_group_march;
  if (event == sound_ufo_flying) return sound_group_hum;
  return sound_group_effects;
}

void sound_mix_reset(SoundMix& mix) {
  mix = SoundMix{};
  for (int c = 0; c < sound_mix_channels; ++c) {
    mix.voices[c] = SoundVoice{-1, 0, 0, 0};
    mix.tails[c] = SoundVoice{-1, 0, 0, 0};
  }
  for (int32_t& gain : mix.group_gain) gain = sound_unity;
  mix.master_gain = sound_master_headroom;
  mix.limiter_gain = limiter_unity;
  mix.stats.least_gain = limiter_unity;
}

void sound_mix_set_volume(SoundMix& mix, int32_t master_percent) {
  mix.master_gain = sound_master_headroom * percent_gain(master_percent) / sound_unity;
}

void sound_mix_set_group_volume(SoundMix& mix, SoundGroup group, int32_t percent) {
  if (group < sound_group_count) mix.group_gain[group] = percent_gain(percent);
}

void sound_mix_start(SoundMix& mix, const SoundEvents& events) {
  for (int i = 0; i < events.count; ++i) {
    const SoundEvent event = events.codes[i];
    const SoundEffect& effect = sound_effects[event];
    const int channel = sound_take_channel(mix.turns, event);
    if (channel < 0 || channel >= sound_mix_channels) continue;
    cut(mix, channel);
    if (effect.play == SoundPlay::stop_loop) continue;
    mix.voices[channel] = SoundVoice{static_cast<int16_t>(event), effect.play == SoundPlay::loop ? uint8_t{1} : uint8_t{0}, 0, 0};
    mix.voices_sounding |= channel_bit(channel);
    ++mix.started;
  }
}

void sound_mix_stop_all(SoundMix& mix) {
  for (int c = 0; c < sound_mix_channels; ++c) cut(mix, c);
}

bool sound_mix_at_rest(const SoundMix& mix) {
  return mix.limiter_gain == limiter_unity && mix.limiter_hold == 0 && mix.voices_sounding == 0 &&
         mix.tails_sounding == 0;
}

namespace {

// Sums the block's `count` samples of every sounding voice and tail (the
// channels of `voices` and `tails`) into `sum`, then limits them into `out`.
template <typename Sum>
void render_block(SoundMix& mix, const SoundBank& bank, uint64_t voices, uint64_t tails, Sum* sum, int16_t* out,
                  uint32_t count) {
  std::fill(sum, sum + count, Sum{0});
  for (SoundVoice* sounds : {mix.tails, mix.voices}) {
    const bool tail = sounds == mix.tails;
    for (uint64_t left = tail ? tails : voices; left != 0; left &= left - 1) {
      const int c = std::countr_zero(left);
      SoundVoice& v = sounds[c];
      add_voice(v, bank, mix.group_gain[sound_group(static_cast<SoundEvent>(v.effect))], sum, count);
      if (!sounding(v)) (tail ? mix.tails_sounding : mix.voices_sounding) &= ~channel_bit(c);
    }
  }
  limit(mix, sum, out, count);
}

}  // namespace

void sound_mix_render(SoundMix& mix, const SoundBank& bank, int16_t* out, uint32_t count) {
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = std::min(block, count - done);
    const uint64_t voices = mix.voices_sounding, tails = mix.tails_sounding;
    const int sounds = std::popcount(voices) + std::popcount(tails);
    if (sounds == 0 && mix.limiter_gain == limiter_unity && mix.limiter_hold == 0) {
      // Silence through a limiter at rest: silence, the limiter unchanged.
      std::fill(out + done, out + done + n, int16_t{0});
      mix.stats.samples += n;
    } else if (sounds <= narrow_sum_sounds) {
      int32_t sum[block];
      render_block(mix, bank, voices, tails, sum, out + done, n);
    } else {
      int64_t sum[block];
      render_block(mix, bank, voices, tails, sum, out + done, n);
    }
    done += n;
  }
}
