/*
 * Turns the page's settings text into menu values and key bindings, and writes the menu's changes
 * back into that text. web_menu_start must run first: it copies the text, parses it and fills the
 * menu. Key events then go through web_menu_key, which handles a few shortcuts itself, hands the
 * rest to the shared menu and stores the changes that come back. The bindings are rebuilt from the
 * menu's rows, not from the text. web_menu_tick supplies the time that key events carry.
 */
#include "web/web_menu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/settings_edit.h"
#include "draw/soft_display.h"
#include "game/world.h"
#include "web/web_keys.h"

namespace {

constexpr uint8_t key_backspace = 0x08;
constexpr uint8_t key_tab = 0x09;
constexpr uint8_t key_p = 0x50;

// `action` is the game key pressed, whichever key is bound to it; `defaults` goes through
// parse_row, so its names must be ones code_of_name knows.
struct Entry {
  const char* name;
  uint8_t action;
  const char* defaults;
};

// The game's keys as the page binds them (its M switches the sound itself).
constexpr Entry entries[] = {
    {"hero_left", key_left, "Left"},       {"hero_right", key_right, "Right"},   {"hero_fire", key_up, "Up"},
    {"bomb", key_shift, "Shift"},          {"time_stop", key_return, "Return"},  {"hero_points", key_3, "3"},
    {"invaders_left", key_z, "Z"},         {"invaders_right", key_c, "C"},       {"invaders_fire", key_x, "X"},
    {"revive", key_a, "A"},                {"descent", key_space, "Space"},      {"beam", key_d, "D"},
    {"star", key_s, "S"},                  {"invader_points", key_1, "1"},       {"all_points", key_2, "2"},
    {"go_on", key_down, "Down"},           {"pause", key_p, "P, Pause"},         {"quit", key_escape, "Escape"},
};
constexpr int32_t entry_count = sizeof entries / sizeof entries[0];

struct Named {
  uint8_t code;
  const char* name;
};
// The settings text stores these names, so renaming one makes parse_row drop it from texts already
// kept.
constexpr Named named[] = {{key_left, "Left"},     {key_right, "Right"},   {key_up, "Up"},         {key_down, "Down"},
                           {key_space, "Space"},   {key_return, "Return"}, {key_shift, "Shift"},   {key_escape, "Escape"},
                           {key_pause, "Pause"},   {key_backspace, "Backspace"}, {key_tab, "Tab"}};

struct BrowserName {
  const char* key;
  uint8_t code;
};
constexpr BrowserName browser_names[] = {{"Shift", key_shift},         {"Enter", key_return},    {" ", key_space},
                                         {"ArrowLeft", key_left},      {"ArrowUp", key_up},      {"ArrowRight", key_right},
                                         {"ArrowDown", key_down},      {"Escape", key_escape},   {"Pause", key_pause},
                                         {"Backspace", key_backspace}, {"Tab", key_tab}};

// The reverse of web_key_name. Letters and digits are their own codes and case counts: "A" gives
// 65, "a" gives 0.
int32_t code_of_name(const char* name) {
  for (const Named& n : named)
    if (std::strcmp(n.name, name) == 0) return n.code;
  if (name[0] != '\0' && name[1] == '\0') {
    const char c = name[0];
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<uint8_t>(c);
  }
  return 0;
}

// "Left, Up" into a row's codes; unknown names are left out.
void parse_row(const char* value, MenuBindingRow& row) {
  row.count = 0;
  // strtok overwrites the commas with zeros, so it works on a copy. "P, Pause" splits into "P" and
  // " Pause", whose leading space is then skipped.
  char copy[160];
  std::snprintf(copy, sizeof copy, "%s", value);
  for (char* part = std::strtok(copy, ","); part != nullptr && row.count < menu_max_codes; part = std::strtok(nullptr, ",")) {
    while (*part == ' ') ++part;
    char* end = part + std::strlen(part);
    while (end > part && end[-1] == ' ') *--end = '\0';
    const int32_t code = code_of_name(part);
    if (code != 0) row.codes[row.count++] = code;
  }
}

bool read_value(const WebMenu& m, const char* section, const char* name, char* out, std::size_t size) {
  return settings_edit_get(m.text, std::strlen(m.text), section, name, out, size);
}

// The whole value must be a number within the range, otherwise the fallback is used and nothing is
// clamped: for 0 to 100, "80" gives 80, but "80%" and "101" give the fallback.
int32_t read_number(const WebMenu& m, const char* section, const char* name, int32_t low, int32_t high, int32_t fallback) {
  char value[16];
  if (!read_value(m, section, name, value, sizeof value)) return fallback;
  char* end = nullptr;
  const long n = std::strtol(value, &end, 10);
  return end != value && *end == '\0' && n >= low && n <= high ? static_cast<int32_t>(n) : fallback;
}

bool read_flag(const WebMenu& m, const char* section, const char* name, bool fallback) {
  char value[16];
  if (!read_value(m, section, name, value, sizeof value)) return fallback;
  if (std::strcmp(value, "true") == 0) return true;
  if (std::strcmp(value, "false") == 0) return false;
  return fallback;
}

// Row r of list 0 belongs to entries[r], the order web_menu_start fills in. Clearing first frees
// codes taken off a row; a code that stands in two rows gets the later row's action.
void build_bindings(WebMenu& m) {
  std::memset(m.bindings, 0, sizeof m.bindings);
  const MenuBindings& keys = m.menu.lists[0];
  for (int32_t r = 0; r < keys.row_count; ++r)
    for (int32_t i = 0; i < keys.rows[r].count; ++i)
      m.bindings[static_cast<uint8_t>(keys.rows[r].codes[i])] = entries[r].action;
}

const char* pad_name(int32_t) { return ""; }

// Each change is edited into the result of the one before. The edit goes to a second buffer and is
// copied back with its terminating zero, so a negative result leaves m.text as it was.
void apply_changes(WebMenu& m) {
  MenuChange change;
  static char edited[web_settings_size];
  bool any = false;
  while (menu_take_change(m.menu, change)) {
    const int64_t n = settings_edit_set(m.text, std::strlen(m.text), change.section, change.name, change.value, edited,
                                        sizeof edited);
    if (n < 0) continue;
    std::memcpy(m.text, edited, static_cast<std::size_t>(n) + 1);
    any = true;
  }
  if (!any) return;
  m.text_changed = true;
  build_bindings(m);
}

// Navigation uses fixed browser keys, independent of the bindings, so the arrows still move
// through the menu when the game keys are bound elsewhere.
MenuNav nav_of(const char* key) {
  if (std::strcmp(key, "ArrowUp") == 0) return MenuNav::up;
  if (std::strcmp(key, "ArrowDown") == 0) return MenuNav::down;
  if (std::strcmp(key, "ArrowLeft") == 0) return MenuNav::left;
  if (std::strcmp(key, "ArrowRight") == 0) return MenuNav::right;
  if (std::strcmp(key, "Enter") == 0 || std::strcmp(key, " ") == 0) return MenuNav::accept;
  if (std::strcmp(key, "Backspace") == 0) return MenuNav::back;
  return MenuNav::none;
}

}  // namespace

