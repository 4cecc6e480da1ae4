// Key translation for the desktop program. Letters and digits follow the key
// codes of the keyboard layout, as Windows virtual-key codes do.
#include "platform/sdl/desktop_keys.h"

#include <SDL_keycode.h>

#include "game/world.h"

namespace {

constexpr uint8_t key_0 = 0x30;
constexpr uint8_t key_first_letter = 0x41;

struct KeyPair {
  int32_t sdl_keycode;
  uint8_t virtual_key;
};

// Keypad Enter gives the Return code, as it does on Windows.
constexpr KeyPair named_keys[] = {
    {SDLK_LSHIFT, key_shift}, {SDLK_RSHIFT, key_shift},  {SDLK_RETURN, key_return},
    {SDLK_KP_ENTER, key_return}, {SDLK_SPACE, key_space}, {SDLK_LEFT, key_left},
    {SDLK_UP, key_up},        {SDLK_RIGHT, key_right},   {SDLK_DOWN, key_down},
    {SDLK_ESCAPE, key_escape}, {SDLK_PAUSE, key_pause},
};

}  // namespace

uint8_t virtual_key_of(int32_t sdl_keycode) {
  if (sdl_keycode >= SDLK_0 && sdl_keycode <= SDLK_9)
    return static_cast<uint8_t>(key_0 + (sdl_keycode - SDLK_0));
  if (sdl_keycode >= SDLK_a && sdl_keycode <= SDLK_z)
    return static_cast<uint8_t>(key_first_letter + (sdl_keycode - SDLK_a));
  for (const KeyPair& pair : named_keys)
    if (pair.sdl_keycode == sdl_keycode) return pair.virtual_key;
  return 0;
}
