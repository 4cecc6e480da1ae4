// Browser key events to the virtual-key codes that the game reads.
#pragma once

#include <cstdint>

// The virtual-key code of a browser key event, from its `key` (the layout's
// meaning) and `code` (the physical key) strings, with the desktop program's
// entries: Shift, Return (keypad Enter too), Space, the arrows, Escape, Pause,
// the letters as the layout names them and the digits of the main rows. 0 for
// any other key.
uint8_t virtual_key_of_browser_key(const char* key, const char* code);
