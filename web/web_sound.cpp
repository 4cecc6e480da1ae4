/*
 * Turns each frame's events into sounds started in one mix, then renders that mix into its own
 * buffer on demand.
 */
#include "web/web_sound.h"

void web_sound_reset(WebMix& sound) { sound_mix_reset(sound.mix); }

void web_sound_frame(WebMix& sound, const FrameEvents& happened) {
  SoundEvents events;
  sound_events(happened, events);
  sound_mix_start(sound.mix, events);
}

void web_sound_render(WebMix& sound, const SoundBank& bank, int32_t count) {
  // A negative count becomes 0, and 5000 becomes 4096, so sound.out cannot overflow.
  const int32_t n = count < 0 ? 0 : count > web_sound_block ? web_sound_block : count;
  sound_mix_render(sound.mix, bank, sound.out, static_cast<uint32_t>(n));
}
