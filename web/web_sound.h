// The sound of the page's frames: the events of each step
// (common/sound_events.h), each on the channel its effect takes, queued
// until the page script plays them through the browser's audio.
#pragma once

#include <cstdint>

#include "common/sound_events.h"
#include "game/frame_events.h"

struct WebSoundPlay {
  uint8_t event;    // a SoundEvent
  uint8_t channel;  // for stop_loop: the channel of the loop to stop
};

// Room for the events of a few frames: the page takes them after every
// animation frame; what does not fit is dropped.
constexpr int32_t web_sound_queue_room = 8 * sound_event_count;

struct WebSoundQueue {
  int32_t count;
  WebSoundPlay plays[web_sound_queue_room];
  SoundVoices voices;
};

// Queues the sound events of a frame whose step filled `happened`.
void queue_frame_sounds(WebSoundQueue& queue, const FrameEvents& happened);
