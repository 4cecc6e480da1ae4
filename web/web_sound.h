// The sound of the page: the game's one mix (common/sound_mix.h), fed with
// the events of each step and pulled by the page script through the
// browser's audio as it plays, so that the page sounds as the desktop
// program and the runner's WAV.
#pragma once

#include <cstdint>

#include "common/sound_events.h"
#include "common/sound_mix.h"
#include "game/frame_events.h"

// The most samples one pull renders.
constexpr int32_t web_sound_block = 4096;

struct WebMix {
  SoundMix mix;
  int16_t out[web_sound_block];
};

// Silence, every group at full volume.
void web_sound_reset(WebMix& sound);

// Starts the sounds of a frame whose step filled `happened`.
void web_sound_frame(WebMix& sound, const FrameEvents& happened);

// Mixes the next `count` samples (at most web_sound_block) into sound.out.
void web_sound_render(WebMix& sound, const SoundBank& bank, int32_t count);
