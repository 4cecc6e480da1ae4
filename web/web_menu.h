// The page's menu: the shared menu (common/menu.h) over the paused picture,
// with the page's settings, an INI text that the page keeps in its
// localStorage: the keys ([keys], by the names web_key_name gives), the
// sound and the display. The page's keys reach the game through the
// bindings: a key bound to no entry does nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/menu.h"

constexpr std::size_t web_settings_size = 16384;

struct WebMenu {
  Menu menu;
  MenuColours colours;
  uint8_t shown[480][640];
  uint8_t bindings[256];  // a key's code to the game key it presses, 0: none
  char text[web_settings_size];  // the settings, zero-terminated
  bool text_changed;             // since the page last took it
  uint32_t now_ms;
};

// The code a browser key has in the bindings: the virtual-key code the game
// reads, or Backspace's and Tab's; 0 for any other key.
uint8_t web_key_code(const char* key, const char* code);

// The settings' name of a code ("" for none).
const char* web_key_name(int32_t code);

// Reads the settings text (any length; too long is cut) and builds the
// bindings and the menu; call once the display is up.
void web_menu_start(WebMenu& m, const char* text);

// What a key event did to the menu.
enum class WebMenuOutcome : uint8_t { none, resume, quit };

// A key event while paused (`key` is the browser's key string, for the
// menu's arrows, Enter, Space and Backspace).
WebMenuOutcome web_menu_key(WebMenu& m, const char* key, uint8_t code, bool down, bool repeat);

// The clock of the page, for holding Back in a capture.
void web_menu_tick(WebMenu& m, uint32_t now_ms);

// Draws the open menu over the front surface into m.shown.
void web_menu_draw(WebMenu& m);
