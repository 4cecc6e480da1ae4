// The menu of the pause: Resume, Options (keys, pad buttons, sound,
// display), Online and Quit, driven by abstract inputs and drawn with the
// game's glyphs and palette over the dimmed picture of the pause.
//
// The menu holds no settings of its own beyond a copy to show: every change
// it makes is queued as a (section, name, value) entry of the settings file,
// which the program writes and applies (menu_take_change). Nothing here
// touches the World, so the game neither steps nor records while it is up.
// No call allocates.
#pragma once

#include <cstddef>
#include <cstdint>

// What an input means to the menu; the program maps its keys and buttons.
enum class MenuNav : uint8_t { none, up, down, left, right, accept, back };

// One key or pad input going down or up. `code` is the program's own code
// of the key (or the pad input's number), which a capture binds; `pad` tells
// which of the two it is. Auto-repeated presses come with `repeat` set.
struct MenuKey {
  MenuNav nav;
  int32_t code;
  bool pad;
  bool down;
  bool repeat;
  uint32_t now_ms;
};

constexpr int32_t menu_max_rows = 24;
constexpr int32_t menu_max_codes = 4;
constexpr int32_t menu_list_count = 3;  // keys, the hero side's pad, the invader side's pad
constexpr uint32_t menu_cancel_hold_ms = 1000;
constexpr int32_t menu_text_size = 48;

// One entry of a binding section: the keys or buttons bound to an action.
struct MenuBindingRow {
  const char* name;  // the entry's name in the settings file
  int32_t codes[menu_max_codes];
  int32_t count;
};

// The entries of one section of the settings file, with their defaults.
struct MenuBindings {
  const char* section;  // "keys", "pad_hero", "pad_invaders"
  const char* title;    // shown as the page's heading
  bool pad;             // bound from a pad's inputs, else from keys
  MenuBindingRow rows[menu_max_rows];
  MenuBindingRow defaults[menu_max_rows];
  int32_t row_count;
};

// The sound's groups as the settings file names them, in the mix's order
// (effects, march, hum).
constexpr int32_t menu_group_count = 3;

struct MenuValues {
  int32_t volume;  // 0 to 100
  int32_t group_volume[menu_group_count];  // 0 to 100 each, `[sound] effects_volume` and so on
  bool mute;
  int32_t scale;  // 0: the largest that fits, else 1 to menu_max_scale
  bool fullscreen;
  bool pause_on_focus_loss;
};

constexpr int32_t menu_max_scale = 16;

// A settings entry to write: `name = value` in [section].
struct MenuChange {
  char section[16];
  char name[32];
  char value[160];
};

enum class MenuPage : uint8_t {
  closed,
  main,
  options,
  bindings,  // the list menu.list
  capture,   // waiting for the new key of a row of menu.list
  conflict,  // the captured key is bound elsewhere: move it?
  online,
  grid,      // the on-screen characters for a text field
  waiting,   // online: a host waiting for a player, with its Cancel
  message,   // online: what went wrong, until accepted
};

// What the program is asked to do; taken with menu_take_request.
enum class MenuRequest : uint8_t { none, resume, quit, host, join, quick_match, watch, cancel_online };

// The names the program gives its codes, for the pages and the file: a
// key's name, a pad input's name; never null.
struct MenuNames {
  const char* (*key_name)(int32_t code);
  const char* (*pad_name)(int32_t code);
};

constexpr int32_t menu_max_changes = 64;

struct Menu {
  MenuPage page;
  int32_t focus;       // the focused row of the page
  int32_t list;        // the binding list of the bindings, capture and conflict pages
  int32_t list_focus;  // the row of the list that a capture binds
  MenuBindings lists[menu_list_count];
  MenuValues values;
  MenuValues defaults;
  MenuNames names;
  const char* open_key;  // the name of the key that opens the menu, for the title line
  // A capture: Back held since back_since_ms cancels after a second, and
  // binds Back's own key when let go sooner.
  bool back_held;
  int32_t back_code;
  uint32_t back_since_ms;
  int32_t captured_code;  // the conflict page's key
  int32_t conflict_row;
  // Online: the fields (the meeting server, a room code or a host's
  // address, the LAN port), which one the grid types into, the grid's
  // cursor, whether Watch is offered, and the text of the waiting or the
  // message page.
  char server[menu_text_size];
  char address[menu_text_size];
  char port[8];
  bool server_edited;  // written into the settings when the field is left
  bool watch;
  int32_t grid_field;  // an OnlineRow of a field
  int32_t grid_focus;
  int32_t online_focus;  // the row the message page goes back to
  char waiting_large[32];
  char message[256];
  MenuChange changes[menu_max_changes];
  int32_t change_count;
  MenuRequest request;
  bool large;  // the large layout
};

