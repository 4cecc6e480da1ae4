/*
 * Turns key, pad, focus and quit events into presses and releases of game keys, and returns as an
 * action what the caller must do itself. Events enter at handle_desktop_event; press and release
 * then send a key either to the World, recorded under its frame and passed through the tap
 * bookkeeping, or to online_take while that is set. input_frame_stepped must follow each
 * frame_step, because releases held back wait for it. The held keys, the pad table and the online
 * hooks are state shared by the whole file.
 */
#include "desktop/desktop_input.h"

#include "game/world.h"
#include "desktop/desktop_pause.h"
#include "desktop/desktop_record.h"
#include "desktop/desktop_settings.h"
#include "common/tap_keys.h"

namespace {

constexpr uint8_t key_m = key_sound_switch;
bool m_held = false;  // so that the keyboard's auto-repeat switches once

constexpr int32_t pad_slots = 8;

// Borrowed, not copied: the object must outlive its use here, and a change made in it counts from
// the next event.
const Settings* settings = nullptr;

TapKeys taps;

// Online play: the keys of this side go to `online_take` rather than to the
// World, and the pads play this side; the game cannot pause.
bool (*online_mine)(uint8_t key) = nullptr;
// Non-null means online play throughout this file. online_mine is then called without a test, so
// the two must be set together.
void (*online_take)(uint8_t key, bool down) = nullptr;
// Indexed by key, 1 while a press has been passed to online_take; it stands in for the World's
// key_down, which online play does not fill.
uint8_t online_held[256];
World online_unused;  // handed through where the local path takes the World

// The virtual key each pad input pressed, so that its release lets go of the
// same key even when the mode has changed in between.
uint8_t pad_pressed[pad_slots][pad_input_count];

void press(World& w, uint8_t key, uint64_t frame) {
  if (online_take != nullptr) {
    // A key of the other side is not marked as held, so its release is dropped as well.
    if (!online_mine(key)) return;
    online_held[key] = 1;
    online_take(key, true);
    return;
  }
  record_key(frame, true, key);
  key_event_down(w, key);
  tap_pressed(taps, key, frame);
}

void release_now(World& w, uint8_t key, uint64_t frame) {
  // Cleared here so that release_held_keys does not take the key for one still waiting.
  taps.release_waiting[key] = 0;
  record_key(frame, false, key);
  key_event_up(w, key);
}

void release(World& w, uint8_t key, uint64_t frame) {
  // Letting go of the sound switch only arms it again; it reaches neither the World nor
  // online_take.
  if (key == key_m) {
    m_held = false;
    return;
  }
  if (online_take != nullptr) {
    if (online_held[key] == 0) return;
    online_held[key] = 0;
    online_take(key, false);
    return;
  }
  // A release that comes before a frame has seen the press is held back, and goes out through
  // input_frame_stepped.
  if (tap_release_now(taps, key, frame)) release_now(w, key, frame);
}

void release_held_keys(World& w, uint64_t frame) {
  m_held = false;
  for (int key = 0; key < 256; ++key) {
    const bool held = online_take != nullptr ? online_held[key] != 0 : w.key_down[key] != 0;
    // A key whose release is already waiting is skipped, as it goes out after the frame anyway.
    if (held && taps.release_waiting[key] == 0) release(w, static_cast<uint8_t>(key), frame);
  }
}

void pause_key(World& w, uint64_t frame) {
  if (online_take == nullptr) toggle_pause(w, frame);
}

InputAction key_pressed(World& w, const DesktopEvent& event, uint64_t frame) {
  if (event.key == key_return && event.alt_held) return InputAction::toggle_fullscreen;
  // Compared before the key is narrowed to uint8_t below, which would lose the upper bits of a
  // code above 255.
  if (event.key == bound_pause) {
    pause_key(w, frame);
    return InputAction::none;
  }
  if (event.key == key_m) {
    const bool first = !m_held;
    m_held = true;
    return first ? InputAction::toggle_sound : InputAction::none;
  }
  const uint8_t key = static_cast<uint8_t>(event.key);
  if (key == key_escape || key == key_pause) {
    // Recorded but not pressed into the World: the key ends the session instead of reaching the
    // game.
    if (online_take == nullptr) record_key(frame, true, key);
    return InputAction::quit;
  }
  if (!game_paused()) press(w, key, frame);
  return InputAction::none;
}

PadSide side_of_pad(const World& w, uint8_t pad) {
  // Online, whoever owns key_left is the hero, and each pad plays that side. In local play only
  // pad 1 in mode 2 stands apart: pads 0 and 2 both play the hero there.
  if (online_take != nullptr) return online_mine(key_left) ? PadSide::hero : PadSide::invaders;
  if (pad == 1 && w.mode == 2) return PadSide::invaders;
  return w.mode == 1 ? PadSide::invaders : PadSide::hero;
}

void pad_pressed_input(World& w, const DesktopEvent& event, uint64_t frame) {
  if (settings == nullptr || event.pad >= pad_slots || event.input >= pad_input_count) return;
  const uint16_t action =
      settings->pad_actions[static_cast<int>(side_of_pad(w, event.pad))][event.input];
  if (action == bound_pause) {
    pause_key(w, frame);
    return;
  }
  if (action == pad_unbound || game_paused()) return;
  // Remembered even if press drops the key online; release then finds online_held at 0 and does
  // nothing.
  pad_pressed[event.pad][event.input] = static_cast<uint8_t>(action);
  press(w, static_cast<uint8_t>(action), frame);
}

void pad_released_input(World& w, uint8_t pad, uint8_t input, uint64_t frame) {
  if (pad >= pad_slots || input >= pad_input_count) return;
  const uint8_t key = pad_pressed[pad][input];
  // Cleared at once, so that a pad_removed after the pad_up does not release the key twice.
  pad_pressed[pad][input] = 0;
  if (key != 0) release(w, key, frame);
}

}  // namespace

