#include "desktop/desktop_sound.h"

#include "game/world.h"
#include "desktop/desktop_audio_sys.h"
#include "common/sound_events.h"

namespace {
World before_step;
}

void sound_before_step(const World& w) { before_step = w; }

void sound_after_step(const World& w) {
  SoundEvents events;
  sound_events(before_step, w, events);
  audio_play(events);
}
