// Every press lasts at least one frame.
//
// A platform may deliver a key's press and release between two frames; the
// game would then never see the press. A release that comes before the frame
// that first sees its press therefore waits until that frame has stepped.
// Frames are counted by the platform: `frame` is always the index of the
// next frame_step.
#pragma once

#include <cstdint>

struct TapKeys {
  uint64_t press_seen_at[256];   // 1 + the frame that first sees the latest press; 0 for none
  uint8_t release_waiting[256];  // 1: released, reaches the game once the frame has stepped
  bool any_waiting;
};

// Forgets every press and every waiting release.
void forget_taps(TapKeys& taps);

// A press that reaches the game now.
void tap_pressed(TapKeys& taps, uint8_t key, uint64_t frame);

// True when a release may reach the game now; false when it waits (and is
// then taken by take_waiting_releases after the next frame_step).
bool tap_release_now(TapKeys& taps, uint8_t key, uint64_t frame);

// After a frame_step: the waiting releases, now due, in key order; returns
// how many were written to `keys`.
int32_t take_waiting_releases(TapKeys& taps, uint8_t (&keys)[256]);
