/*
 * Passes key-downs to the World at once, while the tap record decides whether a key-up applies now
 * or waits for web_keys_after_frame.
 */
#include "web/web_input.h"

#include "game/world.h"

void web_key_down(World& w, TapKeys& taps, uint8_t key, uint64_t frame) {
  key_event_down(w, key);
  tap_pressed(taps, key, frame);
}

void web_key_up(World& w, TapKeys& taps, uint8_t key, uint64_t frame) {
  if (tap_release_now(taps, key, frame)) key_event_up(w, key);
}

void web_keys_after_frame(World& w, TapKeys& taps) {
  uint8_t due[256];
  const int32_t count = take_waiting_releases(taps, due);
  for (int32_t i = 0; i < count; ++i) key_event_up(w, due[i]);
}

void web_release_keys(World& w, TapKeys& taps, uint64_t frame) {
  // Going through web_key_up keeps a tap that no frame has seen yet.
  for (int32_t key = 0; key < 256; ++key) {
    if (w.key_down[key] != 0) web_key_up(w, taps, static_cast<uint8_t>(key), frame);
  }
}