// Forgets presses without sending key-ups; keys still down in the World are left for
// release_all_keys.
void set_input_settings(const Settings* chosen) {
  settings = chosen;
  forget_taps(taps);
  for (auto& pad : pad_pressed)
    for (uint8_t& key : pad) key = 0;
}

InputAction handle_desktop_event(World& w, const DesktopEvent& event, uint64_t frame) {
  switch (event.kind) {
    case DesktopEventKind::screenshot:
      return InputAction::screenshot;
    case DesktopEventKind::clip:
      return InputAction::clip;
    case DesktopEventKind::key_down:
      if (event.key == 0) return InputAction::none;
      return key_pressed(w, event, frame);
    case DesktopEventKind::key_up:
      // During a pause, key-ups are ignored except the sound switch's: without it m_held would
      // stay set and the next press would switch nothing.
      if (event.key != 0 && event.key < 256 && (!game_paused() || event.key == key_m))
        release(w, static_cast<uint8_t>(event.key), frame);
      return InputAction::none;
    case DesktopEventKind::focus_lost:
      if (online_take == nullptr && settings != nullptr && settings->pause_on_focus_loss) pause_game(w, frame);
      else release_held_keys(w, frame);
      return InputAction::none;
    case DesktopEventKind::pad_down:
      pad_pressed_input(w, event, frame);
      return InputAction::none;
    case DesktopEventKind::pad_up:
      pad_released_input(w, event.pad, event.input, frame);
      return InputAction::none;
    case DesktopEventKind::pad_removed:
      // An unplugged pad sends no more pad_up, so each input is let go here; those not down hold 0
      // and do nothing.
      for (uint8_t input = 0; input < pad_input_count; ++input)
        pad_released_input(w, event.pad, input, frame);
      return InputAction::none;
    case DesktopEventKind::quit:
      // The script ends where the session did, as an Escape would end it.
      if (online_take == nullptr) record_key(frame, true, key_escape);
      return InputAction::quit;
    case DesktopEventKind::other:
      break;
  }
  return InputAction::none;
}

void input_frame_stepped(World& w, uint64_t frame) {
  uint8_t due[256];
  const int32_t count = take_waiting_releases(taps, due);
  // release_now rather than release, since the frame has stepped and the tap test need not be
  // asked again.
  for (int32_t i = 0; i < count; ++i) release_now(w, due[i], frame);
}

// Works on the World's keys and leaves online_held alone. Held-back releases go out without
// waiting for a frame, and clearing the pad table makes later pad_up events for these presses do
// nothing.
void release_all_keys(World& w, uint64_t frame) {
  m_held = false;
  taps.any_waiting = false;
  for (int key = 0; key < 256; ++key)
    if (w.key_down[key] != 0 || taps.release_waiting[key] != 0) release_now(w, static_cast<uint8_t>(key), frame);
  for (auto& pad : pad_pressed)
    for (uint8_t& key : pad) key = 0;
}

void set_online_keys(bool (*mine)(uint8_t key), void (*take)(uint8_t key, bool down)) {
  online_mine = mine;
  online_take = take;
  // Forgotten without a call to take, so keys held across the switch get no release from here.
  for (uint8_t& held : online_held) held = 0;
}

InputAction handle_online_event(const DesktopEvent& event) {
  // The World and frame 0 only fill the parameters: with online_take set, press and release return
  // before they use them.
  return handle_desktop_event(online_unused, event, 0);
}
