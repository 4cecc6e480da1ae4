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
#include "common/room_code.h"
#include "game/world.h"
#include "common/settings_edit.h"
#include "desktop/desktop_audio_sys.h"
#include "desktop/desktop_pads.h"
#include "desktop/desktop_pause.h"
#include "desktop/desktop_session_options.h"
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
  std::snprintf(live->online_server, sizeof live->online_server, "%s", menu.server);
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
// written), and the program starts again in its place with the session's
// options and the options it was started with, but the output files, which
// the online session would write over. A session started so comes back
// here the same way, with its message on the Online page.
constexpr int32_t max_extra = 8;
char extra_text[max_extra][320];  // an option and its value: a message, a code, an address
char* extra[max_extra];
int32_t extra_count = 0;
bool online_pending = false;
bool opened_on_online = false;  // the start opened the menu on its Online page
// Watching a live match (--watch CODE), where the program has it.
#if __has_include("desktop/desktop_watch.h")
constexpr bool watch_offered = true;
#else
constexpr bool watch_offered = false;
#endif

// The options the restart leaves out: the outputs, and those of a session
// or of its way back, which it sets anew.
enum class Takes : uint8_t { nothing, value, number };

bool is_left_out(const char* arg, Takes& takes_next) {
  struct Named {
    const char* name;
    Takes value;
  };
  static constexpr Named left_out[] = {
      {"--record", Takes::value},      {"--dump-final", Takes::value}, {"--frame-log", Takes::value},
      {"--host", Takes::number},       {"--join", Takes::value},       {"--server", Takes::value},
      {"--quick-match", Takes::nothing}, {"--from-menu", Takes::nothing}, {"--online-menu", Takes::value},
      {"--online-entry", Takes::value}, {"--online-address", Takes::value}};
  for (const Named& option : left_out) {
    const std::size_t n = std::strlen(option.name);
    if (std::strncmp(arg, option.name, n) != 0) continue;
    if (arg[n] == '\0') takes_next = option.value;
    if (arg[n] == '\0' || arg[n] == '=') return true;
  }
  return false;
}

bool is_number(const char* s) { return s[0] != '\0' && std::strspn(s, "0123456789") == std::strlen(s); }

void restart() {
  static char command_line[1 << 16];
  static char* args[256];
  const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  ssize_t size = fd >= 0 ? read(fd, command_line, sizeof command_line - 1) : -1;
  if (fd >= 0) close(fd);
  if (size <= 0) size = 0;
  command_line[size] = '\0';
  int32_t count = 0;
  args[count++] = command_line;
  Takes skip_next = Takes::nothing;
  for (char* arg = command_line + std::strlen(command_line) + 1; arg < command_line + size && count < 240;
       arg += std::strlen(arg) + 1) {
    Takes takes_next = Takes::nothing;
    // --host's port is optional: only a number is its.
    const Takes skipped = skip_next;
    skip_next = Takes::nothing;
    if (skipped == Takes::value || (skipped == Takes::number && is_number(arg))) continue;
    if (is_left_out(arg, takes_next)) {
      skip_next = takes_next;
      continue;
    }
    args[count++] = arg;
  }
  for (int32_t i = 0; i < extra_count; ++i) args[count++] = extra[i];
  args[count] = nullptr;
  std::fflush(stdout);
  execv("/proc/self/exe", args);
  std::fprintf(stderr, "grelmont: cannot start the program again: %s\n", std::strerror(errno));
}

void start_online_play() {
  if (online_pending) restart();
}

void add_extra(const char* format, const char* value) {
  if (extra_count == max_extra) return;
  std::snprintf(extra_text[extra_count], sizeof extra_text[extra_count], format, value);
  extra[extra_count] = extra_text[extra_count];
  ++extra_count;
}

