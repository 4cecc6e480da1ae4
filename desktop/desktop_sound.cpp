/*
 * Translates the shared frame_events into a SoundEvents and plays it.
 */
#include "desktop/desktop_sound.h"

#include "game/frame_events.h"
#include "desktop/desktop_audio_sys.h"
#include "common/sound_events.h"

void sound_after_step() {
  SoundEvents events;
  sound_events(frame_events, events);
  audio_play(events);
}
