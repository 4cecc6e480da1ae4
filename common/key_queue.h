// The local keys of online play on their way from the window to the frames
// that take them. Every press lasts at least one frame, as in local play: a
// release queued behind its press for the same frame waits for the next.
#pragma once

#include <cstdint>

#include "common/rollback.h"
#include "common/tap_keys.h"

constexpr uint32_t key_queue_room = 256;

struct KeyQueue {
  KeyEvent events[key_queue_room];
  uint32_t head;
  uint32_t size;
  TapKeys taps;
};

void key_queue_clear(KeyQueue& q);

// Queues an event; false when the queue is full (a stuck device) and the
// event is dropped.
bool key_queue_push(KeyQueue& q, uint8_t key, bool down);

// The input of `frame`: the releases held back from the frame before, then
// the queued events, at most max_frame_events; the rest wait for the next
// frame. With `keep_taps` false every event goes as queued (a script's keys,
// which name their frames).
void key_queue_take(KeyQueue& q, uint32_t frame, bool keep_taps, FrameInput& input);