// The fields as a session's options, checked as the command line checks
// them; false with the message on the page.
bool online_request(MenuRequest request) {
  extra_count = 0;
  const bool server = menu.server[0] != '\0';
  RoomCode code{};
  const RoomCodeParse parsed = parse_room_code(menu.address, code);
  if (request == MenuRequest::host && !server) add_extra("--host=%s", menu.port);
  if (request == MenuRequest::host && server) add_extra("%s", "--host");
  if (request == MenuRequest::quick_match) add_extra("%s", "--quick-match");
  if (request == MenuRequest::watch) {
    // The watcher's own program: its end is its own, as from the command line.
    add_extra("--watch=%s", menu.address);
    add_extra("--server=%s", menu.server);
    if (!online_pending) std::atexit(start_online_play);
    online_pending = true;
    return true;
  }
  if (request == MenuRequest::join) {
    if (parsed == RoomCodeParse::ok && !server) {
      menu_show_message(menu, "a room code needs its meeting server: type the server's address into SERVER");
      return false;
    }
    if (parsed == RoomCodeParse::not_a_code && std::strchr(menu.address, ':') == nullptr) {
      char address[menu_text_size + 8];
      std::snprintf(address, sizeof address, "%s:%s", menu.address, menu.port);
      add_extra("--join=%s", address);
    } else {
      add_extra("--join=%s", menu.address);
    }
  }
  if (server && (request != MenuRequest::join || parsed == RoomCodeParse::ok)) add_extra("--server=%s", menu.server);
  add_extra("%s", "--from-menu");
  // Kept for the return to the page: the entry, and the field as typed.
  add_extra("--online-entry=%s", menu_entry_name(request));
  add_extra("--online-address=%s", menu.address);
  char* argv[max_extra + 2] = {const_cast<char*>("grelmont")};
  for (int32_t i = 0; i < extra_count; ++i) argv[i + 1] = extra[i];
  SessionOptions so;
  char* rest[max_extra + 2];
  int rest_count = 0;
  char error[256];
  if (parse_session_options(extra_count + 1, argv, so, rest, rest_count, error, sizeof error) !=
      SessionOptionsOutcome::ok) {
    // The option's name means nothing on the page: what follows it does.
    const char* reason = std::strstr(error, ": ");
    menu_show_message(menu, reason != nullptr && error[0] == '-' ? reason + 2 : error);
    return false;
  }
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
    case MenuRequest::quick_match:
    case MenuRequest::watch:
      if (!online_request(request)) return InputAction::none;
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
  menu_set_online(menu, settings.online_server, watch_offered);
  menu_prepare_colours(colours);
  name_open_key(settings);
}

void desktop_menu_open() {
  follow_mute();
  if (opened_on_online) opened_on_online = false;
  else menu_open(menu);
}

void desktop_menu_open_online(const char* message, const char* entry, const char* address) {
  menu_return_online(menu, menu_entry_of_name(entry), address, message);
  opened_on_online = true;
}

void desktop_menu_show_waiting(const char* text) {
  // "room code CODE: waiting for your friend", or the LAN host's port.
  char large[32] = "";
  const char* line = text;
  const char* port = std::strstr(text, "UDP port ");
  if (std::strncmp(text, "room code ", 10) == 0 && std::strchr(text, ':') != nullptr) {
    const char* colon = std::strchr(text, ':');
    std::snprintf(large, sizeof large, "%.*s", static_cast<int>(colon - text - 10), text + 10);
    line = colon[1] == ' ' ? colon + 2 : colon + 1;
  } else if (port != nullptr) {
    std::snprintf(large, sizeof large, "PORT %s", port + 9);
  }
  menu_show_waiting(menu, large, line);
  static uint8_t black[screen_height][screen_width];
  menu_draw(menu, colours, &black[0][0], screen_width, &shown[0][0], screen_width);
  sys_present_pixels(&shown[0][0], screen_width);
}

bool desktop_menu_cancel_event(const DesktopEvent& event) {
  const bool key = event.kind == DesktopEventKind::key_down && !event.alt_held;
  const bool pad = event.kind == DesktopEventKind::pad_down;
  if (!key && !pad) return false;
  menu_key(menu, MenuKey{key ? nav_of_key(event.raw) : nav_of_pad(event.input), key ? event.raw : event.input, pad, true,
                         event.repeat, sys_ticks_ms()});
  return menu_take_request(menu) == MenuRequest::cancel_online;
}

const char* online_failure_text(const char* session_message) {
  static char text[sizeof menu.message];
  menu_online_text(session_message, text, sizeof text);
  return text;
}

void desktop_menu_return(const char* message, const char* entry, const char* address) {
  extra_count = 0;
  add_extra("--online-menu=%s", message);
  add_extra("--online-entry=%s", entry);
  add_extra("--online-address=%s", address);
  restart();
}

InputAction desktop_menu_event(World& w, const DesktopEvent& event, uint64_t frame) {
  if (!menu_is_open(menu)) menu_open(menu);
  const bool key = event.kind == DesktopEventKind::key_down || event.kind == DesktopEventKind::key_up;
  const bool pad = event.kind == DesktopEventKind::pad_down || event.kind == DesktopEventKind::pad_up;
  const bool down = event.kind == DesktopEventKind::key_down || event.kind == DesktopEventKind::pad_down;
  const uint32_t now = sys_ticks_ms();
  // The clip's key comes as a clip of its own; while capturing, it is a key.
  const bool clip_key = event.kind == DesktopEventKind::clip && event.raw != 0;
  if ((key || clip_key) && !event.alt_held && menu_capturing(menu)) {
    menu_key(menu, MenuKey{nav_of_key(event.raw), event.raw, false, down || clip_key, event.repeat, now});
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
      // Space types (the dash of a code read aloud) rather than opening the
      // character grid, which Return opens.
      if (event.raw == ' ') {
        menu_text(menu, ' ');
        return InputAction::none;
      }
      if (nav == MenuNav::none && event.raw > 0x20 && event.raw < 0x7F) {
        // Keys come without their shift: ';' is the colon's key on most
        // layouts, and no address has a semicolon.
        menu_text(menu, event.raw == ';' ? ':' : static_cast<uint32_t>(event.raw));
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
