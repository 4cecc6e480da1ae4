// The settings file of the desktop program, grelmont.ini: display, sound,
// the keyboard's keys and the pads' buttons. Plain code: the names of keys
// and buttons are looked up through functions the caller gives, so this unit
// needs no SDL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/key_codes.h"

// What a bound key or pad button does: a virtual-key code of the game
// (0 to 255), or the pause of the desktop program.
constexpr uint16_t bound_pause = 256;

// The clip key's action: the last seconds of the session as a video.
constexpr uint16_t bound_clip = 257;

// The sound switch goes by M's virtual-key code, a key the game does not read.
constexpr uint16_t key_sound_switch = key_of_character('M');

// Pad inputs: SDL's game-controller buttons, then the left stick pushed left
// and right, which count as two more buttons.
constexpr int32_t pad_button_count = 21;
constexpr int32_t pad_stick_left = pad_button_count;
constexpr int32_t pad_stick_right = pad_button_count + 1;
constexpr int32_t pad_input_count = pad_button_count + 2;
constexpr uint16_t pad_unbound = 0;

constexpr int32_t max_key_bindings = 96;

struct KeyBinding {
  int32_t sdl_keycode;
  uint16_t action;  // a virtual-key code or bound_pause
};

// The two sides a pad can play.
enum class PadSide : uint8_t { hero, invaders };

struct Settings {
  bool fullscreen;
  int32_t scale;  // 0: the largest whole factor that fits
  bool pause_on_focus_loss;
  int32_t volume;  // 0 to 100
  // 0 to 100 each: the shares of the effects, the march and the UFO's hum.
  int32_t effects_volume;
  int32_t march_volume;
  int32_t hum_volume;
  bool mute;
  int32_t clip_seconds;  // the clip key's video: this many seconds before it
  KeyBinding keys[max_key_bindings];
  int32_t key_count;
  uint16_t pad_actions[2][pad_input_count];  // [PadSide][input]: action or pad_unbound
  char online_server[256];  // [online] server: HOST or HOST:PORT; empty for none
};

// Name lookups of the platform: an SDL key code (0 when the name is unknown)
// and a pad input (-1 when unknown; the stick's two directions included).
struct SettingsNames {
  int32_t (*keycode_of_name)(const char* name);
  int32_t (*pad_input_of_name)(const char* name);
};

// The names of the stick's directions in the settings, beside SDL's button names.
extern const char pad_stick_left_name[];
extern const char pad_stick_right_name[];

// The settings without a file.
void default_settings(Settings& settings, const SettingsNames& names);

enum class SettingsFileResult : uint8_t { read, absent, unreadable };

// Starts from the defaults and applies the file: a regular file of at most
// 64 KiB (anything else is reported and the defaults kept). Every bad line is
// reported on `messages` as "PATH:LINE: what", and its entry keeps its
// default; a line too long for the parser is one bad line. A key named in the
// file leaves the entry it was bound to by default.
SettingsFileResult read_settings(const char* path, const SettingsNames& names, Settings& settings,
                                 std::FILE* messages);

// Writes the default settings with comments, making the folders it needs
// (private ones). False when the file cannot be written or something is
// already in its place.
bool write_default_settings(const char* path);

// The settings file's path: $XDG_CONFIG_HOME/grelmont/grelmont.ini, or
// $HOME/.config/grelmont/grelmont.ini. False when neither is set.
bool settings_path(char* path, std::size_t path_size);

// The action of a key, or -1 for a key that is not bound.
int32_t bound_action(const Settings& settings, int32_t sdl_keycode);

// The entries of a binding section ("keys", "pad_hero", "pad_invaders") in
// the file's order, for the menu: up to `room` of them into `out`; returns
// how many there are.
struct SettingsBindingEntry {
  const char* name;
  uint16_t action;
};
int32_t settings_binding_entries(const char* section, SettingsBindingEntry* out, int32_t room);
