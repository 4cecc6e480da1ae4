// SDL key codes to the virtual-key codes that the game reads.
#pragma once

#include <cstdint>

// The virtual-key code of an SDL key code (layout-dependent, as on Windows),
// or 0 for a key the game neither reads nor quits on.
uint8_t virtual_key_of(int32_t sdl_keycode);
