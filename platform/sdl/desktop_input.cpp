/*
 * Turns desktop events into changes of the World's key state and an action for the caller. Key
 * events passed to the World are recorded just before, under the same frame, so the script keeps
 * their order.
 */
#include "platform/sdl/desktop_input.h"

#include "game/world.h"
#include "platform/sdl/desktop_record.h"

namespace {

constexpr uint8_t key_m = 0x4D;  // the sound switch
bool m_held = false;             // so that the keyboard's auto-repeat switches once

InputAction key_pressed(World& w, const DesktopEvent& event, uint64_t frame) {
  // Only the press is held back; the key-up of Return is still recorded and passed on.
  if (event.key == key_return && event.alt_held) return InputAction::toggle_fullscreen;
  if (event.key == key_m) {
    const bool first = !m_held;
    m_held = true;
    return first ? InputAction::toggle_sound : InputAction::none;
  }
  record_key(frame, true, event.key);
  // Recorded above, but the World never sees these presses.
  if (event.key == key_escape || event.key == key_pause) return InputAction::quit;
  key_event_down(w, event.key);
  return InputAction::none;
}

void key_released(World& w, uint8_t key, uint64_t frame) {
  if (key == key_m) {
    m_held = false;
    return;
  }
  record_key(frame, false, key);
  key_event_up(w, key);
}

// Takes the same path as real key-ups, so the script gets these releases too. M never enters
// key_down, so its flag is cleared separately.
void release_held_keys(World& w, uint64_t frame) {
  m_held = false;
  for (int key = 0; key < 256; ++key)
    if (w.key_down[key] != 0) key_released(w, static_cast<uint8_t>(key), frame);
}

}  // namespace

InputAction handle_desktop_event(World& w, const DesktopEvent& event, uint64_t frame) {
  switch (event.kind) {
    case DesktopEventKind::key_down:
      if (event.key == 0) return InputAction::none;
      return key_pressed(w, event, frame);
    case DesktopEventKind::key_up:
      if (event.key != 0) key_released(w, event.key, frame);
      return InputAction::none;
    case DesktopEventKind::focus_lost:
      release_held_keys(w, frame);
      return InputAction::none;
    case DesktopEventKind::quit:
      // The script ends where the session did, as an Escape would end it.
      record_key(frame, true, key_escape);
      return InputAction::quit;
    case DesktopEventKind::other:
      break;
  }
  return InputAction::none;
}