// Sets up a closed menu with the lists, the values and their defaults.
void menu_init(Menu& menu, const MenuBindings* lists, const MenuValues& values, const MenuValues& defaults,
               const MenuNames& names);

// The sound switched off or on by the program's own key (M), which the
// Mute row shows: one state, not written into the settings file.
void menu_set_mute(Menu& menu, bool mute);

// The large layout, for a small screen: the text twice the size over nearly
// the whole picture, a list longer than the page scrolled to its focus.
void menu_set_large(Menu& menu, bool large);

// Opens the main page, Resume focused.
void menu_open(Menu& menu);
void menu_close(Menu& menu);
bool menu_is_open(const Menu& menu);

// A capture takes every key or button, those the menu itself uses included.
bool menu_capturing(const Menu& menu);

// Whether a text field is focused, which takes typed characters (menu_text).
bool menu_editing_text(const Menu& menu);

void menu_key(Menu& menu, const MenuKey& key);

// A typed character (printable ASCII; 8 deletes the last one). A space in
// the code or address field types the dash that parts a code's groups.
void menu_text(Menu& menu, uint32_t character);

// The clock, for holding Back in a capture.
void menu_tick(Menu& menu, uint32_t now_ms);

// Takes the oldest change not yet taken; false when none is left.
bool menu_take_change(Menu& menu, MenuChange& change);

MenuRequest menu_take_request(Menu& menu);

// The meeting server's field, as the settings file has it, and whether
// the Online page offers Watch.
void menu_set_online(Menu& menu, const char* server, bool watch);

// The host's waiting page: `large` (a room code, or the port) written large,
// `line` under it, and Cancel (a cancel_online request).
void menu_show_waiting(Menu& menu, const char* large, const char* line);

// A message of online play (ASCII; UTF-8 is not drawn) on a page of its own
// over the Online page, until Accept or Back goes back to it.
void menu_show_message(Menu& menu, const char* message);

// Opens the menu on the Online page, back from a session that the page began
// with `entry` (host, join, quick_match or watch; any other: Host): the cursor
// on that entry, `address` in the Code or address field as it was typed
// (cut to fit), and `message`, where not empty, shown over the page.
void menu_return_online(Menu& menu, MenuRequest entry, const char* address, const char* message);

// The entry's name on the command line that restarts the program (host,
// join, quick-match, watch), and back (MenuRequest::none for another text).
const char* menu_entry_name(MenuRequest entry);
MenuRequest menu_entry_of_name(const char* name);

// A message of online play as the menu shows it: where it names a
// command-line option the Online page has a field for, it names the field
// (into out, cut to fit).
void menu_online_text(const char* message, char* out, std::size_t out_size);

// The palette indices the menu draws with, found in palette_entries once the
// palette is loaded: each entry's dimmed colour and the menu's own colours.
struct MenuColours {
  uint8_t dim[256];
  uint8_t deep[256];  // darker still, behind the page's text
  uint8_t text;
  uint8_t focus;
  uint8_t focus_bar;
  uint8_t value;
  uint8_t heading;
  uint8_t panel;
};

void menu_prepare_colours(MenuColours& colours);

// Draws the open menu into a 640 x 480 picture of palette indices `out`
// (rows out_pitch bytes apart): the dimmed `picture` (darker still inside
// the page's frame, behind its text), then the page.
void menu_draw(const Menu& menu, const MenuColours& colours, const uint8_t* picture, int32_t picture_pitch,
               uint8_t* out, int32_t out_pitch);

// The text of the title screen's line naming the key of the menu, e.g.
// "P: MENU (KEYS, ...)" (into out, cut to fit).
void menu_title_hint(const char* key_name, char* out, std::size_t out_size);
