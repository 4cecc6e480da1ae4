// The page's key events and the game's key state, so that no tap is lost:
// the browser may deliver a key's down and up between two frames, so a key-up
// that arrives before the frame that first sees its key-down waits until
// after that frame (see common/tap_keys.h). `frame` is the index of the
// next frame_step.
#pragma once

#include <cstdint>

#include "common/tap_keys.h"

struct World;

void web_key_down(World& w, TapKeys& taps, uint8_t key, uint64_t frame);
void web_key_up(World& w, TapKeys& taps, uint8_t key, uint64_t frame);

// After each frame_step: the held-back key-ups apply.
void web_keys_after_frame(World& w, TapKeys& taps);

// Releases every held key (the page lost the keyboard), taps after their frame.
void web_release_keys(World& w, TapKeys& taps, uint64_t frame);