// The table is searched first because virtual_key_of_browser_key gives 0 for Backspace and Tab,
// which can be bound too.
uint8_t web_key_code(const char* key, const char* code) {
  for (const BrowserName& b : browser_names)
    if (std::strcmp(key, b.key) == 0) return b.code;
  return virtual_key_of_browser_key(key, code);
}

const char* web_key_name(int32_t code) {
  for (const Named& n : named)
    if (n.code == code) return n.name;
  // One shared buffer: the next call for a code outside the table overwrites it, so a returned
  // letter must be used or copied before then.
  static char letter[2];
  letter[0] = (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9') ? static_cast<char>(code) : '\0';
  letter[1] = '\0';
  return letter;
}

void web_menu_start(WebMenu& m, const char* text) {
  std::snprintf(m.text, sizeof m.text, "%s", text);
  m.text_changed = false;
  MenuBindings lists[menu_list_count] = {};
  lists[0].section = "keys";
  lists[0].title = "KEYS";
  lists[0].row_count = entry_count;
  for (int32_t r = 0; r < entry_count; ++r) {
    MenuBindingRow& d = lists[0].defaults[r];
    d.name = entries[r].name;
    parse_row(entries[r].defaults, d);
    // The row starts with the defaults, and a value found in the text replaces all of them: with
    // "J" stored for hero_left, Left no longer moves the hero.
    lists[0].rows[r] = d;
    char value[160];
    if (read_value(m, "keys", entries[r].name, value, sizeof value)) parse_row(value, lists[0].rows[r]);
  }
  // Pads follow the page's own fixed buttons; they have no page of their own.
  lists[1] = {"pad_hero", "HERO PAD", true, {}, {}, 0};
  lists[2] = {"pad_invaders", "INVADER PAD", true, {}, {}, 0};
  // The same values appear as fallbacks in the reads below; keep both in step, or an empty
  // settings text would not start at the menu's defaults.
  const MenuValues defaults{100, {100, 100, 100}, false, 0, false, true};
  const MenuValues values{read_number(m, "sound", "volume", 0, 100, 100),
                          {read_number(m, "sound", "effects_volume", 0, 100, 100),
                           read_number(m, "sound", "march_volume", 0, 100, 100),
                           read_number(m, "sound", "hum_volume", 0, 100, 100)},
                          read_flag(m, "sound", "mute", false),
                          read_number(m, "display", "scale", 0, menu_max_scale, 0),
                          read_flag(m, "display", "fullscreen", false),
                          read_flag(m, "display", "pause_on_focus_loss", true)};
  menu_init(m.menu, lists, values, defaults, MenuNames{web_key_name, pad_name});
  m.menu.open_key = "P";
  menu_prepare_colours(m.colours);
  // Reads the rows that menu_init has just been given, so it has to come after it.
  build_bindings(m);
}

WebMenuOutcome web_menu_key(WebMenu& m, const char* key, uint8_t code, bool down, bool repeat) {
  if (!menu_is_open(m.menu)) menu_open(m.menu);
  const MenuNav nav = nav_of(key);
  // A capture skips the shortcuts, so that even the keys now bound to quit or pause reach the menu
  // and can be bound anew.
  if (!menu_capturing(m.menu)) {
    const uint8_t action = m.bindings[code];
    // Typing comes before the shortcuts, or a P in a text field would resume the game. Only
    // one-byte characters pass; Space counts as accept and goes on to menu_key.
    if (menu_editing_text(m.menu) && down && nav == MenuNav::none && key[0] != '\0' && key[1] == '\0') {
      menu_text(m.menu, static_cast<uint8_t>(key[0]));
      return WebMenuOutcome::none;
    }
    if (menu_editing_text(m.menu) && down && nav == MenuNav::back) {
      menu_text(m.menu, 8);
      return WebMenuOutcome::none;
    }
    if (action == key_escape && down) return WebMenuOutcome::quit;
    // Without the repeat test, holding down the pause key would close the menu it had just opened.
    if (action == key_p && down && !repeat) {
      menu_close(m.menu);
      return WebMenuOutcome::resume;
    }
  }
  menu_key(m.menu, MenuKey{nav, code, false, down, repeat, m.now_ms});
  // Changes are stored before the request is looked at, because resume and quit return at once.
  apply_changes(m);
  switch (menu_take_request(m.menu)) {
    case MenuRequest::resume: menu_close(m.menu); return WebMenuOutcome::resume;
    case MenuRequest::quit: menu_close(m.menu); return WebMenuOutcome::quit;
    // These requests only show a message, and the menu stays open.
    case MenuRequest::host:
    case MenuRequest::join:
    case MenuRequest::quick_match:
    case MenuRequest::watch: menu_show_message(m.menu, "online play needs the desktop program"); break;
    default: break;
  }
  return WebMenuOutcome::none;
}

void web_menu_tick(WebMenu& m, uint32_t now_ms) {
  // Kept for key events, which arrive between ticks and carry no time of their own.
  m.now_ms = now_ms;
  menu_tick(m.menu, now_ms);
}

void web_menu_draw(WebMenu& m) {
  const SoftSurface* front = soft_surface_view(front_surface);
  // Without a front surface m.shown keeps its earlier picture.
  if (front == nullptr) return;
  menu_draw(m.menu, m.colours, front->pixels, front->pitch, &m.shown[0][0], 640);
}
