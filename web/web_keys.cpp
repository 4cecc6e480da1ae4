#include "web/web_keys.h"

#include <cstring>

#include "common/key_codes.h"

namespace {

struct KeyName {
  const char* key;
  uint8_t virtual_key;
};

constexpr KeyName named_keys[] = {
    {"Shift", key_shift},      {"Enter", key_return},   {" ", key_space},
    {"ArrowLeft", key_left},   {"ArrowUp", key_up},     {"ArrowRight", key_right},
    {"ArrowDown", key_down},   {"Escape", key_escape},  {"Pause", key_pause},
};

uint8_t letter_or_digit(char c) { return key_of_character(c); }

bool starts_with(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

uint8_t virtual_key_of_browser_key(const char* key, const char* code) {
  for (const KeyName& name : named_keys)
    if (std::strcmp(key, name.key) == 0) return name.virtual_key;
  // The keypad's digits are keys of their own, as on the desktop.
  if (starts_with(code, "Numpad")) return 0;
  if (key[0] != '\0' && key[1] == '\0') {
    const uint8_t vk = letter_or_digit(key[0]);
    if (vk != 0) return vk;
  }
  // A shifted digit ("!") or a letter of a non-Latin layout: the physical key.
  if (starts_with(code, "Digit") && std::strlen(code) == 6) return letter_or_digit(code[5]);
  if (starts_with(code, "Key") && std::strlen(code) == 4) return letter_or_digit(code[3]);
  return 0;
}
