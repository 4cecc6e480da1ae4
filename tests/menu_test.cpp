// The menu without a display: input sequences against the pictures it draws
// and the settings file it leaves, and the settings text edited entry by
// entry with everything else kept.
#include <gtest/gtest.h>
#include <ini.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/menu.h"
#include "common/settings_edit.h"
#include "draw/draw.h"
#include "draw/text_glyphs.h"

namespace {

// Runs one edit and returns the new text, or "<refused>" when the function gives a negative
// result. The strlen check holds the returned length to the text's: a missing terminator or a zero
// byte inside would show. A test passes a small room to see the edit refused for lack of space.
std::string edit(const std::string& in, const char* section, const char* name, const char* value,
                 std::size_t room = 4096) {
  std::vector<char> out(room);
  const int64_t n = settings_edit_set(in.data(), in.size(), section, name, value, out.data(), out.size());
  if (n < 0) return "<refused>";
  EXPECT_EQ(std::strlen(out.data()), static_cast<std::size_t>(n));
  return std::string(out.data(), static_cast<std::size_t>(n));
}

// Each part is something an edit could spoil: a comment that names a key, uneven spacing, an
// inline comment, an entry the menu's lists do not have, two blank lines between sections, and a
// last section that ends with the text.
const std::string player_file =
    "# my own notes: fire on Space since my Up key is broken\n"
    "[display]\n"
    "scale = 2\n"
    "\n"
    "[keys]\n"
    "# hero: fire\n"
    "  hero_fire   =   Up   ; the arrow\n"
    "bomb = Left Shift\n"
    "my_own_line = kept\n"
    "\n"
    "\n"
    "[pad_hero]\n"
    "fire = a\n";

// The whole text is compared, not just the entry, so a byte changed anywhere else fails the case.
TEST(SettingsEdit, ChangesOneEntryAndKeepsEverythingElse) {
  struct Case {
    const char* what;
    std::string in;
    const char* section;
    const char* name;
    const char* value;
    std::string expected;
  };
  const std::string crlf = "[sound]\r\n# loud\r\nvolume = 100\r\n";
  // The last cases turn on continuation lines, which inih reads as part of the entry above when
  // they are indented. Put between "[keys]" and "  [sound]", a new "bomb = C" would take "[sound]"
  // as more of its value, so the section is opened again at the end instead.
  const Case cases[] = {
      {"value replaced, spacing and inline comment kept", player_file, "keys", "hero_fire", "Space",
       "# my own notes: fire on Space since my Up key is broken\n[display]\nscale = 2\n\n[keys]\n# hero: fire\n"
       "  hero_fire   =   Space   ; the arrow\nbomb = Left Shift\nmy_own_line = kept\n\n\n[pad_hero]\nfire = a\n"},
      {"missing name added after the section's last line, before its blank lines", player_file, "keys", "beam",
       "D",
       "# my own notes: fire on Space since my Up key is broken\n[display]\nscale = 2\n\n[keys]\n# hero: fire\n"
       "  hero_fire   =   Up   ; the arrow\nbomb = Left Shift\nmy_own_line = kept\nbeam = D\n\n\n[pad_hero]\nfire = a\n"},
      {"the same name in another section is left alone", player_file, "pad_hero", "bomb", "b",
       player_file + "bomb = b\n"},
      {"a missing section goes at the end", "[keys]\nbomb = A", "sound", "mute", "true",
       "[keys]\nbomb = A\n\n[sound]\nmute = true\n"},
      {"an empty text", "", "sound", "mute", "true", "[sound]\nmute = true\n"},
      {"the last of two lines of a name is the one read", "[keys]\nbomb = A\nbomb = B\n", "keys", "bomb", "C",
       "[keys]\nbomb = A\nbomb = C\n"},
      {"a section opened twice: the first gets the new name", "[keys]\nbomb = A\n[sound]\n[keys]\nbeam = D\n",
       "keys", "star", "S", "[keys]\nbomb = A\nstar = S\n[sound]\n[keys]\nbeam = D\n"},
      {"a commented-out entry stays a comment", "[keys]\n# bomb = A\n;bomb = B\n", "keys", "bomb", "C",
       "[keys]\n# bomb = A\n;bomb = B\nbomb = C\n"},
      {"CRLF lines keep CRLF, an added line too", crlf, "sound", "mute", "false",
       "[sound]\r\n# loud\r\nvolume = 100\r\nmute = false\r\n"},
      {"an emptied value", "[keys]\ndescent = Space\n", "keys", "descent", "", "[keys]\ndescent = \n"},
      {"a last line without its line break", "[keys]\nbomb = A", "keys", "beam", "D", "[keys]\nbomb = A\nbeam = D\n"},
      {"a line break in the value is refused", "[keys]\n", "keys", "bomb", "A\n[display]", "<refused>"},
      {"an '=' in the name is refused", "[keys]\n", "keys", "bomb=x", "A", "<refused>"},
      {"indented lines after an entry continue its value and go with it",
       "[keys]\nbomb = A\n  B\n\t[sound]\nbeam = D\n", "keys", "bomb", "C", "[keys]\nbomb = C\nbeam = D\n"},
      {"an added line would continue into an indented section line: the section again at the end",
       "[keys]\n  [sound]\nmute = x\n", "keys", "bomb", "C", "[keys]\n  [sound]\nmute = x\n\n[keys]\nbomb = C\n"},
      {"a ']' after an inline comment makes no section line", "[keys]\n[x ;c]\nbomb = A\n", "keys", "bomb", "C",
       "[keys]\n[x ;c]\nbomb = C\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(edit(c.in, c.section, c.name, c.value), c.expected) << c.what;
  // "Space" is three characters longer than "Up", so the result cannot fit a buffer of the old
  // text's size.
  EXPECT_EQ(edit(player_file, "keys", "hero_fire", "Space", player_file.size()), "<refused>") << "no room";
}

// The settings reader (inih) reads back the value set, in texts made of the
// pieces that tell lines apart: sections, names, separators, comments,
// indentation, line ends.
std::string read_back;
// inih calls this for each entry, and again with the same name for each continuation line, so the
// last call decides: a continuation line left behind after the edit would replace the value here.
// Returning 1 tells inih to go on.
int keep_bomb(void*, const char* section, const char* name, const char* value) {
  if (std::strcmp(section, "keys") == 0 && std::strcmp(name, "bomb") == 0) read_back = value;
  return 1;
}

TEST(SettingsEdit, TheReaderReadsBackTheValueSet) {
  const char* const pieces[] = {"[keys]", "[sound]", "bomb", "=", " ", "\n", "\r\n", ";", "#", "x", "]", "[",
                                ":",      "\t",     "beam = D", " ;c"};
  // The seed is fixed and the generator's results are set by the standard, so each run tries the
  // same 20000 texts. Taking remainders keeps that true with any library, which a standard
  // distribution would not.
  std::mt19937 random(27);  // 32-bit results
  std::vector<char> out(4096);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    for (auto n = random() % 30; n > 0; --n) text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
    // None of the pieces holds a Q, so "Q W" can be read back only if the edit wrote it where the
    // reader finds it.
    const int64_t length = settings_edit_set(text.data(), text.size(), "keys", "bomb", "Q W", out.data(), out.size());
    ASSERT_GE(length, 0) << text;
    read_back.clear();
    // The result is not looked at: the random texts hold lines that are no entry, which inih
    // reports as an error while it reads on.
    ini_parse_string(out.data(), keep_bomb, nullptr);
    ASSERT_EQ(read_back, "Q W") << "from:\n" << text << "\nwritten:\n" << out.data();
  }
}

TEST(SettingsEdit, ReadsWhatAReaderKeeps) {
  // Room for 15 characters and the terminator: "Left Shift, Right Shift" comes back as "Left
  // Shift, Rig".
  char value[16];
  ASSERT_TRUE(settings_edit_get(player_file.data(), player_file.size(), "keys", "hero_fire", value, sizeof value));
  EXPECT_STREQ(value, "Up");
  // The section is opened twice with another between, so the value must come from the last line of
  // the name within [keys], passing over the S of [sound].
  const std::string twice = "[keys]\nbomb = A\n[sound]\nbomb = S\n[keys]\nbomb = Left Shift, Right Shift\n";
  ASSERT_TRUE(settings_edit_get(twice.data(), twice.size(), "keys", "bomb", value, sizeof value));
  EXPECT_STREQ(value, "Left Shift, Rig") << "cut to fit";
  EXPECT_FALSE(settings_edit_get(player_file.data(), player_file.size(), "keys", "beam", value, sizeof value));
  EXPECT_FALSE(settings_edit_get(player_file.data(), player_file.size(), "sound", "hero_fire", value, sizeof value));
}

// The menu's fixture: four keys and a pad side, with names for their codes.

constexpr int32_t k_left = 1001, k_up = 1002, k_space = 32, k_p = 'p', k_x = 'x', k_backspace = 8,
                  k_return = 13, k_down = 1003;

// The menu writes a binding to the settings by this name as well as showing it, so these texts
// return in the expected files. A code without a name gives "?".
const char* key_name(int32_t code) {
  switch (code) {
    case k_left: return "Left";
    case k_up: return "Up";
    case k_down: return "Down";
    case k_space: return "Space";
    case k_p: return "P";
    case k_x: return "X";
    case k_backspace: return "Backspace";
    case k_return: return "Return";
    default: return "?";
  }
}

// A pad code is an index here: 0 is "a", 1 is "b". The range check keeps other codes from reading
// past the table.
const char* pad_name(int32_t code) {
  static const char* const names[] = {"a", "b", "x", "y", "back"};
  return code >= 0 && code < 5 ? names[code] : "?";
}

// Fills the codes from the front and counts them. The caller must pass no more codes than a row
// has room for.
MenuBindingRow binding(const char* name, std::initializer_list<int32_t> codes) {
  MenuBindingRow r{name, {}, 0};
  for (int32_t c : codes) r.codes[r.count++] = c;
  return r;
}

// Glyphs and palette are shared by the whole program, so they are made once: when 'A' exists, a
// later call returns at once.
void fixture_glyphs() {
  if (has_glyph('A')) return;
  for (uint32_t c = 0x20; c < 0x7F; ++c) {
    set_single_byte_code(static_cast<uint8_t>(c), static_cast<uint16_t>(c));
    Glyph g{};
    g.width = 8;
    // The multiplication gives each character its own pattern, so that find_text can tell texts
    // apart, and the | 1u puts ink in each of the 12 rows from 2 to 13. The space stays blank.
    if (c != ' ')
      for (int32_t y = 2; y < 14; ++y) g.rows[y] = static_cast<uint16_t>(((c * 2654435761u) >> (y + 3)) & 0xFF) | 1u;
    add_glyph(c, g);
  }
  for (int32_t i = 0; i < 256; ++i) palette_entries[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
  // These four entries are the only coloured ones, the rest being greys. They lie above the shades
  // 200 to 239 that set_up paints the picture with, so a picture pixel is not taken for one of
  // them.
  palette_entries[250] = {255, 255, 0, 0};
  palette_entries[251] = {0, 0, 160, 0};
  palette_entries[252] = {128, 255, 255, 0};
  palette_entries[253] = {255, 160, 0, 0};
}

// Everything one test changes: the menu, the settings text its changes are applied to, the picture
// underneath, and the result of drawing. The tests hold it in static storage, which keeps the two
// screen-sized arrays off the stack but also keeps the state of the case before, so a loop that
// compares the file resets it first.
struct Fixture {
  Menu menu;
  MenuColours colours;
  std::string file = player_file;
  uint8_t picture[screen_height][screen_width];
  uint8_t out[screen_height][screen_width];
};

// Brings the menu to its main page with known bindings. The glyphs and the palette come first, and
// menu_open last, once the menu has its lists and values. The settings text is left as it is: a
// test that needs a fresh one assigns Fixture{} beforehand.
void set_up(Fixture& f) {
  fixture_glyphs();
  MenuBindings lists[menu_list_count] = {};
  lists[0] = {"keys", "KEYS", false, {}, {}, 4};
  const MenuBindingRow keys[] = {binding("hero_left", {k_left}), binding("hero_fire", {k_up}),
                                 binding("descent", {k_space}), binding("pause", {k_p})};
  // Rows and defaults start equal, so RESTORE DEFAULTS has something to write only after a step
  // has changed a value.
  for (int32_t i = 0; i < 4; ++i) lists[0].rows[i] = lists[0].defaults[i] = keys[i];
  lists[1] = {"pad_hero", "HERO PAD", true, {}, {}, 2};
  lists[1].rows[0] = lists[1].defaults[0] = binding("fire", {0});
  lists[1].rows[1] = lists[1].defaults[1] = binding("bomb", {1});
  lists[2] = {"pad_invaders", "INVADER PAD", true, {}, {}, 0};
  // Passed to menu_init twice, so the cases that restore defaults come back to these values: each
  // volume at 100 and the sound on.
  const MenuValues values{100, {100, 100, 100}, false, 2, true, true};
  menu_init(f.menu, lists, values, values, MenuNames{key_name, pad_name});
  menu_prepare_colours(f.colours);
  for (int32_t y = 0; y < screen_height; ++y)
    for (int32_t x = 0; x < screen_width; ++x) f.picture[y][x] = static_cast<uint8_t>(200 + (x + y) % 40);
  menu_open(f.menu);
}

// A step of a sequence: a key's press or release (with its meaning to the
// menu), or the clock.
struct Step {
  char kind;  // 'd' down, 'u' up, 't' tick, 'm' the program's sound switch (M), 'c' a typed character
  MenuNav nav;
  // The key's or the button's code, or the character itself when kind is 'c'.
  int32_t code;
  // A time on the menu's clock, not a duration: a press at 5000 and a release at 5950 make a hold
  // of 950 ms.
  uint32_t ms;
  bool pad = false;
};

Step press(MenuNav nav, int32_t code = 0, uint32_t ms = 0) { return {'d', nav, code, ms}; }
Step let_go(MenuNav nav, int32_t code, uint32_t ms) { return {'u', nav, code, ms}; }
Step tick(uint32_t ms) { return {'t', MenuNav::none, 0, ms}; }
Step pad_press(MenuNav nav, int32_t code, uint32_t ms = 0) { return {'d', nav, code, ms, true}; }
Step pad_let_go(MenuNav nav, int32_t code, uint32_t ms) { return {'u', nav, code, ms, true}; }

// Down, accept and back carry a key code besides their meaning, since a capture binds the code:
// accept during a capture binds Return. Up, left and right have code 0 and serve only to move
// about.
const Step down = press(MenuNav::down, k_down);
const Step accept = press(MenuNav::accept, k_return);
const Step accept_up = let_go(MenuNav::accept, k_return, 0);
const Step back = press(MenuNav::back, k_backspace);
const Step up = press(MenuNav::up);
const Step left = press(MenuNav::left);
const Step right = press(MenuNav::right);
const Step sound_switch = {'m', MenuNav::none, 0, 0};

// The steps in before run first, although they are the second argument: downs(5, {down, accept})
// opens Options and then goes down five rows.
std::vector<Step> downs(int count, std::initializer_list<Step> before = {}) {
  std::vector<Step> s = before;
  s.insert(s.end(), static_cast<std::size_t>(count), down);
  return s;
}

// Feeds the steps to the menu and then applies the changes it has queued to the settings text, in
// the order they come, so a later change of the same entry wins. Nothing is drawn: a test calls
// draw before it looks at the page.
void run(Fixture& f, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    if (s.kind == 't') menu_tick(f.menu, s.ms);
    else if (s.kind == 'm') menu_set_mute(f.menu, !f.menu.values.mute);
    else if (s.kind == 'c') menu_text(f.menu, static_cast<uint32_t>(s.code));
    else menu_key(f.menu, MenuKey{s.nav, s.code, s.pad, s.kind == 'd', false, s.ms});
  }
  MenuChange c;
  while (menu_take_change(f.menu, c)) f.file = edit(f.file, c.section, c.name, c.value);
}

void draw(Fixture& f) { menu_draw(f.menu, f.colours, &f.picture[0][0], screen_width, &f.out[0][0], screen_width); }

// Where the text lies in the picture in that colour (every ink pixel of its
// glyphs), or y -1.
struct Place {
  int32_t x, y;
};

// With `factor`, the text blown up that many times.
Place find_text(const Fixture& f, const char* text, uint8_t colour, int32_t from_y = 0, int32_t factor = 1) {
  static uint8_t ink[glyph_height][screen_width];
  // The strip is static, so the ink of the last search has to go first.
  std::memset(ink, 0, sizeof ink);
  const int64_t width = draw_glyphs(&ink[0][0], screen_width, glyph_height, screen_width, 0, 0, text, 1);
  for (int32_t y = from_y; y + glyph_height * factor <= screen_height; ++y) {
    for (int32_t x = 0; x + width * factor <= screen_width; ++x) {
      // One wrong pixel ends the comparison of a place, which keeps the search over the whole page
      // affordable. With factor 3, page pixels 0 to 2 of a place all stand for ink pixel 0.
      bool all = true;
      for (int32_t gy = 0; gy < glyph_height * factor && all; ++gy)
        for (int32_t gx = 0; gx < width * factor && all; ++gx)
          if (ink[gy / factor][gx / factor] != 0 && f.out[y + gy][x + gx] != colour) all = false;
      if (all) return {x, y};
    }
  }
  return {-1, -1};
}

// Below the heading and its line of help.
constexpr int32_t rows_from = 80;

// The focused row shows its label in the focus colour, a pointer before it
// and a bar behind it, so that it is told apart without colours.
void expect_focused(const Fixture& f, const char* label) {
  const Place p = find_text(f, label, f.colours.focus);
  ASSERT_GE(p.y, 0) << label << " is not drawn as focused";
  const Place pointer = find_text(f, ">", f.colours.focus);
  EXPECT_EQ(pointer.y, p.y) << "the pointer is not on " << label;
  EXPECT_LT(pointer.x, p.x);
  // Four pixels left of the label lies the gap between it and the pointer, where no ink covers the
  // bar.
  EXPECT_EQ(f.out[p.y][p.x - 4], f.colours.focus_bar) << "no bar behind " << label;
  EXPECT_EQ(find_text(f, label, f.colours.text, rows_from).y, -1) << label << " is drawn unfocused too";
}

// The settings text with other lines in [keys]. The caller gives them from hero_fire on, without
// the last line break: the first of the three here ends the line and the other two are the blank
// lines of player_file.
std::string with_keys(const char* keys_lines) {
  return "# my own notes: fire on Space since my Up key is broken\n[display]\nscale = 2\n\n[keys]\n# hero: fire\n" +
         std::string(keys_lines) + "\n\n\n[pad_hero]\nfire = a\n";
}

// Each case starts on the main page with a fresh settings text, runs its steps, and compares the
// whole file, the focused row and one text on the page.
TEST(Menu, SequencesDrawAndWriteTheSettings) {
  // Accept is let go after each press here. The first accept opens Options and the second its
  // first row, Keys, with hero_left focused.
  const std::vector<Step> to_keys = {down, accept, accept_up, accept, accept_up};  // Options, then Keys
  const std::vector<Step> to_fire_capture = [&] {
    std::vector<Step> s = to_keys;
    s.push_back(down);
    s.push_back(accept);
    s.push_back(accept_up);  // the accept's release binds nothing
    return s;
  }();
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::string file;       // the settings text afterwards
    const char* focused;    // the focused row's label afterwards
    const char* shown;      // text that must be on the page (in the value colour or the dialog's)
  };
  // Takes its first list by value, so the shared beginnings such as to_fire_capture stay as they
  // are for the next case.
  auto then = [](std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Options opens on row 0, KEYS. The volumes are rows 3 to 6, MUTE is 7, scale 8, FULL SCREEN 9,
  // RESTORE DEFAULTS 11 and BACK 12. Up from row 0 goes round to 12, so two ups reach RESTORE
  // DEFAULTS.
  const std::vector<Step> to_options = {down, accept};
  // player_file has no [sound], so the first sound entry written opens the section at the end,
  // after a blank line.
  auto with_sound = [](const char* lines) { return player_file + "\n[sound]\n" + lines; };
  const std::string unchanged = player_file;
  // A volume moves by 10: two lefts make 80 of 100, and the eleventh left finds it at 0 already. A
  // key held from 5000 is still a binding at 5950, while the tick at 6000 completes the second and
  // cancels. Moving Space from descent to hero_fire writes two entries, the second an empty
  // "descent = " at the end of [keys], where player_file had none.
  const Case cases[] = {
      {"capture a key", then(to_fire_capture, {press(MenuNav::none, k_x)}),
       with_keys("  hero_fire   =   X   ; the arrow\nbomb = Left Shift\nmy_own_line = kept"), "HERO FIRE", "X"},
      {"Back let go within a second binds Back's own key",
       then(to_fire_capture, {press(MenuNav::back, k_backspace, 5000), tick(5900),
                              let_go(MenuNav::back, k_backspace, 5950)}),
       with_keys("  hero_fire   =   Backspace   ; the arrow\nbomb = Left Shift\nmy_own_line = kept"), "HERO FIRE",
       "Backspace"},
      {"Back held for a second cancels",
       then(to_fire_capture, {press(MenuNav::back, k_backspace, 5000), tick(6000),
                              let_go(MenuNav::back, k_backspace, 6100)}),
       unchanged, "HERO FIRE", "Up"},
      {"the keys the menu uses can be bound: Return", then(to_fire_capture, {accept}),
       with_keys("  hero_fire   =   Return   ; the arrow\nbomb = Left Shift\nmy_own_line = kept"), "HERO FIRE",
       "Return"},
      {"a conflict moved on confirmation", then(to_fire_capture, {press(MenuNav::accept, k_space), accept}),
       with_keys("  hero_fire   =   Space   ; the arrow\nbomb = Left Shift\nmy_own_line = kept\ndescent = "),
       "HERO FIRE", "Space"},
      {"a conflict kept where it was", then(to_fire_capture, {press(MenuNav::none, k_space), back}), unchanged,
       "HERO FIRE", "Space"},
      {"restore defaults undoes a capture",
       then(to_fire_capture, {press(MenuNav::none, k_x), down, down, down, accept}),
       with_keys("  hero_fire   =   Up   ; the arrow\nbomb = Left Shift\nmy_own_line = kept"), "RESTORE DEFAULTS",
       "Up"},
      {"volume down, up again and stopped at 100", then(to_options, {down, down, down, left, right, right}),
       with_sound("volume = 100\n"), "VOLUME", "< 100 >"},
      {"a group's volume down, the next group's stopped at 100: only the changed one written",
       then(downs(5, {down, accept}), {left, left, down, right}), with_sound("march_volume = 80\n"),
       "UFO HUM", "< 100 >"},
      {"the effects' volume down to 0 and no further", then(downs(4, {down, accept}), std::vector<Step>(11, left)),
       with_sound("effects_volume = 0\n"), "EFFECTS", "< 0 >"},
      {"restore defaults puts a group's volume back",
       then(downs(6, {down, accept}), {left, down, down, down, down, down, accept}),
       with_sound("hum_volume = 100\n"), "RESTORE DEFAULTS", "100"},
      {"M mutes without writing; the Mute row shows it", downs(7, {sound_switch, down, accept}), unchanged, "MUTE",
       "< ON >"},
      {"after M the Mute row switches the sound on again and writes it", then(downs(7, {sound_switch, down, accept}), {accept}),
       with_sound("mute = false\n"), "MUTE", "< OFF >"},
      {"restore defaults after M writes the sound on", {sound_switch, down, accept, up, up, accept},
       with_sound("mute = false\n"), "RESTORE DEFAULTS", "OFF"},
      {"scale and full screen", then(downs(8, {down, accept}), {left, down, accept}),
       "# my own notes: fire on Space since my Up key is broken\n[display]\nscale = 1\nfullscreen = false\n\n"
       "[keys]\n# hero: fire\n  hero_fire   =   Up   ; the arrow\nbomb = Left Shift\nmy_own_line = kept\n\n\n"
       "[pad_hero]\nfire = a\n",
       "FULL SCREEN", "< OFF >"},
      {"a pad button moved from bomb to fire",
       {down, accept, down, accept, accept, pad_press(MenuNav::back, 1, 0), pad_let_go(MenuNav::back, 1, 300), accept},
       "# my own notes: fire on Space since my Up key is broken\n[display]\nscale = 2\n\n[keys]\n# hero: fire\n"
       "  hero_fire   =   Up   ; the arrow\nbomb = Left Shift\nmy_own_line = kept\n\n\n[pad_hero]\nfire = b\nbomb = \n",
       "FIRE", "b"},
      {"keys do not bind a pad's buttons; the keyboard's Back cancels",
       {down, accept, down, accept, accept, press(MenuNav::none, k_x), back}, unchanged, "FIRE", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    static Fixture f;
    // The object is static, so without this the file and the menu of the case before would carry
    // over.
    f = Fixture{};
    set_up(f);
    run(f, c.steps);
    EXPECT_EQ(f.file, c.file);
    draw(f);
    expect_focused(f, c.focused);
    // The value stands in the focus colour on the focused row and in the value colour on the
    // others, so either will do.
    const Place shown = find_text(f, c.shown, f.colours.focus);
    const Place value = find_text(f, c.shown, f.colours.value);
    EXPECT_TRUE(shown.y >= 0 || value.y >= 0) << c.shown << " is not shown";
  }
}

// The capture starts without the accept being let go, and the page must still name the entry and
// the way out. Space belongs to descent in the fixture, so pressing it turns the page into the
// question of the conflict.
TEST(Menu, PagesOfACaptureAndAConflictSayWhatHappens) {
  static Fixture f;
  set_up(f);
  run(f, {down, accept, accept, down, accept});
  draw(f);
  EXPECT_GE(find_text(f, "PRESS THE NEW KEY FOR HERO FIRE", f.colours.focus).y, 0);
  EXPECT_GE(find_text(f, "HOLD BACK FOR A SECOND TO CANCEL", f.colours.text).y, 0);
  run(f, {press(MenuNav::none, k_space)});
  draw(f);
  EXPECT_GE(find_text(f, "Space IS BOUND TO DESCENT", f.colours.focus).y, 0);
  EXPECT_GE(find_text(f, "ACCEPT: MOVE IT TO HERO FIRE", f.colours.text).y, 0);
}

// The ink pixels of a text in the fixture's glyphs.
int32_t ink_of(const char* text) {
  static uint8_t ink[glyph_height][screen_width];
  std::memset(ink, 0, sizeof ink);
  draw_glyphs(&ink[0][0], screen_width, glyph_height, screen_width, 0, 0, text, 1);
  int32_t count = 0;
  for (const auto& line : ink)
    for (uint8_t p : line) count += p != 0;
  return count;
}

// In a long list, the box of a capture keeps the row it binds in sight, and
// each other row shows whole or not at all: all the labels' ink outside the
// box is that of labels drawn whole.
TEST(Menu, TheBoxOfACaptureShowsItsRowAndCutsNone) {
  static Fixture f;
  // Static like the menu that is given these names, so they last as long as it does.
  static char names[20][8];
  // The label the menu shows for a name, in capitals and with a space for the underscore: row_a
  // becomes "ROW A".
  auto label_of = [](int32_t r) { return std::string("ROW ") + static_cast<char>('A' + r); };
  // One row from the upper part of the list and one from the lower, as the box has to keep clear
  // of the bound row in both.
  for (int32_t focus : {6, 15}) {
    SCOPED_TRACE(focus);
    set_up(f);
    // The list is made longer after set_up and before the steps open its page. Rows and defaults
    // change together.
    MenuBindings& list = f.menu.lists[0];
    list.row_count = 20;
    for (int32_t r = 0; r < 20; ++r) {
      std::snprintf(names[r], sizeof names[r], "row_%c", static_cast<char>('a' + r));
      list.rows[r] = list.defaults[r] = binding(names[r], {k_x});
    }
    // Down and two accepts open Keys, the downs reach the row, and the accept added after them
    // starts the capture.
    std::vector<Step> steps = downs(focus, {down, accept, accept});
    steps.push_back(accept);
    run(f, steps);
    ASSERT_TRUE(menu_capturing(f.menu));
    draw(f);
    // The box's edges: its lines in the focus colour, where no label is.
    int32_t top = -1, bottom = -1;
    // Column 300 crosses the box's upper and lower lines, so the first and the last pixel in the
    // focus colour there give its edges.
    for (int32_t y = rows_from; y < screen_height; ++y) {
      if (f.out[y][300] != f.colours.focus) continue;
      if (top < 0) top = y;
      bottom = y;
    }
    ASSERT_GT(bottom, top + 100);
    // The row bound, focused, outside the box (which names it too).
    const Place row = find_text(f, label_of(focus).c_str(), f.colours.focus, focus < 10 ? rows_from : bottom + 1);
    ASSERT_GE(row.y, 0);
    EXPECT_TRUE(row.y + glyph_height <= top || row.y > bottom);
    EXPECT_EQ(f.out[row.y][row.x - 4], f.colours.focus_bar);
    // Drawn counts all label ink outside the box, whole only that of labels found complete. A
    // label half hidden by the box leaves pixels in the first sum and none in the second, so the
    // two differ.
    int32_t drawn = 0, whole = 0;
    for (int32_t y = rows_from; y < screen_height - 10; ++y)
      for (int32_t x = 56; x < 340; ++x) drawn += (y < top || y > bottom) && f.out[y][x] == f.colours.text;
    // A label drawn whole outside the box (the box's own lines say BACK);
    // the focused one is in the focus colour.
    auto outside = [&](const std::string& text) {
      // The first match may lie inside the box, as its BACK does. It counts only if it ends above
      // the box; otherwise the search goes on below it.
      const Place p = find_text(f, text.c_str(), f.colours.text, rows_from);
      if (p.y >= 0 && p.y + glyph_height <= top) return true;
      return find_text(f, text.c_str(), f.colours.text, bottom + 1).y >= 0;
    };
    for (int32_t r = 0; r < 20; ++r)
      if (r != focus && outside(label_of(r))) whole += ink_of(label_of(r).c_str());
    for (const char* end_row : {"RESTORE DEFAULTS", "BACK"})
      if (outside(end_row)) whole += ink_of(end_row);
    EXPECT_EQ(drawn, whole) << "a row shows cut by the box";
    // Without this, a page with no labels at all would pass as 0 equal to 0.
    EXPECT_GT(whole, 0);
  }
}

// Back on the main page asks to resume, and Up from RESUME goes round to the last entry, which
// quits. A request is handed out once: taking it a second time gives none.
TEST(Menu, TheMainPageAsksToResumeAndQuitAndDimsThePicture) {
  static Fixture f;
  set_up(f);
  draw(f);
  expect_focused(f, "RESUME");
  // This corner lies outside the page's frame, so the picture shows there, each shade replaced
  // through the dim table.
  EXPECT_EQ(f.out[2][2], f.colours.dim[f.picture[2][2]]);
  EXPECT_NE(f.colours.dim[239], 239) << "the picture is not dimmed";
  run(f, {back});
  EXPECT_EQ(menu_take_request(f.menu), MenuRequest::resume);
  run(f, {press(MenuNav::up), accept});
  EXPECT_EQ(menu_take_request(f.menu), MenuRequest::quit);
  EXPECT_EQ(menu_take_request(f.menu), MenuRequest::none);
}

// Ink of a colour between the page's text margin and its frame, below the
// heading (the frame itself is 2 pixels wide, 48 from the picture's edge).
int32_t ink_past_margin(const Fixture& f, uint8_t colour) {
  int32_t count = 0;
  for (int32_t y = rows_from; y < screen_height - 10; ++y)
    for (int32_t x = screen_width - 48 - 12; x < screen_width - 48 - 2; ++x) count += f.out[y][x] == colour;
  return count;
}

// A value, a typed address or a message too long for the page is cut with
// "..." inside its frame: a binding keeps its start, the address its end
// (where the typing is), a message goes on to a second line.
TEST(Menu, LongTextsStayInsideThePage) {
  static Fixture f;
  set_up(f);
  // Four names together are wider than the row, so the end of the list has to give way to "...".
  f.menu.lists[0].rows[0] = binding("hero_left", {k_backspace, k_return, k_space, k_left});
  run(f, {down, accept, accept});  // Keys, hero_left focused
  draw(f);
  EXPECT_GE(find_text(f, "Backspace, Return, Spa", f.colours.focus).y, 0);
  EXPECT_GE(find_text(f, "...", f.colours.focus).y, 0);
  EXPECT_EQ(ink_past_margin(f, f.colours.focus), 0);

  // Starts again on the main page; the four keys set above are gone with the old lists.
  set_up(f);
  run(f, {down, down, accept, down});  // Online, the code or address focused
  const std::string address = "a-very-long-host-name.of-some.example-domain.org";
  for (char ch : address) menu_text(f.menu, static_cast<uint8_t>(ch));
  // The address is longer than the field, which keeps the first menu_text_size - 1 characters and
  // lets the rest fall.
  ASSERT_EQ(std::strlen(f.menu.address), static_cast<std::size_t>(menu_text_size - 1));
  draw(f);
  // The last 12 characters the field kept, with the cursor "_" behind them: what must stay visible
  // while someone types.
  const std::string end = address.substr(0, menu_text_size - 1).substr(menu_text_size - 1 - 12) + "_";
  const Place shown_end = find_text(f, end.c_str(), f.colours.focus);
  EXPECT_GE(shown_end.y, 0) << end;
  // The dots stand on the same row as the end of the address, so it is this field that was cut.
  EXPECT_EQ(find_text(f, "...", f.colours.focus).y, shown_end.y);
  EXPECT_EQ(ink_past_margin(f, f.colours.focus), 0);

  menu_show_message(f.menu,
                    "no answer from the meeting server at play.example.org:7734: check the server's address "
                    "under SERVER and that the machine reaches the internet, then try again");
  draw(f);
  const Place first = find_text(f, "no answer from the meeting server", f.colours.heading);
  // The message's last words must lie lower than its first ones, which shows that it was broken
  // over lines and not cut off.
  const Place last = find_text(f, "then try again", f.colours.heading);
  EXPECT_GE(first.y, 0);
  EXPECT_GT(last.y, first.y);
  EXPECT_EQ(ink_past_margin(f, f.colours.heading), 0);
}

// One 'c' step for each byte. Going through uint8_t keeps a byte above 127 from becoming a
// negative code.
std::vector<Step> typed(const char* text) {
  std::vector<Step> s;
  for (const char* c = text; *c != '\0'; ++c) s.push_back({'c', MenuNav::none, static_cast<uint8_t>(*c), 0});
  return s;
}

// Joins lists of steps in order, so that a case can mix named ones, typed texts and lists in
// braces.
std::vector<Step> steps(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (const std::vector<Step>& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The Online page: its fields typed or chosen on the grid, its requests, and
// the messages that say what to do instead.
TEST(Menu, OnlineSequences) {
  // Online is the third entry of the main page. Its rows run SERVER, CODE OR ADDRESS, LAN PORT,
  // HOST, JOIN, WATCH where offered, QUICK MATCH and one last row, so three downs reach HOST and
  // two ups from SERVER reach QUICK MATCH.
  const std::vector<Step> to_online = {down, down, accept};  // the server's field focused
  const Step grid_left = press(MenuNav::left), grid_right = press(MenuNav::right), grid_up = press(MenuNav::up);
  struct Case {
    const char* what;
    // Given to the menu directly and not through the file, so a case that starts with a server
    // still expects the file unchanged.
    const char* server;  // in the settings at the start
    bool watch;
    std::vector<Step> steps;
    std::string file;  // the settings text afterwards
    // What the page asks the program to do, taken once after the steps; none where the menu
    // answers by itself, as with a message.
    MenuRequest request;
    const char* focused;
    const char* shown;  // in the value, focus or heading colour
    const char* address;  // the code or address field afterwards
  };
  const std::string unchanged = player_file;
  const std::string with_server = player_file + "\n[online]\nserver = play.example.org:7734\n";
  // The grid starts on 2. One row down and seven to the right is K; up and two to the left is
  // column 5 of the first row, 7. Five more to the left and up goes round to the bottom row's OK.
  // In the port's field the first accept adds a 2 to 7733, while the cell below is no digit and
  // adds nothing.
  const Case cases[] = {
      {"no server: Host waits on the LAN port, and a line says how to get room codes", "", false,
       steps({to_online, {down, down, down, accept}}), unchanged, MenuRequest::host, "HOST ON THE LAN",
       "TYPE A MEETING SERVER INTO SERVER FOR ROOM CODES", ""},
      {"a server typed is written once its field is left, then Host asks for a room", "", false,
       steps({to_online, typed("play.example.org:7734"), {down, down, down, accept}}), with_server,
       MenuRequest::host, "HOST", "HOST GIVES A ROOM CODE TO READ TO YOUR FRIEND", ""},
      {"a typed server keeps only what an address has", "", false,
       steps({to_online, typed("a b/c"), {down}}), player_file + "\n[online]\nserver = abc\n", MenuRequest::none,
       "CODE OR ADDRESS", "abc", ""},
      {"Join by a typed code", "play.example.org", false,
       steps({to_online, {down}, typed("k7qd-2xmr-9tza-hw4c"), {down, down, down, accept}}), unchanged,
       MenuRequest::join, "JOIN", "k7qd-2xmr-9tza-hw4c", "k7qd-2xmr-9tza-hw4c"},
      {"a space between a code's groups types its dash; none goes into the server", "", false,
       steps({to_online, typed(" play.example.org "), {down}, typed("k7qd 2xmr 9tza hw4c"), {down, down, down, accept}}),
       player_file + "\n[online]\nserver = play.example.org\n", MenuRequest::join, "JOIN", "k7qd-2xmr-9tza-hw4c",
       "k7qd-2xmr-9tza-hw4c"},
      {"the pad's grid types a code: K, 7, then OK", "play.example.org", false,
       steps({to_online, {down, accept, down}, std::vector<Step>(7, grid_right), {accept, grid_up, grid_left, grid_left, accept},
              std::vector<Step>(5, grid_left), {grid_up, accept}}),
       unchanged, MenuRequest::none, "CODE OR ADDRESS", "K7", "K7"},
      {"the grid's Delete, reached up from the first row's last cell", "", false,
       steps({to_online, {down, accept, accept, accept}, std::vector<Step>(1, grid_left), {grid_up, accept}, {back}}),
       unchanged, MenuRequest::none, "CODE OR ADDRESS", "2", "2"},
      {"the port's grid takes digits only", "", false,
       steps({to_online, {down, down, accept, accept, down, accept}, {press(MenuNav::back, k_backspace)}}), unchanged,
       MenuRequest::none, "LAN PORT", "77332", ""},
      {"Join with nothing typed says what to type", "", false, steps({to_online, {down, down, down, down, accept}}),
       unchanged, MenuRequest::none, "OK", "type the room code or the host's address first", ""},
      {"the message dismissed goes back to its row", "", false,
       steps({to_online, {down, down, down, down, accept, accept}}), unchanged, MenuRequest::none, "JOIN", "JOIN", ""},
      {"Quick match without a server says where to type one", "", false,
       steps({to_online, {press(MenuNav::up), press(MenuNav::up), accept}}), unchanged, MenuRequest::none, "OK",
       "this needs a meeting server: type its address into SERVER first", ""},
      {"Quick match with a server", "play.example.org", false, steps({to_online, {press(MenuNav::up), press(MenuNav::up), accept}}),
       unchanged, MenuRequest::quick_match, "QUICK MATCH", "QUICK MATCH", ""},
      {"Watch, where offered, takes the code typed", "play.example.org", true,
       steps({to_online, {down}, typed("K7QD2XMR9TZAHW4C"), {press(MenuNav::up), press(MenuNav::up), press(MenuNav::up), accept}}),
       unchanged, MenuRequest::watch, "WATCH", "WATCH", "K7QD2XMR9TZAHW4C"},
      {"Back leaves the page for the main one", "", false, steps({to_online, {back}}), unchanged, MenuRequest::none,
       "ONLINE", "ONLINE", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    static Fixture f;
    f = Fixture{};
    set_up(f);
    // Comes before the steps, because the server and the offer to watch decide which rows the page
    // has and what Host is called.
    menu_set_online(f.menu, c.server, c.watch);
    run(f, c.steps);
    EXPECT_EQ(f.file, c.file);
    EXPECT_EQ(menu_take_request(f.menu), c.request);
    EXPECT_STREQ(f.menu.address, c.address);
    draw(f);
    expect_focused(f, c.focused);
    // A field's value, a focused row and a message each have their own colour, and a case may name
    // a text of any of them.
    const bool shown = find_text(f, c.shown, f.colours.focus).y >= 0 || find_text(f, c.shown, f.colours.value).y >= 0 ||
                       find_text(f, c.shown, f.colours.heading).y >= 0;
    EXPECT_TRUE(shown) << c.shown << " is not shown";
    // A WATCH row stands in the text colour unless it has the focus, so both are looked at, and
    // either must occur exactly where the case offers it.
    EXPECT_EQ(find_text(f, "WATCH", f.colours.text, rows_from).y >= 0 || std::strcmp(c.focused, "WATCH") == 0, c.watch)
        << "Watch shows only where it is offered";
  }
}

// A host waiting: the code written large, and Cancel, which goes back to
// the Online page; a failure then shows as a message over it.
TEST(Menu, AHostWaitsWithItsCodeLargeAndCancels) {
  static Fixture f;
  set_up(f);
  menu_set_online(f.menu, "play.example.org", false);
  run(f, {down, down, accept});
  menu_show_waiting(f.menu, "K7QD-2XMR-9TZA-HW4C", "waiting for your friend");
  draw(f);
  // Looked for at three times the size and below the heading; the same code drawn small would not
  // match.
  EXPECT_GE(find_text(f, "K7QD-2XMR-9TZA-HW4C", f.colours.value, rows_from, 3).y, 0) << "the code is not drawn large";
  EXPECT_GE(find_text(f, "waiting for your friend", f.colours.text).y, 0);
  expect_focused(f, "CANCEL");
  EXPECT_EQ(ink_past_margin(f, f.colours.value), 0);
  // Back does what CANCEL does: it asks the program to stop waiting, and the page returns with the
  // cursor on HOST.
  run(f, {back});
  EXPECT_EQ(menu_take_request(f.menu), MenuRequest::cancel_online);
  draw(f);
  expect_focused(f, "HOST");
  menu_show_waiting(f.menu, "PORT 7733", "waiting for a player on UDP port 7733");
  // The message replaces the wait, so dismissing it leads to the Online page and not back to
  // waiting.
  menu_show_message(f.menu, "the other player did not come; ask for a new room code");
  draw(f);
  expect_focused(f, "OK");
  run(f, {accept});
  EXPECT_EQ(menu_take_request(f.menu), MenuRequest::none) << "a message dismissed asks for nothing";
  draw(f);
  expect_focused(f, "HOST");
}

// The large layout of a small screen: every page's focused entry at twice
// the size, with its pointer, a long list scrolled to its focus, and nothing
// drawn past the page's frame.
TEST(Menu, TheLargeLayoutDoublesTheTextAndScrollsToTheFocus) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    const char* focused;
    // Whether a ">" is expected beside the focus; the grid marks its cell without one.
    bool pointer;
  };
  // The second case goes up from the first row, round to BACK at the end of a list too long for
  // the large layout, so it shows only if the page scrolls.
  const Case cases[] = {
      {"the main page", {}, "RESUME", true},
      {"Options scrolled to its last row", {down, accept, up}, "BACK", true},
      {"Options' first row", {down, accept}, "KEYS", true},
      {"a list of keys", {down, accept, accept, down}, "HERO FIRE", true},
      {"the Online page", {down, down, accept, down}, "CODE OR ADDRESS", true},
      {"the grid", {down, down, accept, accept, press(MenuNav::right)}, "3", false},
      {"a message", {down, down, accept, down, down, down, down, accept}, "OK", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    static Fixture f;
    f = Fixture{};
    set_up(f);
    // Set before the steps, so that moving about happens in the large layout as well.
    menu_set_large(f.menu, true);
    run(f, c.steps);
    draw(f);
    // Searches at twice the size from row 40 down, since a label at its plain size must not count.
    const Place large = find_text(f, c.focused, f.colours.focus, 40, 2);
    EXPECT_GE(large.y, 0) << c.focused << " is not drawn twice the size";
    if (c.pointer) {
      EXPECT_EQ(find_text(f, ">", f.colours.focus, 40, 2).y, large.y) << "no pointer on " << c.focused;
    }
    // Samples three columns at each edge of the screen for any of the three text colours; ink
    // there has run over the frame.
    int32_t outside = 0;
    for (int32_t y = 0; y < screen_height; ++y)
      for (int32_t x : {0, 4, 7, 633, 636, 639})
        for (uint8_t colour : {f.colours.text, f.colours.focus, f.colours.value}) outside += f.out[y][x] == colour;
    EXPECT_EQ(outside, 0) << "ink past the page's frame";
  }
}

// Back from a session the Online page began: the cursor on the entry that
// began it, the field as it was typed, the message over the page until it is
// dismissed; the entry's name goes through the command line and back.
TEST(Menu, ReturnsToTheEntryThatBeganTheSessionWithItsField) {
  // Longer than the field can hold. The case that uses it expects the first menu_text_size - 1
  // characters.
  const std::string long_text(menu_text_size + 10, 'a');
  const struct {
    const char* entry;  // as the command line names it
    bool watch;         // Watch offered
    const char* address;
    const char* message;
    const char* focused;  // after the message, if any, is dismissed
    std::string field;
  } cases[] = {
      {"join", false, "k7qd-2xmr-9tza-hw4c", "the server knows no room with this code", "JOIN", "k7qd-2xmr-9tza-hw4c"},
      {"quick-match", false, "", "cancelled", "QUICK MATCH", ""},
      {"host", false, "192.168.1.20", "", "HOST", "192.168.1.20"},
      {"watch", true, "K7QD-2XMR", "", "WATCH", "K7QD-2XMR"},
      {"watch", false, "", "", "HOST", ""},  // Watch not offered: Host
      {"", false, long_text.c_str(), "", "HOST", long_text.substr(0, menu_text_size - 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " " + c.message);
    static Fixture f;
    f = Fixture{};
    set_up(f);
    menu_set_online(f.menu, "play.example.org", c.watch);
    // Comes after menu_set_online, as the offer to watch decides whether "watch" lands on WATCH or
    // falls back to HOST. An empty name leads to HOST too.
    menu_return_online(f.menu, menu_entry_of_name(c.entry), c.address, c.message);
    // The message covers the page, so it has to be accepted before the cursor underneath can be
    // checked.
    if (c.message[0] != '\0') {
      draw(f);
      EXPECT_GE(find_text(f, c.message, f.colours.heading).y, 0) << "the message is not shown";
      run(f, {accept});
    }
    EXPECT_STREQ(f.menu.address, c.field.c_str());
    draw(f);
    expect_focused(f, c.focused);
  }
  // Each entry that can begin a session must survive the way to its name and back; "resume"
  // belongs to the main page and gives none.
  for (const MenuRequest entry : {MenuRequest::host, MenuRequest::join, MenuRequest::quick_match, MenuRequest::watch})
    EXPECT_EQ(menu_entry_of_name(menu_entry_name(entry)), entry);
  EXPECT_EQ(menu_entry_of_name("resume"), MenuRequest::none);
}

// A session's message names the page's field where it names the option.
TEST(Menu, OnlineMessagesNameThePagesFields) {
  struct Case {
    const char* message;
    // The size the function is told, which may be less than the 200 bytes there are. The cut comes
    // after the replacement: 12 leaves 11 characters, "check SERVE".
    std::size_t room;
    const char* shown;
  };
  // "--server or [online] server" becomes one mention of the field and not two, while "--server"
  // alone is replaced by itself. A message without either passes through unchanged.
  const Case cases[] = {
      {"no answer from the meeting server at a:7734; check --server or [online] server, or try again later", 200,
       "no answer from the meeting server at a:7734; check SERVER on the Online page, or try again later"},
      {"this code was made by the server with tag Q, not by a; use the server your friend uses (--server)", 200,
       "this code was made by the server with tag Q, not by a; use the server your friend uses (SERVER on the "
       "Online page)"},
      {"the other player left the game", 200, "the other player left the game"},
      {"check --server or [online] server", 12, "check SERVE"},
      {"", 8, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    char out[200];
    menu_online_text(c.message, out, c.room);
    EXPECT_STREQ(out, c.shown);
  }
}

}  // namespace
