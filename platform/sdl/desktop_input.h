// Desktop events and what they do to the game's key state.
#pragma once

#include <cstdint>

struct World;

enum class DesktopEventKind : uint8_t { key_down, key_up, focus_lost, quit, other };

// One event as the sys layer delivers it. A key-down of the keyboard's
// auto-repeat is a key_down like the first one.
struct DesktopEvent {
  DesktopEventKind kind;
  uint8_t key;    // virtual-key code; 0 for a key the game ignores
  bool alt_held;  // an Alt key was down when the key event came
};

enum class InputAction : uint8_t { none, quit, toggle_fullscreen, toggle_sound };

// Applies one event to the key state. Key events that reach the World, and
// the quit, are recorded under `frame`, the index of the next frame_step.
//
// Escape, Pause and the quit event (window closed, SIGINT, SIGTERM) give quit.
// Return with Alt held gives toggle_fullscreen and does not reach the game.
// M, which the game does not read, gives toggle_sound and is not recorded;
// its auto-repeat gives nothing.
// A key-up clears its entry whether or not Alt is held; losing the keyboard
// focus clears every held entry (the latches stay), so no key stays stuck.
InputAction handle_desktop_event(World& w, const DesktopEvent& event, uint64_t frame);
