#include "desktop/desktop_menu.h"
#include "common/user_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "common/menu.h"
#include "game/world.h"
#include "common/settings_edit.h"
#include "desktop/desktop_audio_sys.h"
#include "desktop/desktop_pads.h"
#include "desktop/desktop_pause.h"
#include "desktop/desktop_settings.h"
#include "desktop/desktop_sys.h"
#include "draw/draw.h"
#include "draw/soft_display.h"

namespace {

Menu menu;
MenuColours colours;
Settings* live = nullptr;
uint8_t shown[screen_height][screen_width];
char title_line[96];
const SettingsNames names{sys_keycode_of_name, sys_pad_input_of_name};
constexpr const char* sections[menu_list_count] = {"keys", "pad_hero", "pad_invaders"};
constexpr const char* titles[menu_list_count] = {"KEYS", "HERO PAD", "INVADER PAD"};

// The settings file's text before and after an edit; a file larger than
// this is not the program's and is left alone.
char file_text[1 << 18];
char edited[(1 << 18) + 1024];

void fill_rows(const Settings& s, int32_t list, MenuBindingRow* rows, int32_t& count) {
  SettingsBindingEntry entries[menu_max_rows];
  count = settings_binding_entries(sections[list], entries, menu_max_rows);
  if (count > menu_max_rows) count = menu_max_rows;
  for (int32_t r = 0; r < count; ++r) {
    MenuBindingRow& row = rows[r];
    row = MenuBindingRow{entries[r].name, {}, 0};
    if (list == 0) {
      for (int32_t k = 0; k < s.key_count && row.count < menu_max_codes; ++k)
        if (s.keys[k].action == entries[r].action) row.codes[row.count++] = s.keys[k].sdl_keycode;
    } else {
      for (int32_t i = 0; i < pad_input_count && row.count < menu_max_codes; ++i)
        if (s.pad_actions[list - 1][i] == entries[r].action) row.codes[row.count++] = i;
    }
  }
}

MenuValues values_of(const Settings& s) {
  static_assert(menu_group_count == 3, "the effects, the march and the hum");
  return MenuValues{s.volume,     {s.effects_volume, s.march_volume, s.hum_volume},
                    s.mute,       s.scale,
                    s.fullscreen, s.pause_on_focus_loss};
}

void name_open_key(const Settings& s) {
  menu.open_key = nullptr;
  for (int32_t k = 0; k < s.key_count; ++k) {
    if (s.keys[k].action != bound_pause) continue;
    menu.open_key = sys_key_name(s.keys[k].sdl_keycode);
    break;
  }
  if (menu.open_key != nullptr) menu_title_hint(menu.open_key, title_line, sizeof title_line);
  else std::snprintf(title_line, sizeof title_line, "BACK ON A PAD: MENU");
}

// Writes one entry into the settings file through a temporary file renamed
// over it, so that the file is whole at every moment.
void write_entry(const char* path, const MenuChange& change) {
  std::size_t size = 0;
  if (std::FILE* in = std::fopen(path, "rb")) {
    size = std::fread(file_text, 1, sizeof file_text, in);
    const bool whole = std::feof(in) != 0 && std::ferror(in) == 0;
    std::fclose(in);
    if (!whole) {
      std::fprintf(stderr, "grelmont: the settings '%s' are too large to change from the menu\n", path);
      return;
    }
  } else if (errno != ENOENT || !make_parent_folders(path)) {
    std::fprintf(stderr, "grelmont: cannot read the settings '%s': %s\n", path, std::strerror(errno));
    return;
  }
  const int64_t length = settings_edit_set(file_text, size, change.section, change.name, change.value, edited, sizeof edited);
  if (length < 0) return;
  char temporary[4200];
  std::snprintf(temporary, sizeof temporary, "%s.new", path);
  std::FILE* out = std::fopen(temporary, "wb");
  bool written = out != nullptr && std::fwrite(edited, 1, static_cast<std::size_t>(length), out) == static_cast<std::size_t>(length);
  if (out != nullptr) written = std::fclose(out) == 0 && written;
  if (!written || std::rename(temporary, path) != 0) {
    std::fprintf(stderr, "grelmont: cannot write the settings '%s': %s\n", path, std::strerror(errno));
    std::remove(temporary);
  }
}

// The menu's bindings into the live settings: each row's keys (or a side's
// buttons) press that row's action, as the file now says.
void bind_from_menu(Settings& s) {
  SettingsBindingEntry entries[menu_max_rows];
  s.key_count = 0;
  for (int32_t list = 0; list < menu_list_count; ++list) {
    const int32_t count = settings_binding_entries(sections[list], entries, menu_max_rows);
    const MenuBindings& rows = menu.lists[list];
    if (list > 0)
      for (uint16_t& action : s.pad_actions[list - 1]) action = pad_unbound;
    for (int32_t r = 0; r < rows.row_count && r < count; ++r) {
      for (int32_t i = 0; i < rows.rows[r].count; ++i) {
        const int32_t code = rows.rows[r].codes[i];
        if (list > 0) {
          if (code >= 0 && code < pad_input_count) s.pad_actions[list - 1][code] = entries[r].action;
        } else if (s.key_count < max_key_bindings) {
          s.keys[s.key_count++] = {code, entries[r].action};
        }
      }
    }
  }
}

// Every change written into the file, then applied to the running program
// from the menu's own copy (so that it holds even where the file cannot be
// written).
void apply_changes() {
  MenuChange change;
  bool any = false;
  char path[4096];
  const bool has_path = settings_path(path, sizeof path);
  while (menu_take_change(menu, change)) {
    if (has_path) write_entry(path, change);
    any = true;
  }
  if (!any || live == nullptr) return;
  const MenuValues before = values_of(*live);
  bind_from_menu(*live);
  const MenuValues& v = menu.values;
  live->volume = v.volume;
  int32_t* const group_volume[menu_group_count] = {&live->effects_volume, &live->march_volume, &live->hum_volume};
  for (int32_t g = 0; g < menu_group_count; ++g) {
    *group_volume[g] = v.group_volume[g];
    if (v.group_volume[g] != before.group_volume[g]) audio_set_group_volume(g, v.group_volume[g]);
  }
  live->mute = v.mute;
  live->scale = v.scale;
  live->fullscreen = v.fullscreen;
  live->pause_on_focus_loss = v.pause_on_focus_loss;
  if (v.volume != before.volume || v.mute != before.mute) audio_set_volume(v.volume, v.mute);
  if (v.scale != before.scale) sys_set_scale(v.scale);
  if (v.fullscreen != before.fullscreen) sys_set_fullscreen(v.fullscreen);
  name_open_key(*live);
}

// The sound's state as M left it, into the Mute row and the live settings
// (which the menu's next change compares with).
void follow_mute() {
  menu_set_mute(menu, audio_muted());
  if (live != nullptr) live->mute = audio_muted();
}

// Online play from the menu: the game ends as Escape ends it (its outputs
// written), and the program starts again in its place with --host or --join
// and the options it was started with, but the output files, which the
// online session would write over.
char online_option[8];
char online_value[menu_text_size + 8];
bool online_pending = false;

bool is_output_option(const char* arg, bool& takes_next) {
  for (const char* option : {"--record", "--dump-final", "--frame-log"}) {
    const std::size_t n = std::strlen(option);
    if (std::strncmp(arg, option, n) != 0) continue;
    if (arg[n] == '\0') takes_next = true;
    if (arg[n] == '\0' || arg[n] == '=') return true;
  }
  return false;
}

void start_online_play() {
  if (!online_pending) return;
  static char command_line[1 << 16];
  static char* args[256];
  const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  ssize_t size = fd >= 0 ? read(fd, command_line, sizeof command_line - 1) : -1;
  if (fd >= 0) close(fd);
  if (size <= 0) size = 0;
  command_line[size] = '\0';
  int32_t count = 0;
  args[count++] = command_line;
  bool skip_next = false;
  for (char* arg = command_line + std::strlen(command_line) + 1; arg < command_line + size && count < 250;
       arg += std::strlen(arg) + 1) {
    bool takes_next = false;
    if (skip_next) {
      skip_next = false;
      continue;
    }
    if (is_output_option(arg, takes_next)) {
      skip_next = takes_next;
      continue;
    }
    args[count++] = arg;
  }
  args[count++] = online_option;
  args[count++] = online_value;
  args[count] = nullptr;
  execv("/proc/self/exe", args);
  std::fprintf(stderr, "grelmont: cannot start online play: %s\n", std::strerror(errno));
}

// The fields as the options take them: a port of 1 to 65535, an address of
// letters, digits, dots, hyphens and colons.
bool online_request(bool host) {
  const long port = std::strtol(menu.port, nullptr, 10);
  if (menu.port[0] == '\0' || port < 1 || port > 65535) {
    menu_show_online(menu, "the port is a number from 1 to 65535", false);
    return false;
  }
  for (const char* c = menu.address; !host && *c != '\0'; ++c) {
    if (std::strchr("abcdefghijklmnopqrstuvwxyz0123456789.-:ABCDEFGHIJKLMNOPQRSTUVWXYZ", *c) == nullptr) {
      menu_show_online(menu, "an address has letters, digits, dots and hyphens only", false);
      return false;
    }
  }
  std::snprintf(online_option, sizeof online_option, "%s", host ? "--host" : "--join");
  if (host) std::snprintf(online_value, sizeof online_value, "%ld", port);
  else std::snprintf(online_value, sizeof online_value, "%s:%ld", menu.address, port);
  if (!online_pending) std::atexit(start_online_play);
  online_pending = true;
  return true;
}

// What the keys and pad inputs the menu uses mean to it, by their names.
struct NamedNav {
  const char* name;
  MenuNav nav;
};
constexpr NamedNav key_navs[] = {{"Up", MenuNav::up},         {"Down", MenuNav::down},
                                 {"Left", MenuNav::left},     {"Right", MenuNav::right},
                                 {"Return", MenuNav::accept}, {"Keypad Enter", MenuNav::accept},
                                 {"Space", MenuNav::accept},  {"Backspace", MenuNav::back}};
constexpr NamedNav pad_navs[] = {{"dpup", MenuNav::up},         {"dpdown", MenuNav::down},
                                 {"dpleft", MenuNav::left},     {"dpright", MenuNav::right},
                                 {"stickleft", MenuNav::left},  {"stickright", MenuNav::right},
                                 {"a", MenuNav::accept},        {"b", MenuNav::back}};

template <std::size_t count>
MenuNav nav_of(const NamedNav (&navs)[count], int32_t (*code_of_name)(const char*), int32_t code) {
  for (const NamedNav& n : navs)
    if (code_of_name(n.name) == code) return n.nav;
  return MenuNav::none;
}

MenuNav nav_of_key(int32_t code) { return nav_of(key_navs, sys_keycode_of_name, code); }
MenuNav nav_of_pad(int32_t input) { return nav_of(pad_navs, sys_pad_input_of_name, input); }

bool is_pause_button(int32_t input) {
  if (live == nullptr || input < 0 || input >= pad_input_count) return false;
  return live->pad_actions[0][input] == bound_pause || live->pad_actions[1][input] == bound_pause;
}

InputAction after_menu(World& w, uint64_t frame) {
  apply_changes();
  const MenuRequest request = menu_take_request(menu);
  switch (request) {
    case MenuRequest::resume:
      menu_close(menu);
      toggle_pause(w, frame);
      return InputAction::none;
    case MenuRequest::quit: return handle_desktop_event(w, DesktopEvent{DesktopEventKind::quit, 0, false}, frame);
    case MenuRequest::host:
    case MenuRequest::join:
      if (!online_request(request == MenuRequest::host)) return InputAction::none;
      return handle_desktop_event(w, DesktopEvent{DesktopEventKind::quit, 0, false}, frame);
    default: return InputAction::none;
  }
}

}  // namespace

