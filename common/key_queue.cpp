/*
 * Keeps key events in a ring and hands them out frame by frame, the releases held back in taps
 * going first.
 */
#include "common/key_queue.h"

void key_queue_clear(KeyQueue& q) {
  q.head = 0;
  q.size = 0;
  forget_taps(q.taps);
}

bool key_queue_push(KeyQueue& q, uint8_t key, bool down) {
  if (q.size == key_queue_room) return false;
  // The first free slot wraps round: head 250 and size 10 give slot 4.
  q.events[(q.head + q.size) % key_queue_room] = {key, static_cast<uint8_t>(down)};
  ++q.size;
  return true;
}

void key_queue_take(KeyQueue& q, uint32_t frame, bool keep_taps, FrameInput& input) {
  uint8_t due[256];
  const int32_t releases = take_waiting_releases(q.taps, due);
  for (int32_t i = 0; i < releases; ++i) {
    if (add_key_event(input, due[i], false)) continue;
    q.taps.release_waiting[due[i]] = 1;  // the frame is full: the next one
    q.taps.any_waiting = true;
  }
  // At max_frame_events the rest stay in the ring, in order, for the next call.
  while (q.size > 0 && input.count < max_frame_events) {
    const KeyEvent e = q.events[q.head];
    q.head = (q.head + 1) % key_queue_room;
    --q.size;
    if (e.down != 0) {
      if (keep_taps) tap_pressed(q.taps, e.key, frame);
      add_key_event(input, e.key, true);
    } else if (!keep_taps || tap_release_now(q.taps, e.key, frame)) {
      add_key_event(input, e.key, false);
    }
  }
}
