// The one mix of the game's sound, in integer arithmetic so that every player
// (the runner's WAV, the desktop program in its audio device's callback, the
// web page) hears the same samples for the same events on every machine.
//
// Each effect plays on its channels (common/sound_events.h); a start on a
// channel that still sounds lets the old sound fade out over a few
// milliseconds beside the new one instead of stopping dead, and so does the
// end of a loop. The channels are summed with the gain of their group
// (effects, march, hum), scaled by the master gain, and a peak limiter keeps
// every sample below the 16-bit limit: its gain drops at once to what the
// loudest sample allows, holds, and recovers over about 50 ms.
//
// No call allocates; the effects' samples belong to the caller.
#pragma once

#include <cstdint>

#include "common/sound_events.h"

enum SoundGroup : uint8_t {
  sound_group_effects,
  sound_group_march,
  sound_group_hum,
  sound_group_count,
};

SoundGroup sound_group(SoundEvent event);

// The effects' 16-bit samples, by event; length 0 for none.
struct SoundBank {
  const int16_t* samples[sound_event_count];
  uint32_t length[sound_event_count];
};

constexpr int sound_mix_channels = 64;
// The fade of a sound cut off by another, in samples (4 ms).
constexpr int32_t sound_cut_fade = 176;
// No mixed sample goes beyond this (about -1 dB of full scale).
constexpr int32_t sound_ceiling = 29200;
// 1.0 in the gains' fixed point.
constexpr int32_t sound_unity = 4096;
// The master gain at full volume: the room that the effects of a busy frame
// take before the limiter turns them down.
constexpr int32_t sound_master_headroom = 1434;  // 0.35

struct SoundVoice {
  int16_t effect;     // -1: silent
  uint8_t loop;
  int16_t fade_left;  // a fading tail: samples of its fade left; 0 for a playing voice
  uint32_t position;  // next sample
};

struct SoundLimiterStats {
  uint64_t samples;          // samples mixed
  uint64_t reduced_samples;  // of them, those the limiter turned down
  uint32_t least_gain;       // the lowest limiter gain, of 65536
};

struct SoundMix {
  SoundVoice voices[sound_mix_channels];
  SoundVoice tails[sound_mix_channels];  // what a start or a stop cut off, fading out
  // Bit c set while voices[c] (tails[c]) sounds, so that a render visits only
  // the channels that sound.
  uint64_t voices_sounding;
  uint64_t tails_sounding;
  SoundVoices turns;
  int32_t group_gain[sound_group_count];  // of sound_unity, from the volumes
  int32_t master_gain;                    // of sound_unity
  uint32_t limiter_gain;                  // of 65536
  int32_t limiter_hold;                   // samples before the gain recovers
  uint32_t started;                       // effects started so far
  SoundLimiterStats stats;
};

// A silent mix at full volume in every group.
void sound_mix_reset(SoundMix& mix);

// Volumes in percent (0 to 100; outside, the nearest end): the master volume
// and the volume of each group.
void sound_mix_set_volume(SoundMix& mix, int32_t master_percent);
void sound_mix_set_group_volume(SoundMix& mix, SoundGroup group, int32_t percent);

// Starts and stops the effects of a frame's events.
void sound_mix_start(SoundMix& mix, const SoundEvents& events);

// Fades every sound out (the game ended).
void sound_mix_stop_all(SoundMix& mix);

// Mixes the next `count` samples into `out`.
void sound_mix_render(SoundMix& mix, const SoundBank& bank, int16_t* out, uint32_t count);

// True when no sound plays and the limiter is at rest: every sample rendered
// would be 0 and leave the mix as it is (but for its count of samples).
bool sound_mix_at_rest(const SoundMix& mix);
