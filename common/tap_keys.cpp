/*
 * Stamps each press with the frame that will first see it, so that a release arriving before that
 * frame has stepped can be held in a per-key flag and drained afterwards.
 */
#include "common/tap_keys.h"

#include <cstring>

void forget_taps(TapKeys& taps) { std::memset(&taps, 0, sizeof taps); }

void tap_pressed(TapKeys& taps, uint8_t key, uint64_t frame) {
  taps.press_seen_at[key] = frame + 1;
  // A new press cancels a release still waiting; otherwise the drain would lift a key that is down
  // again.
  taps.release_waiting[key] = 0;
}

bool tap_release_now(TapKeys& taps, uint8_t key, uint64_t frame) {
  if (taps.press_seen_at[key] != frame + 1) return true;
  taps.release_waiting[key] = 1;
  taps.any_waiting = true;
  return false;
}

int32_t take_waiting_releases(TapKeys& taps, uint8_t (&keys)[256]) {
  if (!taps.any_waiting) return 0;
  taps.any_waiting = false;
  int32_t count = 0;
  for (int key = 0; key < 256; ++key) {
    if (taps.release_waiting[key] == 0) continue;
    taps.release_waiting[key] = 0;
    keys[count++] = static_cast<uint8_t>(key);
  }
  return count;
}
