// The page's key events and the game's key state, so that no tap is lost.
//
// The browser may deliver a key's down and up between two frames; the game
// would then never see the press. A key-up that arrives before the frame that
// would first see its key-down is therefore held back until after that frame,
// so every press lasts at least one frame.
#pragma once

#include <cstdint>

struct World;

struct WebKeys {
  uint8_t unseen_down[256];  // 1: pressed since the last frame
  uint8_t held_up[256];      // 1: released, applied after the next frame
};

void web_key_down(World& w, WebKeys& keys, uint8_t key);
void web_key_up(World& w, WebKeys& keys, uint8_t key);

// After each frame_step: the presses have been seen, the held-back key-ups apply.
void web_keys_after_frame(World& w, WebKeys& keys);

// Releases every held key (the page lost the keyboard), taps after their frame.
void web_release_keys(World& w, WebKeys& keys);
