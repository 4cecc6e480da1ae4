// Key and button names for the settings without SDL: single characters give
// their lower-case code, as SDL's key codes do; the other names used by the
// defaults and the tests get codes of their own.
#pragma once

#include <strings.h>

#include <cstdint>

#include "desktop/desktop_settings.h"

inline int32_t fake_keycode_of_name(const char* name) {
  static const char* const long_names[] = {"Left", "Right", "Up", "Down", "Left Shift", "Right Shift",
                                           "Return", "Keypad Enter", "Space", "Escape", "Pause", "F5", "F11"};
  if (name[0] != '\0' && name[1] == '\0') {
    const char c = name[0];
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
  }
  for (int32_t i = 0; i < static_cast<int32_t>(sizeof long_names / sizeof long_names[0]); ++i)
    if (strcasecmp(name, long_names[i]) == 0) return 1000 + i;
  return 0;
}

inline int32_t fake_pad_input_of_name(const char* name) {
  static const char* const buttons[] = {"a", "b", "x", "y", "back", "guide", "start", "leftstick",
                                        "rightstick", "leftshoulder", "rightshoulder", "dpup",
                                        "dpdown", "dpleft", "dpright"};
  for (int32_t i = 0; i < static_cast<int32_t>(sizeof buttons / sizeof buttons[0]); ++i)
    if (strcasecmp(name, buttons[i]) == 0) return i;
  if (strcasecmp(name, pad_stick_left_name) == 0) return pad_stick_left;
  if (strcasecmp(name, pad_stick_right_name) == 0) return pad_stick_right;
  return -1;
}

inline const SettingsNames fake_names{fake_keycode_of_name, fake_pad_input_of_name};

// Button indices as SDL numbers them.
constexpr int32_t pad_a = 0, pad_b = 1, pad_x = 2, pad_y = 3, pad_back = 4, pad_start = 6,
                  pad_right_shoulder = 10, pad_dpad_left = 13;
