/*
 * Key-downs reach the World at once, while a key-up either passes straight through or waits as a
 * flag in WebKeys for web_keys_after_frame; web_release_keys takes the same path.
 */
#include "platform/web/web_input.h"

#include "game/world.h"

void web_key_down(World& w, WebKeys& keys, uint8_t key) {
  key_event_down(w, key);
  keys.unseen_down[key] = 1;
  // A new press cancels a waiting key-up: down, up, down before one frame leaves the key held
  // after it.
  keys.held_up[key] = 0;
}

void web_key_up(World& w, WebKeys& keys, uint8_t key) {
  if (keys.unseen_down[key] != 0) keys.held_up[key] = 1;
  else key_event_up(w, key);
}

void web_keys_after_frame(World& w, WebKeys& keys) {
  for (int32_t key = 0; key < 256; ++key) {
    keys.unseen_down[key] = 0;
    if (keys.held_up[key] == 0) continue;
    keys.held_up[key] = 0;
    key_event_up(w, static_cast<uint8_t>(key));
  }
}

void web_release_keys(World& w, WebKeys& keys) {
  for (int32_t key = 0; key < 256; ++key) {
    if (w.key_down[key] != 0) web_key_up(w, keys, static_cast<uint8_t>(key));
  }
}
