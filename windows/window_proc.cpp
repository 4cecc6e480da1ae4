#include "windows/window_proc.h"

#include "windows/shell.h"

namespace {

uint8_t key_of(WPARAM wparam) { return static_cast<uint8_t>(wparam & 0xFF); }

// Keys released while the program is inactive never reach it: forget every
// held key on deactivation. The latches keep their presses.
void release_held_keys() {
  for (int key = 0; key < 256; ++key) key_event_up(game_world, static_cast<uint8_t>(key));
}

}  // namespace

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_KEYDOWN: {
      uint8_t key = key_of(wparam);
      if (key == key_escape || key == key_pause) fatal_exit(nullptr);
      key_event_down(game_world, key);
      break;
    }
    case WM_KEYUP:
      key_event_up(game_world, key_of(wparam));
      return 1;
    case WM_SYSKEYUP:  // a key released while Alt is held
      key_event_up(game_world, key_of(wparam));
      break;
    case WM_ACTIVATEAPP:
      if (wparam == FALSE) release_held_keys();
      break;
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) release_held_keys();
      break;
    case WM_SETCURSOR:
      SetCursor(nullptr);
      return 1;
    case WM_CLOSE:
      fatal_exit(nullptr);
    case WM_DESTROY:
      PostQuitMessage(0);
      return 1;
    default:
      break;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}