void desktop_menu_start(Settings& settings) {
  live = &settings;
  MenuBindings lists[menu_list_count] = {};
  Settings defaults{};
  default_settings(defaults, names);
  for (int32_t i = 0; i < menu_list_count; ++i) {
    lists[i].section = sections[i];
    lists[i].title = titles[i];
    lists[i].pad = i > 0;
    fill_rows(settings, i, lists[i].rows, lists[i].row_count);
    int32_t count = 0;
    fill_rows(defaults, i, lists[i].defaults, count);
  }
  menu_init(menu, lists, values_of(settings), values_of(defaults), MenuNames{sys_key_name, sys_pad_input_name});
  // The sound's state from the settings already, for a menu opened before
  // the device is (audio_open sets the same).
  audio_set_volume(settings.volume, settings.mute);
  menu_prepare_colours(colours);
  name_open_key(settings);
}

void desktop_menu_open() {
  follow_mute();
  menu_open(menu);
}

InputAction desktop_menu_event(World& w, const DesktopEvent& event, uint64_t frame) {
  if (!menu_is_open(menu)) menu_open(menu);
  const bool key = event.kind == DesktopEventKind::key_down || event.kind == DesktopEventKind::key_up;
  const bool pad = event.kind == DesktopEventKind::pad_down || event.kind == DesktopEventKind::pad_up;
  const bool down = event.kind == DesktopEventKind::key_down || event.kind == DesktopEventKind::pad_down;
  const uint32_t now = sys_ticks_ms();
  if (key && !event.alt_held && menu_capturing(menu)) {
    menu_key(menu, MenuKey{nav_of_key(event.raw), event.raw, false, down, event.repeat, now});
    return after_menu(w, frame);
  }
  if (pad && menu_capturing(menu)) {
    menu_key(menu, MenuKey{nav_of_pad(event.input), event.input, true, down, false, now});
    return after_menu(w, frame);
  }
  if (key && !event.alt_held && event.key != key_escape && event.key != key_pause) {
    if (menu_editing_text(menu) && down) {
      const MenuNav nav = nav_of_key(event.raw);
      if (nav == MenuNav::back) {
        menu_text(menu, 8);
        return InputAction::none;
      }
      if (nav == MenuNav::none && event.raw > 0x20 && event.raw < 0x7F) {
        menu_text(menu, static_cast<uint32_t>(event.raw));
        return InputAction::none;
      }
    }
    if (event.key == key_sound_switch) {
      // M switches the one sound state that the Mute row shows.
      if (handle_desktop_event(w, event, frame) == InputAction::toggle_sound) {
        audio_toggle_mute();
        follow_mute();
      }
      return InputAction::none;
    }
    if (event.key == bound_pause) {
      if (down) menu_close(menu);
      return handle_desktop_event(w, event, frame);
    }
    menu_key(menu, MenuKey{nav_of_key(event.raw), event.raw, false, down, event.repeat, now});
    return after_menu(w, frame);
  }
  if (pad && !is_pause_button(event.input)) {
    menu_key(menu, MenuKey{nav_of_pad(event.input), event.input, true, down, false, now});
    return after_menu(w, frame);
  }
  if (pad && down) menu_close(menu);
  return handle_desktop_event(w, event, frame);
}

void desktop_menu_present() {
  menu_tick(menu, sys_ticks_ms());
  const SoftSurface* picture = soft_surface_view(front_surface);
  if (picture == nullptr) return;
  menu_draw(menu, colours, picture->pixels, picture->pitch, &shown[0][0], screen_width);
  sys_present_pixels(&shown[0][0], screen_width);
}

const char* desktop_menu_title_line() { return title_line; }
