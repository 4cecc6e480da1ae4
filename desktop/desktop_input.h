// Desktop events and what they do to the game's key state.
#pragma once

#include <cstdint>

struct World;
struct Settings;

enum class DesktopEventKind : uint8_t {
  key_down,
  key_up,
  focus_lost,
  quit,
  pad_down,     // a pad input went down
  pad_up,       // a pad input went up
  pad_removed,  // a pad was unplugged
  screenshot,   // F12 went down
  clip,         // the clip key went down
  other,
};

// One event as the sys layer delivers it. A key-down of the keyboard's
// auto-repeat is a key_down like the first one.
struct DesktopEvent {
  DesktopEventKind kind;
  uint16_t key;   // key events: virtual-key code or bound_pause; 0 for a key not bound
  bool alt_held;  // Return came with Alt held: the display switch, not a game key
  uint8_t pad = 0;    // pad events: the pad's slot, 0 for the first pad
  uint8_t input = 0;  // pad_down, pad_up: the pad input (button, or the stick's direction)
  int32_t raw = 0;     // key events: the key's SDL code, bound or not, for the menu
  bool repeat = false; // key events: the keyboard's auto-repeat
};

enum class InputAction : uint8_t { none, quit, toggle_fullscreen, toggle_sound, screenshot, clip };

// The settings whose pause and pad bindings the events follow (until set,
// pads do nothing and losing the focus does not pause); forgets every press.
void set_input_settings(const Settings* settings);

// Applies one event to the key state. Key events that reach the World, and
// the quit, are recorded under `frame`, the index of the next frame_step.
//
// Escape, Pause and the quit event (window closed, SIGINT, SIGTERM) give quit.
// Return with Alt held gives toggle_fullscreen and does not reach the game;
// F12 gives screenshot and the clip key clip, neither recorded nor seen by the game.
// The sound switch (M unless the settings say otherwise), which the game
// does not read, gives toggle_sound and is not recorded;
// its auto-repeat gives nothing.
// A key-up clears its entry whether or not Alt is held; losing the keyboard
// focus clears every held entry (the latches stay), so no key stays stuck,
// and pauses when the settings ask for it.
//
// Every press lasts at least one frame: a release that comes before the
// frame that first sees its press is held back until that frame has stepped
// (see input_frame_stepped), and is recorded under the frame after it.
//
// A pad plays a side chosen by the game's mode: the first pad the hero in
// normal and versus mode and the invaders in invader mode, the second pad
// the invaders in versus mode and otherwise the first pad's side. Its inputs
// press the keys the settings bind to them on that side.
//
// While the game is paused only the quit, the pause itself and Alt+Return
// are acted on.
InputAction handle_desktop_event(World& w, const DesktopEvent& event, uint64_t frame);

// Call after each frame_step, with the index of the next one: lets the
// releases held back for the frame just stepped reach the game.
void input_frame_stepped(World& w, uint64_t frame);

// Releases every held key at once, held-back releases included.
void release_all_keys(World& w, uint64_t frame);

// Online play takes the same path: the same bindings, sound switch, screen
// keys, pads and focus handling, but the keys for which `mine` is true go to
// `take` (for the frame the session gives them) instead of the World, the
// pads play this side, and there is no pause (the other player plays on).
// Null `take` returns to local play.
void set_online_keys(bool (*mine)(uint8_t key), void (*take)(uint8_t key, bool down));

// handle_desktop_event for online play (set_online_keys first); nothing is
// recorded: the session records the frames both sides confirmed.
InputAction handle_online_event(const DesktopEvent& event);
