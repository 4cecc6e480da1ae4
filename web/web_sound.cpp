#include "web/web_sound.h"

void queue_frame_sounds(WebSoundQueue& queue, const FrameEvents& happened) {
  SoundEvents events;
  sound_events(happened, events);
  for (int32_t i = 0; i < events.count && queue.count < web_sound_queue_room; ++i) {
    const SoundEvent event = events.codes[i];
    queue.plays[queue.count++] =
        WebSoundPlay{event, static_cast<uint8_t>(sound_take_channel(queue.voices, event))};
  }
}
