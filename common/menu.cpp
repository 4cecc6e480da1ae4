/*
 * Runs the in-game menu as a set of pages: keys, typed characters and ticks move a focus, change
 * values or switch pages in one Menu, and a drawing pass paints the current page over a dimmed
 * copy of the picture. go_to changes page, focus and back_held together. The menu saves nothing
 * and starts nothing itself: changed settings queue up as section, name and value texts for
 * menu_take_change, and what the program is to do waits as one request for menu_take_request.
 * menu_draw reads the Menu without changing it, but sets the shared layout pointer that the
 * drawing helpers measure by.
 */
#include "common/menu.h"

#include <cstdio>
#include <cstring>

#include "draw/draw.h"
#include "draw/soft_display.h"
#include "draw/text_glyphs.h"

namespace {

// page_nav tests this page's focus by number (0 resume, 1 options, 2 online, 3 quit), and the
// pages below return to 1 or 2 when left, so another order here needs those numbers changed too.
constexpr const char* main_rows[] = {"RESUME", "OPTIONS", "ONLINE", "QUIT"};
constexpr int32_t main_count = 4;

// The order carries meaning: the first three rows less option_keys index Menu::lists, and the
// three group volumes less option_effects_volume index group_volume and group_names. draw_options
// lists its values and arrows in this order as well.
enum OptionRow : int32_t {
  option_keys,
  option_hero_pad,
  option_invader_pad,
  option_volume,
  option_effects_volume,
  option_march_volume,
  option_hum_volume,
  option_mute,
  option_scale,
  option_fullscreen,
  option_focus_pause,
  option_defaults,
  option_back,
  option_count
};
// The groups' volumes are set in under the master's.
constexpr const char* option_labels[] = {"KEYS",        "HERO PAD",    "INVADER PAD",         "VOLUME",
                                         "  EFFECTS",   "  MARCH",     "  UFO HUM",           "MUTE",
                                         "SCALE",       "FULL SCREEN", "PAUSE ON FOCUS LOSS", "RESTORE DEFAULTS",
                                         "BACK"};
// Catches a row added without its label, but not labels that stand in another order than the rows.
static_assert(sizeof option_labels / sizeof option_labels[0] == option_count);

// The settings file's names of the groups' volumes.
constexpr const char* group_names[menu_group_count] = {"effects_volume", "march_volume", "hum_volume"};

// The Online page's rows; Watch shows only where the program offers it.
enum OnlineRow : int32_t {
  // The three fields come first because draw_online indexes its arrays of three texts by row
  // number. Watch stands right before Back because online_row skips it by adding one.
  online_server,
  online_address,
  online_port,
  online_host,
  online_join,
  online_quick,
  online_watch,
  online_back,
  online_count
};
constexpr const char* online_labels[] = {"SERVER", "CODE OR ADDRESS", "LAN PORT", "HOST", "JOIN", "QUICK MATCH",
                                         "WATCH",  "BACK"};
static_assert(sizeof online_labels / sizeof online_labels[0] == online_count);

// The on-screen characters of a text field, ten a row, then delete and done:
// the room codes' alphabet first, then what a host's name or address needs
// besides.
constexpr char grid_characters[] = "23456789ABCDEFGHJKMNPQRSTUVWXYZ01ILO.-:";
constexpr int32_t grid_columns = 10;
// The closing zero counts in sizeof, hence the 1 taken off.
constexpr int32_t grid_character_count = sizeof grid_characters - 1;
// With the 39 characters above, delete is cell 39 at the end of the fourth row, and done is cell
// 40, alone in the fifth.
constexpr int32_t grid_delete = grid_character_count;
constexpr int32_t grid_done = grid_character_count + 1;
constexpr int32_t grid_cells = grid_character_count + 2;

constexpr int32_t volume_step = 10;

int32_t row_count(const Menu& m) {
  switch (m.page) {
    case MenuPage::main: return main_count;
    case MenuPage::options: return option_count;
    // Two more than the list has: RESTORE DEFAULTS at row_count and BACK after it, the places
    // where accept_binding and draw_bindings expect them.
    case MenuPage::bindings: return m.lists[m.list].row_count + 2;
    case MenuPage::online: return m.watch ? online_count : online_count - 1;
    case MenuPage::grid: return grid_cells;
    case MenuPage::waiting:
    case MenuPage::message: return 1;
    default: return 0;
  }
}

// back_held is cleared with each change of page, or a Back still held from an earlier capture
// could cancel or bind in the next one. grid_focus and list_focus are left alone, so the grid
// opens at the cell used last.
void go_to(Menu& m, MenuPage page, int32_t focus) {
  m.page = page;
  m.focus = focus;
  m.back_held = false;
}

// Appends one change, its texts cut to the sizes of their fields. The same entry may stand in the
// queue more than once, with its newest value last. When the queue is full and holds no older
// change of this entry, the new change is dropped.
void queue(Menu& m, const char* section, const char* name, const char* value) {
  if (m.change_count == menu_max_changes) {
    // The oldest change of the same entry is the one that can go: a newer
    // one replaces it in the file anyway.
    for (int32_t i = 0; i < m.change_count; ++i) {
      if (std::strcmp(m.changes[i].section, section) == 0 && std::strcmp(m.changes[i].name, name) == 0) {
        // Closes the gap and keeps the others in order: of 8 changes with the match at index 2,
        // the 5 behind it move up by one.
        std::memmove(&m.changes[i], &m.changes[i + 1], sizeof m.changes[0] * static_cast<std::size_t>(m.change_count - i - 1));
        --m.change_count;
        break;
      }
    }
    if (m.change_count == menu_max_changes) return;
  }
  MenuChange& c = m.changes[m.change_count++];
  std::snprintf(c.section, sizeof c.section, "%s", section);
  std::snprintf(c.name, sizeof c.name, "%s", name);
  std::snprintf(c.value, sizeof c.value, "%s", value);
}

// A code without a name gives an empty text rather than null, because the result is printed with
// %s.
const char* code_name(const Menu& m, bool pad, int32_t code) {
  const char* name = pad ? m.names.pad_name(code) : m.names.key_name(code);
  return name != nullptr ? name : "";
}

// The names of a row's codes, separated by commas, as the file writes them.
void row_value(const Menu& m, const MenuBindings& list, const MenuBindingRow& row, char* out, std::size_t size) {
  out[0] = '\0';
  std::size_t used = 0;
  for (int32_t i = 0; i < row.count; ++i) {
    const int n = std::snprintf(out + used, size - used, "%s%s", i > 0 ? ", " : "", code_name(m, list.pad, row.codes[i]));
    // snprintf returns the length it wanted to write, so a result that reaches the room left means
    // the text was cut. Stopping here keeps used below size, without which size - used would wrap
    // to a huge number.
    if (n < 0 || static_cast<std::size_t>(n) >= size - used) break;
    used += static_cast<std::size_t>(n);
  }
}

// A row without codes queues an empty value, which is how the row that loses its last key in
// move_captured is recorded.
void queue_row(Menu& m, int32_t list_index, int32_t row) {
  const MenuBindings& list = m.lists[list_index];
  char value[160];
  row_value(m, list, list.rows[row], value, sizeof value);
  queue(m, list.section, list.rows[row].name, value);
}

void queue_bool(Menu& m, const char* section, const char* name, bool value) {
  queue(m, section, name, value ? "true" : "false");
}

void queue_number(Menu& m, const char* section, const char* name, int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  queue(m, section, name, text);
}

// Compares field by field with a copy taken before the change, so that the same code serves a
// single step and the restoring of the defaults. A field added to MenuValues needs a line here, or
// its changes are not queued.
void queue_values(Menu& m, const MenuValues& before) {
  const MenuValues& v = m.values;
  if (v.volume != before.volume) queue_number(m, "sound", "volume", v.volume);
  for (int32_t g = 0; g < menu_group_count; ++g)
    if (v.group_volume[g] != before.group_volume[g]) queue_number(m, "sound", group_names[g], v.group_volume[g]);
  if (v.mute != before.mute) queue_bool(m, "sound", "mute", v.mute);
  if (v.scale != before.scale) queue_number(m, "display", "scale", v.scale);
  if (v.fullscreen != before.fullscreen) queue_bool(m, "display", "fullscreen", v.fullscreen);
  if (v.pause_on_focus_loss != before.pause_on_focus_loss)
    queue_bool(m, "display", "pause_on_focus_loss", v.pause_on_focus_loss);
}

int32_t clamp(int32_t value, int32_t low, int32_t high) { return value < low ? low : value > high ? high : value; }

// Left and right change a value; accept switches one that is on or off.
void change_value(Menu& m, int32_t row, int32_t step) {
  // Copied before the change so that a step against a limit, such as volume 100 raised again,
  // shows no difference and queues nothing. Volume 95 goes up to 100 in one step, and from there
  // down to 90.
  const MenuValues before = m.values;
  MenuValues& v = m.values;
  switch (row) {
    case option_volume: v.volume = clamp(v.volume + step * volume_step, 0, 100); break;
    case option_effects_volume:
    case option_march_volume:
    case option_hum_volume: {
      // Rows 4, 5 and 6 give groups 0, 1 and 2.
      int32_t& g = v.group_volume[row - option_effects_volume];
      g = clamp(g + step * volume_step, 0, 100);
      break;
    }
    // Scale 0 is a value of its own, shown as FIT, so the range starts there and not at 1.
    case option_scale: v.scale = clamp(v.scale + step, 0, menu_max_scale); break;
    // The switches flip whichever way the step goes: Left, Right and accept do the same on them.
    case option_mute: v.mute = !v.mute; break;
    case option_fullscreen: v.fullscreen = !v.fullscreen; break;
    case option_focus_pause: v.pause_on_focus_loss = !v.pause_on_focus_loss; break;
    default: return;
  }
  queue_values(m, before);
}

// Rows with a value end in change_value as one step to the right, so accept on VOLUME 40 makes it
// 50.
void accept_option(Menu& m) {
  switch (m.focus) {
    case option_keys:
    case option_hero_pad:
    case option_invader_pad:
      m.list = m.focus - option_keys;
      go_to(m, MenuPage::bindings, 0);
      return;
    // Restores the values only: the key and pad lists have a RESTORE DEFAULTS row of their own on
    // the bindings page.
    case option_defaults: {
      const MenuValues before = m.values;
      m.values = m.defaults;
      queue_values(m, before);
      return;
    }
    case option_back: go_to(m, MenuPage::main, 1); return;
    default: change_value(m, m.focus, 1); return;
  }
}

void restore_list(Menu& m) {
  MenuBindings& list = m.lists[m.list];
  for (int32_t r = 0; r < list.row_count; ++r) {
    const MenuBindingRow& d = list.defaults[r];
    MenuBindingRow& row = list.rows[r];
    // Compared before the copy below overwrites the row. The codes count only up to d.count, so
    // leftovers behind it do not make a row look changed; the same codes in another order do count
    // as a change.
    const bool same = row.count == d.count && std::memcmp(row.codes, d.codes, sizeof row.codes[0] * static_cast<std::size_t>(d.count)) == 0;
    row = d;
    if (!same) queue_row(m, m.list, r);
  }
}

void accept_binding(Menu& m) {
  const int32_t rows = m.lists[m.list].row_count;
  if (m.focus < rows) {
    // list_focus keeps the row being bound, since go_to sets focus to 0 for the capture and
    // conflict pages. The list's focus returns to it afterwards.
    m.list_focus = m.focus;
    go_to(m, MenuPage::capture, 0);
  } else if (m.focus == rows) {
    restore_list(m);
  } else {
    go_to(m, MenuPage::options, option_keys + m.list);
  }
}

// Gives the captured code to the row at list_focus, unless another row of the same list has it:
// then the rows stay as they are and the conflict page asks. The new code replaces the row's
// former ones together, so a row with two keys ends with one. The other lists are not searched, so
// a key may serve in two lists.
void bind_captured(Menu& m, int32_t code) {
  MenuBindings& list = m.lists[m.list];
  for (int32_t r = 0; r < list.row_count; ++r) {
    // The row's own codes are no conflict: pressing one of its two keys again leaves the row with
    // just that key.
    if (r == m.list_focus) continue;
    for (int32_t i = 0; i < list.rows[r].count; ++i) {
      if (list.rows[r].codes[i] != code) continue;
      m.captured_code = code;
      m.conflict_row = r;
      go_to(m, MenuPage::conflict, 0);
      return;
    }
  }
  MenuBindingRow& row = list.rows[m.list_focus];
  row.codes[0] = code;
  row.count = 1;
  queue_row(m, m.list, m.list_focus);
  go_to(m, MenuPage::bindings, m.list_focus);
}

// The conflict page: the key leaves the other row for the captured one.
void move_captured(Menu& m) {
  MenuBindings& list = m.lists[m.list];
  MenuBindingRow& other = list.rows[m.conflict_row];
  // Packs the codes that stay to the front of the same array; kept does not pass i, so no code is
  // overwritten before it is read. With codes 5, 9, 7 and 9 captured, 5 and 7 remain and the count
  // becomes 2.
  int32_t kept = 0;
  for (int32_t i = 0; i < other.count; ++i)
    if (other.codes[i] != m.captured_code) other.codes[kept++] = other.codes[i];
  other.count = kept;
  MenuBindingRow& row = list.rows[m.list_focus];
  row.codes[0] = m.captured_code;
  row.count = 1;
  // The row that loses the key is queued first, so that changes applied in order take the key from
  // one row before the other gets it.
  queue_row(m, m.list, m.conflict_row);
  queue_row(m, m.list, m.list_focus);
  go_to(m, MenuPage::bindings, m.list_focus);
}

// Back has two meanings here: a short press binds Back itself and a long one cancels. So its press
// only starts the hold, its release binds it, and menu_tick cancels once menu_cancel_hold_ms have
// passed. Other keys of the list's kind bind when pressed, also while Back is held.
void capture_key(Menu& m, const MenuKey& key) {
  const bool own_kind = key.pad == m.lists[m.list].pad;
  if (!own_kind) {
    // The other kind of input binds nothing here; its Back cancels at once.
    if (key.down && key.nav == MenuNav::back) go_to(m, MenuPage::bindings, m.list_focus);
    return;
  }
  // The accept that opened this page may still be held: without this its repeats would bind it at
  // once.
  if (key.repeat) return;
  if (key.down) {
    if (key.nav == MenuNav::back) {
      m.back_held = true;
      m.back_code = key.code;
      m.back_since_ms = key.now_ms;
      return;
    }
    bind_captured(m, key.code);
    return;
  }
  // Other releases arrive here too, such as that of the accept that opened the page. They find
  // back_held false or another code, and bind nothing.
  if (m.back_held && key.code == m.back_code) {
    m.back_held = false;
    bind_captured(m, key.code);
  }
}

// Adds one character at the end or, for 8 (backspace), removes the last one. Only printable ASCII
// goes in, and a full field ignores the character: one byte stays for the closing zero, so a field
// of 8 bytes takes 7 characters.
void append_text(char* field, std::size_t size, uint32_t character) {
  const std::size_t length = std::strlen(field);
  if (character == 8) {
    if (length > 0) field[length - 1] = '\0';
    return;
  }
  if (character < 0x20 || character > 0x7E || length + 1 >= size) return;
  field[length] = static_cast<char>(character);
  field[length + 1] = '\0';
}

// The Online page's row at a focus, and back: Watch is left out where it
// is not offered.
int32_t online_row(const Menu& m, int32_t focus) { return !m.watch && focus >= online_watch ? focus + 1 : focus; }
// Without Watch, focus 6 means row 7 (Back), and row 7 gives focus 6 again; the rows before Watch
// have the same number both ways.
int32_t online_focus_of(const Menu& m, int32_t row) { return !m.watch && row > online_watch ? row - 1 : row; }

bool is_field(int32_t row) { return row == online_server || row == online_address || row == online_port; }

// Gives the field and, through size, its room. Any row other than the server's and the address's
// gives the port, so callers make sure first that the row is a field.
char* field_text(Menu& m, int32_t row, std::size_t& size) {
  size = row == online_server ? sizeof m.server : row == online_address ? sizeof m.address : sizeof m.port;
  return row == online_server ? m.server : row == online_address ? m.address : m.port;
}

// A character typed into a field: the port takes digits; the others what a
// code or an address has (letters, digits, dots, hyphens, colons).
void type_into(Menu& m, int32_t row, uint32_t character) {
  const bool digit = character >= '0' && character <= '9';
  const bool letter = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
  // Backspace (8) passes for each field, since append_text takes it as a delete.
  if (character != 8 && !digit && (row == online_port || (!letter && character != '.' && character != '-' && character != ':')))
    return;
  std::size_t size = 0;
  char* field = field_text(m, row, size);
  append_text(field, size, character);
  // Only marked here, so that a name is not queued letter by letter; leave_field queues the
  // finished text.
  if (row == online_server) m.server_edited = true;
}

// The server's field into the settings once it is left.
void leave_field(Menu& m) {
  // Moves through an unchanged field queue nothing. After typing in the grid the mark stays set
  // until the next navigation key on the Online page, where page_nav or accept_online calls this.
  if (!m.server_edited) return;
  m.server_edited = false;
  queue(m, "online", "server", m.server);
}

void show_message(Menu& m, const char* text) {
  std::snprintf(m.message, sizeof m.message, "%s", text);
  // Must come before go_to, which changes page and focus: closing the message returns to this row.
  // From a page other than Online, such as the waiting page, the row is HOST.
  m.online_focus = m.page == MenuPage::online ? m.focus : online_focus_of(m, online_host);
  go_to(m, MenuPage::message, 0);
}

void accept_online(Menu& m) {
  const int32_t row = online_row(m, m.focus);
  const bool server = m.server[0] != '\0';
  // Done before a request is set, so that an edited server is already in the queue when the
  // program takes the request.
  leave_field(m);
  switch (row) {
    case online_server:
    case online_address:
    case online_port:
      m.grid_field = row;
      go_to(m, MenuPage::grid, 0);
      return;
    case online_host: m.request = MenuRequest::host; return;
    case online_join:
      // Join asks for a text only: it may be a host's address as well as a room code, so an empty
      // SERVER does not stop it, as it stops quick match and watch.
      if (m.address[0] == '\0') show_message(m, "type the room code or the host's address first");
      else m.request = MenuRequest::join;
      return;
    case online_quick:
    case online_watch:
      if (!server) show_message(m, "this needs a meeting server: type its address into SERVER first");
      else if (row == online_watch && m.address[0] == '\0') show_message(m, "type the room code to watch first");
      else m.request = row == online_quick ? MenuRequest::quick_match : MenuRequest::watch;
      return;
    default: go_to(m, MenuPage::main, 2); return;
  }
}

void grid_nav(Menu& m, MenuNav nav) {
  // Rounded up: 41 cells in rows of ten make 5 rows, the last with a single cell.
  constexpr int32_t rows = (grid_cells + grid_columns - 1) / grid_columns;
  int32_t f = m.grid_focus;
  // Left and right stay in their row: left of cell 10 is cell 19. In the short last row this
  // leaves the grid (left of 40 gives 49), and the clamp below brings it back to 40.
  if (nav == MenuNav::left) f = f % grid_columns == 0 ? f + grid_columns - 1 : f - 1;
  if (nav == MenuNav::right) f = f % grid_columns == grid_columns - 1 ? f - grid_columns + 1 : f + 1;
  if (nav == MenuNav::up) f -= grid_columns;
  if (nav == MenuNav::down) f += grid_columns;
  // The last row is short: up from the top goes to the lowest cell of the
  // column, and down from the bottom to the top.
  if (f < 0) f += rows * grid_columns;
  // Up from cell 3 gives -7, then 43, which does not exist, so it becomes 33. Down from 35 gives
  // 45 and becomes 5, the top of the same column. Up from cell 0 lands on 40, which exists and
  // stays.
  if (f >= grid_cells && (nav == MenuNav::up || nav == MenuNav::down)) f = nav == MenuNav::up ? f - grid_columns : f % grid_columns;
  m.grid_focus = clamp(f, 0, grid_cells - 1);
  const int32_t back_to = online_focus_of(m, m.grid_field);
  if (nav == MenuNav::accept) {
    if (m.grid_focus == grid_done) go_to(m, MenuPage::online, back_to);
    else if (m.grid_focus == grid_delete) type_into(m, m.grid_field, 8);
    else type_into(m, m.grid_field, static_cast<uint8_t>(grid_characters[m.grid_focus]));
  }
  // Back keeps what was typed, because each character went straight into the field.
  if (nav == MenuNav::back) go_to(m, MenuPage::online, back_to);
}

void page_nav(Menu& m, MenuNav nav) {
  const int32_t rows = row_count(m);
  // The grid moves in two directions and by grid_focus, so it leaves before the movement by rows
  // below.
  if (m.page == MenuPage::grid) {
    grid_nav(m, nav);
    return;
  }
  if (nav == MenuNav::up) m.focus = (m.focus + rows - 1) % rows;
  if (nav == MenuNav::down) m.focus = (m.focus + 1) % rows;
  switch (m.page) {
    case MenuPage::main:
      // Resume and quit are only requested: the page stays open until the program calls
      // menu_close.
      if (nav == MenuNav::back || (nav == MenuNav::accept && m.focus == 0)) m.request = MenuRequest::resume;
      else if (nav == MenuNav::accept && m.focus == 1) go_to(m, MenuPage::options, 0);
      else if (nav == MenuNav::accept && m.focus == 2) go_to(m, MenuPage::online, 0);
      else if (nav == MenuNav::accept && m.focus == 3) m.request = MenuRequest::quit;
      return;
    case MenuPage::options:
      if (nav == MenuNav::accept) accept_option(m);
      if (nav == MenuNav::left || nav == MenuNav::right) change_value(m, m.focus, nav == MenuNav::left ? -1 : 1);
      if (nav == MenuNav::back) go_to(m, MenuPage::main, 1);
      return;
    case MenuPage::bindings:
      if (nav == MenuNav::accept) accept_binding(m);
      if (nav == MenuNav::back) go_to(m, MenuPage::options, option_keys + m.list);
      return;
    case MenuPage::conflict:
      if (nav == MenuNav::accept) move_captured(m);
      if (nav == MenuNav::back) go_to(m, MenuPage::bindings, m.list_focus);
      return;
    case MenuPage::online:
      if (nav != MenuNav::accept && nav != MenuNav::none) leave_field(m);
      if (nav == MenuNav::accept) accept_online(m);
      if (nav == MenuNav::back) go_to(m, MenuPage::main, 2);
      return;
    case MenuPage::waiting:
      if (nav == MenuNav::accept || nav == MenuNav::back) {
        // The page goes back to HOST at once, without waiting for the request to be taken.
        m.request = MenuRequest::cancel_online;
        go_to(m, MenuPage::online, online_focus_of(m, online_host));
      }
      return;
    case MenuPage::message:
      if (nav == MenuNav::accept || nav == MenuNav::back) go_to(m, MenuPage::online, m.online_focus);
      return;
    default: return;
  }
}

// Drawing.

// Where the page's parts lie in the picture: the usual layout, and a large
// one for a small screen (a phone's), its text twice the size over nearly
// the whole picture, without the line of help, a list longer than the page
// scrolled to its focus.
struct Layout {
  int32_t panel_left, panel_right, panel_top, panel_bottom;
  int32_t heading_y, help_y;  // help_y < 0: no line of help
  int32_t rows_top, rows_bottom, label_x, value_x, cursor_x;
  // An upper limit: row_window sets the rows closer when the list needs it.
  int32_t most_spacing;  // between rows
  int32_t main_spacing;  // between the main page's rows
  int32_t cell;          // the grid's
  int32_t dialog_height;
  int32_t text;  // the glyphs' factor
};
constexpr Layout usual_layout{48, screen_width - 48, 12, screen_height - 8, 20, 58, 86, screen_height - 14,
                              96, 352, 68, 26, 40, 40, 120, 1};
constexpr Layout large_layout{8, screen_width - 8, 4, screen_height - 4, 10, -1, 50, screen_height - 10,
                              40, 360, 16, 52, 64, 56, 180, 2};
// The helpers below read this instead of taking a layout, so it has to be set before any of them
// runs, and two draws must not run at the same time.
const Layout* lay = &usual_layout;  // the layout of the menu_draw under way

int32_t glyph_h() { return glyph_height * lay->text; }

// One byte a pixel, a palette index, with pitch bytes from one row to the next. The size is not
// stored: the drawing takes it to be screen_width by screen_height.
struct Canvas {
  uint8_t* pixels;
  int32_t pitch;
};

// Clips to the picture, so a box may lie partly outside it: x -4 with width 10 fills columns 0 to
// 5. Enlarged text relies on this at the edges.
void fill(Canvas& c, int32_t x, int32_t y, int32_t width, int32_t height, uint8_t colour) {
  for (int32_t row = y; row < y + height; ++row) {
    if (row < 0 || row >= screen_height) continue;
    const int32_t left = clamp(x, 0, screen_width);
    const int32_t right = clamp(x + width, 0, screen_width);
    if (right > left) std::memset(c.pixels + row * c.pitch + left, colour, static_cast<std::size_t>(right - left));
  }
}

// The width at the glyphs' own size, before the layout's factor; text_width is the one to use for
// text in the layout's size. A character without a glyph counts as 8 wide.
int32_t glyphs_width(const char* text) {
  int32_t width = 0;
  uint32_t code = 0;
  for (int32_t n; (n = decode_shift_jis(text, code)) != 0; text += n) {
    const Glyph* g = find_glyph(code);
    width += g != nullptr ? g->width : 8;
  }
  return width;
}

int32_t text_width(const char* text) { return glyphs_width(text) * lay->text; }

// Text at `factor` times the glyphs' size (the layout's when 0): drawn once
// at their size into a row of its own, then each pixel blown up.
void text(Canvas& c, int32_t x, int32_t y, const char* s, uint8_t colour, int32_t factor = 0) {
  if (factor == 0) factor = lay->text;
  if (factor == 1) {
    draw_glyphs(c.pixels, screen_width, screen_height, c.pitch, x, y, s, colour);
    return;
  }
  // Static, so it still holds the last text and has to be cleared first. It is as wide as the
  // picture at the glyphs' own size, and what a text has beyond that is not enlarged.
  static uint8_t ink[glyph_height][screen_width];
  std::memset(ink, 0, sizeof ink);
  // Colour 1 is only a mark: each pixel that is not 0 becomes a square in the asked colour. At
  // factor 2 the pixel in column 3 of row 5 covers x + 6 to x + 7 and y + 10 to y + 11.
  draw_glyphs(&ink[0][0], screen_width, glyph_height, screen_width, 0, 0, s, 1);
  const int32_t width = clamp(glyphs_width(s), 0, screen_width);
  for (int32_t gy = 0; gy < glyph_height; ++gy)
    for (int32_t gx = 0; gx < width; ++gx)
      if (ink[gy][gx] != 0) fill(c, x + gx * factor, y + gy * factor, factor, factor, colour);
}

void centred(Canvas& c, int32_t y, const char* s, uint8_t colour, int32_t factor = 0) {
  if (factor == 0) factor = lay->text;
  text(c, (screen_width - glyphs_width(s) * factor) / 2, y, s, colour, factor);
}

// The room of text from x to the page's frame, and across the page.
int32_t room_from(int32_t x) { return lay->panel_right - 12 - x; }
// The 24 is the margin of 12 that room_from keeps, taken on both sides.
int32_t page_room() { return lay->panel_right - lay->panel_left - 24; }

// `s` as it fits into `room` pixels: whole, or cut with "..." where the cut
// is, keeping its end (a field being typed) or its start.
const char* fitted(const char* s, int32_t room, bool keep_end, char* out, std::size_t size) {
  // A text that fits is returned itself and the buffer stays unwritten, so callers use the result
  // and not the buffer, and both must outlive its use.
  if (text_width(s) <= room) return s;
  const int32_t left = room - text_width("...");
  uint32_t code = 0;
  if (keep_end) {
    const char* tail = s;
    // Drops whole characters from the front: Shift-JIS has two-byte characters, and a cut inside
    // one would show a wrong one.
    for (int32_t n; text_width(tail) > left && (n = decode_shift_jis(tail, code)) != 0;) tail += n;
    std::snprintf(out, size, "...%s", tail);
    return out;
  }
  int32_t used = 0;
  for (int32_t n, width = 0; (n = decode_shift_jis(s + used, code)) != 0; used += n) {
    const Glyph* g = find_glyph(code);
    width += (g != nullptr ? g->width : 8) * lay->text;
    // Leaves before the loop's step adds this character, so used ends behind the last one that
    // still fits.
    if (width > left) break;
  }
  std::snprintf(out, size, "%.*s...", static_cast<int>(used), s);
  return out;
}

// A message across the page, on a second line (cut if need be) where one
// does not hold it.
void centred_message(Canvas& c, int32_t y, const char* s, uint8_t colour) {
  char first[200], second[200];
  if (text_width(s) <= page_room()) {
    centred(c, y, s, colour);
    return;
  }
  // The last space at which the first line still fits.
  int32_t cut = -1;
  // Measures the text up to each space and keeps the last one that fits; once a start is too wide,
  // longer ones are too. The limit keeps the measured text whole in its buffer.
  for (int32_t i = 0; s[i] != '\0' && i < static_cast<int32_t>(sizeof first) - 1; ++i) {
    if (s[i] != ' ') continue;
    std::snprintf(first, sizeof first, "%.*s", static_cast<int>(i), s);
    if (text_width(first) > page_room()) break;
    cut = i;
  }
  if (cut < 0) {
    centred(c, y, fitted(s, page_room(), false, first, sizeof first), colour);
    return;
  }
  std::snprintf(first, sizeof first, "%.*s", static_cast<int>(cut), s);
  centred(c, y, first, colour);
  centred(c, y + glyph_h() + 4, fitted(s + cut + 1, page_room(), false, second, sizeof second), colour);
}

// The focused row: a bar behind it, a pointer before it and its text in the
// focus colour, so that it shows without telling colours apart.
void row(Canvas& c, const MenuColours& k, int32_t y, int32_t height, bool focused, const char* label,
         const char* value, bool arrows) {
  if (focused) {
    // y is the top of the text, so the bar starts half of its spare height above it and the text
    // sits in its middle.
    fill(c, lay->panel_left + 8, y - (height - glyph_h()) / 2, lay->panel_right - lay->panel_left - 16, height, k.focus_bar);
    text(c, lay->cursor_x, y, ">", k.focus);
  }
  text(c, lay->label_x, y, label, focused ? k.focus : k.text);
  if (value == nullptr) return;
  char cut[200], shown[200];
  const bool around = focused && arrows;
  // The arrows take room on both sides: the value starts this much further left and is also fitted
  // to a room smaller by the same amount, 16 at factor 1 and 32 at factor 2.
  const int32_t arrow = 16 * lay->text;
  value = fitted(value, room_from(lay->value_x) - (around ? arrow : 0), false, cut, sizeof cut);
  std::snprintf(shown, sizeof shown, around ? "< %s >" : "%s", value);
  text(c, around ? lay->value_x - arrow : lay->value_x, y, shown, focused ? k.focus : k.value);
}

// Turns a settings name into a label, so move_left shows as MOVE LEFT. It writes to a buffer of
// its own because queue_row still needs the row's name as the settings spell it. A longer name is
// cut to size - 1 characters.
void upper_label(const char* name, char* out, std::size_t size) {
  std::size_t i = 0;
  for (; name[i] != '\0' && i + 1 < size; ++i) {
    const char ch = name[i];
    out[i] = ch == '_' ? ' ' : (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
  }
  out[i] = '\0';
}

// The rows of a list shown from rows_top to `end`: their spacing, and the
// first and the count of those shown, around the focus when not all fit.
struct RowWindow {
  int32_t spacing, first, shown;
};
// Shares the room among the rows, no closer than least and no wider than most_spacing, and scrolls
// only when they overflow even at least. With 13 rows, 8 shown and focus 10, first is 10 - 4 = 6,
// held to 5, so rows 5 to 12 show; with focus 3 it is held to 0.
RowWindow row_window(int32_t rows, int32_t focus, int32_t end) {
  const int32_t room = end - lay->rows_top;
  const int32_t least = glyph_h() + lay->text;
  RowWindow w{clamp(room / (rows > 0 ? rows : 1), least, lay->most_spacing), 0, rows};
  if (rows * w.spacing <= room) return w;
  w.shown = room / w.spacing;
  w.first = clamp(focus - w.shown / 2, 0, rows - w.shown);
  return w;
}

// Rows that would lie partly under a box from hidden_top to hidden_bottom
// are left out rather than shown cut.
void draw_rows(Canvas& c, const MenuColours& k, const char* const* labels, const char* const* values,
               const bool* arrows, int32_t count, int32_t focus, bool focus_shown, int32_t hidden_top = 0,
               int32_t hidden_bottom = 0, int32_t end = 0) {
  // An end of 0 means the layout's rows_bottom; draw_online passes a higher one to keep room for
  // its notes.
  const RowWindow w = row_window(count, focus, end > 0 ? end : lay->rows_bottom);
  for (int32_t i = w.first; i < w.first + w.shown; ++i) {
    const int32_t y = lay->rows_top + (i - w.first) * w.spacing;
    const int32_t band = y - (w.spacing - glyph_h()) / 2;
    // band is the top of the row's bar and not of its text, so a row is left out even when only
    // its bar would touch the box. With both limits at their default of 0 no row is hidden.
    if (band + w.spacing > hidden_top && band < hidden_bottom) continue;
    row(c, k, y, w.spacing, focus_shown && i == focus, labels[i], values != nullptr ? values[i] : nullptr,
        arrows != nullptr && arrows[i]);
  }
}

// The box of a capture or a conflict: away from the row it binds, which
// stays in sight.
int32_t dialog_top(const Menu& m) {
  // This has to be the window that draw_rows computes for the same list, with the two extra rows
  // and the same focus and end, or y would belong to another row. A row in the upper half sends
  // the box to the bottom, one in the lower half to the top.
  const RowWindow w = row_window(m.lists[m.list].row_count + 2, m.list_focus, lay->rows_bottom);
  const int32_t y = lay->rows_top + (m.list_focus - w.first) * w.spacing;
  return y < (lay->rows_top + lay->rows_bottom) / 2 ? lay->rows_bottom - lay->dialog_height - 8 : lay->rows_top + 8;
}

// The line of `s` that fits across the page, cut at a space: its length.
std::size_t line_length(const char* s) {
  char line[260];
  std::size_t take = std::strlen(s);
  std::snprintf(line, sizeof line, "%s", s);
  // Goes back one space at a time, or one byte at a time where no space is left, as in a single
  // long word. It stops at 1, so a text that is not empty gives at least 1; paragraph and
  // paragraph_lines need that to move forward and end.
  while (take > 1 && text_width(line) > page_room()) {
    std::size_t cut = take - 1;
    while (cut > 0 && s[cut] != ' ') --cut;
    take = cut > 0 ? cut : take - 1;
    std::snprintf(line, sizeof line, "%.*s", static_cast<int>(take), s);
  }
  return take;
}

// Breaks the lines exactly as paragraph does, spaces at the breaks included, because draw_online
// reserves the room for its notes by this count. An empty text has 0 lines.
int32_t paragraph_lines(const char* s) {
  int32_t lines = 0;
  while (*s != '\0') {
    s += line_length(s);
    while (*s == ' ') ++s;
    ++lines;
  }
  return lines;
}

// `s` centred over as many lines as it takes, `step` apart, until `end`;
// returns the y under it.
int32_t paragraph(Canvas& c, int32_t y, const char* s, uint8_t colour, int32_t step, int32_t end) {
  char line[260];
  // A line that would pass end is left out whole, and the rest of the text with it, so that it
  // does not run into what is drawn below.
  while (*s != '\0' && y + glyph_h() <= end) {
    const std::size_t take = line_length(s);
    std::snprintf(line, sizeof line, "%.*s", static_cast<int>(take), s);
    centred(c, y, line, colour);
    s += take;
    while (*s == ' ') ++s;
    y += step;
  }
  return y;
}

void draw_options(const Menu& m, Canvas& c, const MenuColours& k) {
  char volume[16], groups[menu_group_count][16], scale[16];
  std::snprintf(volume, sizeof volume, "%d", static_cast<int>(m.values.volume));
  for (int32_t g = 0; g < menu_group_count; ++g)
    std::snprintf(groups[g], sizeof groups[g], "%d", static_cast<int>(m.values.group_volume[g]));
  if (m.values.scale == 0) std::snprintf(scale, sizeof scale, "FIT");
  else std::snprintf(scale, sizeof scale, "%d", static_cast<int>(m.values.scale));
  // In the order of OptionRow, like the labels. nullptr marks the rows that open a page or act and
  // so have no value to show.
  const char* values[option_count] = {nullptr,
                                      nullptr,
                                      nullptr,
                                      volume,
                                      groups[0],
                                      groups[1],
                                      groups[2],
                                      m.values.mute ? "ON" : "OFF",
                                      scale,
                                      m.values.fullscreen ? "ON" : "OFF",
                                      m.values.pause_on_focus_loss ? "ON" : "OFF",
                                      nullptr,
                                      nullptr};
  // True for just the rows that change_value can change.
  const bool arrows[option_count] = {false, false, false, true, true, true, true, true,
                                     true,  true,  true,  false, false};
  draw_rows(c, k, option_labels, values, arrows, option_count, m.focus, true);
}

void draw_bindings(const Menu& m, Canvas& c, const MenuColours& k, bool focus_shown) {
  const MenuBindings& list = m.lists[m.list];
  // Room for menu_max_rows rows and the two added below, so a list's row_count must not be greater
  // than menu_max_rows.
  static char labels[menu_max_rows + 2][40];
  static char values[menu_max_rows + 2][160];
  const char* label_of[menu_max_rows + 2];
  const char* value_of[menu_max_rows + 2];
  for (int32_t r = 0; r < list.row_count; ++r) {
    upper_label(list.rows[r].name, labels[r], sizeof labels[r]);
    row_value(m, list, list.rows[r], values[r], sizeof values[r]);
    if (values[r][0] == '\0') std::snprintf(values[r], sizeof values[r], "-");
    label_of[r] = labels[r];
    value_of[r] = values[r];
  }
  label_of[list.row_count] = "RESTORE DEFAULTS";
  label_of[list.row_count + 1] = "BACK";
  value_of[list.row_count] = value_of[list.row_count + 1] = nullptr;
  // On the capture and conflict pages focus is 0, so the row being bound comes from list_focus and
  // keeps its bar.
  const int32_t focus = m.page == MenuPage::bindings ? m.focus : m.list_focus;
  const bool asking = m.page == MenuPage::capture || m.page == MenuPage::conflict;
  // dialog computes the same top again, so the rows left out here are those its box covers. On the
  // plain list both limits are 0.
  const int32_t top = asking ? dialog_top(m) : 0;
  draw_rows(c, k, label_of, value_of, nullptr, list.row_count + 2, focus, focus_shown, top,
            asking ? top + lay->dialog_height : 0);
  if (list.row_count == 0)
    paragraph(c, lay->rows_bottom - 60, "NOTHING TO CHANGE HERE: THE DEFAULTS HOLD", k.value, glyph_h() + 4,
              lay->rows_bottom);
}

// A box over the list with the question of a capture or a conflict.
void dialog(const Menu& m, Canvas& c, const MenuColours& k, const char* first, const char* second, const char* third) {
  // The box is filled over the list, so this has to run after draw_bindings.
  const int32_t top = dialog_top(m);
  fill(c, lay->panel_left + 24, top, lay->panel_right - lay->panel_left - 48, lay->dialog_height, k.panel);
  fill(c, lay->panel_left + 24, top, lay->panel_right - lay->panel_left - 48, 2, k.focus);
  fill(c, lay->panel_left + 24, top + lay->dialog_height - 2, lay->panel_right - lay->panel_left - 48, 2, k.focus);
  centred(c, top + 20, first, k.focus);
  centred(c, top + 20 + (glyph_h() + 14), second, k.text);
  centred(c, top + 20 + 2 * (glyph_h() + 14), third, k.text);
}

void draw_grid(const Menu& m, Canvas& c, const MenuColours& k) {
  const char* field = m.grid_field == online_server ? m.server : m.grid_field == online_address ? m.address : m.port;
  char typed[menu_text_size + 8], shown[menu_text_size + 8];
  // The underscore marks where the next character goes. It is part of the text that fitted cuts
  // from the front, so it stays in sight.
  std::snprintf(typed, sizeof typed, "%s_", field);
  const int32_t at = lay->label_x - 24 + text_width(online_labels[m.grid_field]) + 16;
  text(c, lay->label_x - 24, lay->rows_top, online_labels[m.grid_field], k.text);
  text(c, at, lay->rows_top, fitted(typed, room_from(at), true, shown, sizeof shown), k.value);
  const int32_t cell = lay->cell;
  const int32_t left = (screen_width - grid_columns * cell) / 2;
  for (int32_t i = 0; i < grid_cells; ++i) {
    const int32_t x = left + (i % grid_columns) * cell;
    const int32_t y = lay->rows_top + glyph_h() + 32 + (i / grid_columns) * cell;
    const bool focused = i == m.grid_focus;
    // Delete and done lie behind the last character, so index 0 is read for them only to stay
    // inside the array; the next line gives them their own texts.
    char label[4] = {grid_characters[i < grid_character_count ? i : 0], '\0', '\0', '\0'};
    const char* s = i == grid_delete ? "DEL" : i == grid_done ? "OK" : label;
    if (focused) {
      fill(c, x + 2, y, cell - 4, cell - 4, k.focus_bar);
      // A line along the foot of the cell, so that the focus shows by shape and not by colour
      // alone.
      fill(c, x + 2, y + cell - 7, cell - 4, 3, k.focus);
    }
    text(c, x + (cell - text_width(s)) / 2, y + (cell - 4 - glyph_h()) / 2, s, focused ? k.focus : k.text);
  }
  if (m.grid_field == online_port) centred(c, lay->rows_bottom - 40, "THE PORT TAKES DIGITS ONLY", k.value);
}

void draw_online(const Menu& m, Canvas& c, const MenuColours& k) {
  char typed[3][menu_text_size + 8], shown[3][menu_text_size + 8];
  const char* fields[3] = {m.server, m.address, m.port};
  const bool typing = m.page == MenuPage::online;
  const char* labels[online_count];
  const char* values[online_count];
  const int32_t count = row_count(m);
  const bool server = m.server[0] != '\0';
  for (int32_t i = 0; i < count; ++i) {
    // i is a place in the list and r the row shown there. Labels and values go by i, so the list
    // closes up where Watch is left out, while the typed texts go by r, which is 0 to 2 for the
    // fields.
    const int32_t r = online_row(m, i);
    labels[i] = r == online_host && !server ? "HOST ON THE LAN" : online_labels[r];
    values[i] = nullptr;
    if (!is_field(r)) continue;
    std::snprintf(typed[r], sizeof typed[r], "%s%s", fields[r], typing && m.focus == i ? "_" : "");
    // The end of a long text shows, where the typing is.
    values[i] = fitted(typed[r], room_from(lay->value_x), true, shown[r], sizeof shown[r]);
  }
  const char* notes[2] = {"HOST GIVES A ROOM CODE TO READ TO YOUR FRIEND", ""};
  if (!server) {
    notes[0] = "WITHOUT A SERVER, HOST WAITS ON THE LAN PORT";
    notes[1] = "TYPE A MEETING SERVER INTO SERVER FOR ROOM CODES";
  }
  const int32_t line = glyph_h() + 4;
  // The notes are measured first and end at the bottom of the page. The rows get the room above
  // them less 8, and scroll there when it is too small, rather than run into the notes.
  int32_t y = lay->rows_bottom - (paragraph_lines(notes[0]) + paragraph_lines(notes[1])) * line;
  draw_rows(c, k, labels, values, nullptr, count, m.focus, true, 0, 0, y - 8);
  for (const char* note : notes) y = paragraph(c, y, note, k.value, line, lay->rows_bottom);
}

// The host's waiting page: the code as large as the page holds it.
void draw_waiting(const Menu& m, Canvas& c, const MenuColours& k) {
  // Starts at four times the glyphs' size and goes down until the text fits, but not below 1. In a
  // room of 500, a text 200 wide would need 800, then 600, then 400, and so is drawn at factor 2.
  int32_t factor = 4;
  while (factor > 1 && glyphs_width(m.waiting_large) * factor > page_room()) --factor;
  centred(c, lay->rows_top + 40, m.waiting_large, k.value, factor);
  centred_message(c, lay->rows_top + 60 + glyph_height * factor, m.message, k.text);
  // The page has a single row, so it is drawn as focused without looking at m.focus.
  row(c, k, lay->rows_bottom - 60, glyph_h() + 8, true, "CANCEL", nullptr, false);
}

// A message over several lines, then its OK.
void draw_message(const Menu& m, Canvas& c, const MenuColours& k) {
  paragraph(c, lay->rows_top + 40, m.message, k.heading, glyph_h() + 8, lay->rows_bottom - 80);
  row(c, k, lay->rows_bottom - 60, glyph_h() + 8, true, "OK", nullptr, false);
}

const char* heading_of(const Menu& m) {
  switch (m.page) {
    case MenuPage::main: return "PAUSED";
    case MenuPage::options: return "OPTIONS";
    case MenuPage::bindings:
    case MenuPage::capture:
    case MenuPage::conflict: return m.lists[m.list].title;
    case MenuPage::online:
    case MenuPage::grid:
    case MenuPage::waiting:
    case MenuPage::message: return "ONLINE";
    default: return "";
  }
}

const char* help_of(const Menu& m) {
  switch (m.page) {
    case MenuPage::options: return "UP/DOWN: CHOOSE  LEFT/RIGHT: CHANGE  ACCEPT: OPEN  BACK: RETURN";
    case MenuPage::bindings:
    case MenuPage::capture:
    case MenuPage::conflict: return "ACCEPT: PRESS THE NEW ONE  BACK: RETURN";
    case MenuPage::online: return "TYPE INTO A FIELD, OR ACCEPT FOR THE CHARACTERS";
    case MenuPage::grid: return "ARROWS: CHOOSE  ACCEPT: TYPE  BACK: DONE";
    case MenuPage::waiting: return "ACCEPT OR BACK: CANCEL  ESCAPE: QUIT THE PROGRAM";
    case MenuPage::message: return "ACCEPT OR BACK: TRY AGAIN";
    default: return "UP/DOWN: CHOOSE  ACCEPT: OPEN  BACK: RESUME";
  }
}

}  // namespace

void menu_init(Menu& menu, const MenuBindings* lists, const MenuValues& values, const MenuValues& defaults,
               const MenuNames& names) {
  // Clears the texts, the queue and open_key too, so whoever sets open_key has to do it after this
  // call.
  std::memset(&menu, 0, sizeof menu);
  for (int32_t i = 0; i < menu_list_count; ++i) menu.lists[i] = lists[i];
  menu.values = values;
  menu.defaults = defaults;
  menu.names = names;
  std::snprintf(menu.port, sizeof menu.port, "7733");
  menu.page = MenuPage::closed;
}

// Changes the value without queueing it, so a mute switched outside the menu shows on the page but
// does not come back as a change to save.
void menu_set_mute(Menu& menu, bool mute) { menu.values.mute = mute; }

void menu_set_large(Menu& menu, bool large) { menu.large = large; }

void menu_open(Menu& menu) {
  go_to(menu, MenuPage::main, 0);
  // A request left from before would otherwise be taken as a new one. Changes still in the queue
  // stay there.
  menu.request = MenuRequest::none;
}

void menu_close(Menu& menu) { go_to(menu, MenuPage::closed, 0); }

bool menu_is_open(const Menu& menu) { return menu.page != MenuPage::closed; }

bool menu_capturing(const Menu& menu) { return menu.page == MenuPage::capture; }

bool menu_editing_text(const Menu& menu) {
  // False in the grid, although it edits the same fields: there the characters are chosen by
  // focus, and menu_text ignores what is typed.
  return menu.page == MenuPage::online && is_field(online_row(menu, menu.focus));
}

// The capture page goes first because it needs what the lines below filter out: releases, and keys
// without a meaning in the menu. On the other pages only presses that navigate count; typed
// characters come through menu_text.
void menu_key(Menu& menu, const MenuKey& key) {
  if (menu.page == MenuPage::closed) return;
  if (menu.page == MenuPage::capture) {
    capture_key(menu, key);
    return;
  }
  if (!key.down || key.nav == MenuNav::none) return;
  // Held arrows move on; a held accept or back does nothing more.
  if (key.repeat && (key.nav == MenuNav::accept || key.nav == MenuNav::back)) return;
  page_nav(menu, key.nav);
}

void menu_text(Menu& menu, uint32_t character) {
  if (!menu_editing_text(menu)) return;
  const int32_t row = online_row(menu, menu.focus);
  // A code is read aloud in groups: the space typed between them is the
  // dash. No address or port has a space.
  if (character == ' ' && row == online_address) character = '-';
  type_into(menu, row, character);
}

// Needs the same clock as MenuKey's now_ms, and regular calls, as no key event arrives while Back
// is simply held. The unsigned difference holds when the clock wraps: from 0xFFFFFF00 to
// 0x000002E8 is 1000 ms. The release that follows a cancel finds the bindings page, where releases
// are ignored.
void menu_tick(Menu& menu, uint32_t now_ms) {
  if (menu.page == MenuPage::capture && menu.back_held && now_ms - menu.back_since_ms >= menu_cancel_hold_ms)
    go_to(menu, MenuPage::bindings, menu.list_focus);
}

// Gives the oldest change, so the caller repeats this until it returns false and meets the newest
// value of an entry last.
bool menu_take_change(Menu& menu, MenuChange& change) {
  if (menu.change_count == 0) return false;
  change = menu.changes[0];
  --menu.change_count;
  std::memmove(&menu.changes[0], &menu.changes[1], sizeof menu.changes[0] * static_cast<std::size_t>(menu.change_count));
  return true;
}

// There is room for one request: a later one replaces one not yet taken. Reading clears it, so
// that it is acted on once.
MenuRequest menu_take_request(Menu& menu) {
  const MenuRequest r = menu.request;
  menu.request = MenuRequest::none;
  return r;
}

// The server comes from outside, so it is not marked as edited and is not queued again. watch
// decides whether focus 6 on the Online page is WATCH or BACK, so it belongs before that page is
// opened.
void menu_set_online(Menu& menu, const char* server, bool watch) {
  std::snprintf(menu.server, sizeof menu.server, "%s", server);
  menu.watch = watch;
}

// The line goes into the same text that the message page shows, so each of the two pages replaces
// the other's.
void menu_show_waiting(Menu& menu, const char* large, const char* line) {
  std::snprintf(menu.waiting_large, sizeof menu.waiting_large, "%s", large);
  std::snprintf(menu.message, sizeof menu.message, "%s", line);
  go_to(menu, MenuPage::waiting, 0);
}

void menu_show_message(Menu& menu, const char* message) { show_message(menu, message); }

// The order of steps matters: menu_open clears an old request and goes to the main page, go_to
// then puts the focus on the row of the entry, and show_message comes last because it remembers
// that focus to return to. A watch entry falls back to HOST where the Watch row is not offered.
void menu_return_online(Menu& menu, MenuRequest entry, const char* address, const char* message) {
  menu_open(menu);
  const int32_t row = entry == MenuRequest::join          ? online_join
                      : entry == MenuRequest::quick_match ? online_quick
                      : entry == MenuRequest::watch && menu.watch ? online_watch
                                                              : online_host;
  go_to(menu, MenuPage::online, online_focus_of(menu, row));
  // Emptied before the copy, so the caller must not pass the menu's own address here: it would
  // read as empty.
  menu.address[0] = '\0';
  for (const char* c = address; *c != '\0'; ++c) append_text(menu.address, sizeof menu.address, static_cast<uint8_t>(*c));
  if (message[0] != '\0') show_message(menu, message);
}

namespace {

struct EntryName {
  MenuRequest entry;
  const char* name;
};
constexpr EntryName entry_names[] = {{MenuRequest::host, "host"},
                                     {MenuRequest::join, "join"},
                                     {MenuRequest::quick_match, "quick-match"},
                                     {MenuRequest::watch, "watch"}};

}  // namespace

// A request that is not in the table, such as resume, gives "host", while menu_entry_of_name gives
// none for an unknown name. So the way there and back restores only the four entries listed.
const char* menu_entry_name(MenuRequest entry) {
  for (const EntryName& e : entry_names)
    if (e.entry == entry) return e.name;
  return "host";
}

MenuRequest menu_entry_of_name(const char* name) {
  for (const EntryName& e : entry_names)
    if (std::strcmp(e.name, name) == 0) return e.entry;
  return MenuRequest::none;
}

// Rewords a message that speaks of the command line so that it names the menu's field: "no server
// (--server)" becomes "no server (SERVER on the Online page)". Text that matches neither entry is
// copied byte by byte.
void menu_online_text(const char* message, char* out, std::size_t out_size) {
  struct Said {
    const char* option;
    const char* field;
  };
  static constexpr Said fields[] = {{"--server or [online] server", "SERVER on the Online page"},
                                    {"(--server)", "(SERVER on the Online page)"}};
  std::size_t used = 0;
  // From here on there is at least the one byte that the closing zero needs.
  if (out_size == 0) return;
  while (*message != '\0' && used + 1 < out_size) {
    const Said* found = nullptr;
    for (const Said& f : fields)
      if (std::strncmp(message, f.option, std::strlen(f.option)) == 0) found = &f;
    if (found == nullptr) {
      out[used++] = *message++;
      continue;
    }
    const int n = std::snprintf(out + used, out_size - used, "%s", found->field);
    // snprintf reports the full length even when it cuts the text. used is then held at out_size -
    // 1, which ends the loop and leaves the last byte for the closing zero.
    used = n < 0 ? used : used + static_cast<std::size_t>(n) < out_size ? used + static_cast<std::size_t>(n) : out_size - 1;
    message += std::strlen(found->option);
  }
  out[used] = '\0';
}

// Searches the palette here once for each of its 256 colours, so that menu_draw needs only a table
// lookup a pixel. It has to run before the first menu_draw with these colours.
void menu_prepare_colours(MenuColours& colours) {
  for (int32_t i = 0; i < 256; ++i) {
    const PaletteEntry& e = palette_entries[i];
    // Brightness falls to 80 of 255 here and to 16 of 255 in deep: a red of 200 becomes 62 and 12.
    // The palette rarely has the exact colour, so the nearest one stands for it.
    colours.dim[i] = nearest_palette_index(static_cast<uint8_t>(e.red * 80 / 255), static_cast<uint8_t>(e.green * 80 / 255),
                                           static_cast<uint8_t>(e.blue * 80 / 255));
    colours.deep[i] = nearest_palette_index(static_cast<uint8_t>(e.red * 16 / 255), static_cast<uint8_t>(e.green * 16 / 255),
                                            static_cast<uint8_t>(e.blue * 16 / 255));
  }
  colours.text = nearest_palette_index(255, 255, 255);
  colours.focus = nearest_palette_index(255, 255, 0);
  colours.focus_bar = nearest_palette_index(0, 0, 160);
  colours.value = nearest_palette_index(128, 255, 255);
  colours.heading = nearest_palette_index(255, 160, 0);
  colours.panel = nearest_palette_index(0, 0, 0);
}

// Writes the whole output on each call, so nothing has to be kept from the last one. A closed menu
// still gives the dimmed picture, without a page on it.
void menu_draw(const Menu& menu, const MenuColours& k, const uint8_t* picture, int32_t picture_pitch, uint8_t* out,
               int32_t out_pitch) {
  const bool open = menu.page != MenuPage::closed;
  // Set before anything is measured: the panel's limits in the loop below already come from it.
  lay = menu.large ? &large_layout : &usual_layout;
  for (int32_t y = 0; y < screen_height; ++y) {
    const uint8_t* from = picture + y * picture_pitch;
    uint8_t* to = out + y * out_pitch;
    const bool inside_rows = open && y >= lay->panel_top && y < lay->panel_bottom;
    for (int32_t x = 0; x < screen_width; ++x)
      to[x] = inside_rows && x >= lay->panel_left && x < lay->panel_right ? k.deep[from[x]] : k.dim[from[x]];
  }
  if (!open) return;
  Canvas c{out, out_pitch};
  // A frame around the page; the picture shows dimmed around and behind it.
  fill(c, lay->panel_left, lay->panel_top, lay->panel_right - lay->panel_left, 2, k.heading);
  fill(c, lay->panel_left, lay->panel_bottom - 2, lay->panel_right - lay->panel_left, 2, k.heading);
  fill(c, lay->panel_left, lay->panel_top, 2, lay->panel_bottom - lay->panel_top, k.heading);
  fill(c, lay->panel_right - 2, lay->panel_top, 2, lay->panel_bottom - lay->panel_top, k.heading);
  // The factor is given as 2, so the heading has the same size in both layouts.
  centred(c, lay->heading_y, heading_of(menu), k.heading, 2);
  if (lay->help_y >= 0) centred(c, lay->help_y, help_of(menu), k.text);
  switch (menu.page) {
    case MenuPage::main: {
      const int32_t spacing = lay->main_spacing;
      for (int32_t i = 0; i < main_count; ++i)
        row(c, k, lay->rows_top + spacing + 20 + i * spacing, spacing - 8, i == menu.focus, main_rows[i], nullptr,
            false);
      // The hint shows only when the program has named the key that opens the menu.
      if (menu.open_key != nullptr) {
        char hint[64];
        std::snprintf(hint, sizeof hint, "%s: RESUME", menu.open_key);
        centred(c, lay->rows_bottom - 14 - glyph_h(), hint, k.value);
      }
      return;
    }
    case MenuPage::options: draw_options(menu, c, k); return;
    case MenuPage::bindings: draw_bindings(menu, c, k, true); return;
    case MenuPage::capture: {
      char first[96], label[40];
      upper_label(menu.lists[menu.list].rows[menu.list_focus].name, label, sizeof label);
      // Drawn with the row being bound still marked; the dialog then goes into the space left free
      // for it.
      draw_bindings(menu, c, k, true);
      std::snprintf(first, sizeof first, "PRESS THE NEW %s FOR %s", menu.lists[menu.list].pad ? "BUTTON" : "KEY", label);
      dialog(menu, c, k, first, "ANY KEY CAN BE CHOSEN, BACK TOO", "HOLD BACK FOR A SECOND TO CANCEL");
      return;
    }
    case MenuPage::conflict: {
      char first[120], label[40], other[40];
      upper_label(menu.lists[menu.list].rows[menu.list_focus].name, label, sizeof label);
      upper_label(menu.lists[menu.list].rows[menu.conflict_row].name, other, sizeof other);
      draw_bindings(menu, c, k, true);
      std::snprintf(first, sizeof first, "%s IS BOUND TO %s", code_name(menu, menu.lists[menu.list].pad, menu.captured_code),
                    other);
      char second[96];
      std::snprintf(second, sizeof second, "ACCEPT: MOVE IT TO %s", label);
      dialog(menu, c, k, first, second, "BACK: KEEP IT WHERE IT IS");
      return;
    }
    case MenuPage::online: draw_online(menu, c, k); return;
    case MenuPage::grid: draw_grid(menu, c, k); return;
    case MenuPage::waiting: draw_waiting(menu, c, k); return;
    case MenuPage::message: draw_message(menu, c, k); return;
    default: return;
  }
}

// A text longer than the buffer is cut, with its closing zero kept as long as out_size is not 0.
void menu_title_hint(const char* key_name, char* out, std::size_t out_size) {
  std::snprintf(out, out_size, "%s: MENU (KEYS, PADS, SOUND, DISPLAY, ONLINE)", key_name);
}
