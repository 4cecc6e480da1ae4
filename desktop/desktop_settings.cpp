// The settings file, read with inih. Every entry has a default; the file
// written on first start lists them all with what they do.
#include "desktop/desktop_settings.h"

#include <fcntl.h>
#include <ini.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/user_files.h"
#include "common/whole_number.h"
#include "game/world.h"
#include "desktop/desktop_options.h"

// The header's extern declarations give these two external linkage; a const at namespace scope
// would otherwise be private to this unit.
const char pad_stick_left_name[] = "stickleft";
const char pad_stick_right_name[] = "stickright";

namespace {

// look_up_names refuses an entry with a fifth name as a whole; it does not keep the first four.
constexpr int32_t max_names = 4;  // names of keys or buttons in one entry

// The settings file is a page of text; anything larger is not one.
constexpr std::size_t max_settings_bytes = 64 * 1024;

// The entries of [display] and [sound]: one table gives each its default,
// the fallback of a bad value and its lines in the file written on first
// start.
struct ValueEntry {
  const char* section;
  const char* name;
  // Exactly one of `flag` and `whole` is set in a row. The code tests `flag` alone and uses
  // `whole` when it is null.
  bool Settings::*flag;      // a true-or-false entry, or
  int32_t Settings::*whole;  // a whole number from low to high
  // Must not be negative: read_value passes both bounds on as unsigned numbers.
  int32_t low;
  int32_t high;
  int32_t default_value;  // 0 or 1 for a flag
  const char* comment;    // the entry's comment in the file, or nullptr
};

// Rows of one section must stay together, because write_default_settings starts a new heading
// whenever the section differs from the row before. A row without a comment is covered by the
// comment of the row above it.
constexpr ValueEntry value_entries[] = {
    {"display", "fullscreen", &Settings::fullscreen, nullptr, 0, 1, 1,
     "true: full screen at the desktop's resolution; false: a window"},
    {"display", "scale", nullptr, &Settings::scale, 0, max_scale, 0,
     "the picture's size factor, 1 to 16; 0: the largest that fits"},
    {"display", "pause_on_focus_loss", &Settings::pause_on_focus_loss, nullptr, 0, 1, 1,
     "pause when the window loses the keyboard focus"},
    {"sound", "volume", nullptr, &Settings::volume, 0, 100, 100, "0 to 100"},
    {"sound", "effects_volume", nullptr, &Settings::effects_volume, 0, 100, 100,
     "each group's share of it, 0 to 100: the effects, the march, the UFO's hum"},
    {"sound", "march_volume", nullptr, &Settings::march_volume, 0, 100, 100, nullptr},
    {"sound", "hum_volume", nullptr, &Settings::hum_volume, 0, 100, 100, nullptr},
    {"sound", "mute", &Settings::mute, nullptr, 0, 1, 0, nullptr},
    {"clips", "seconds", nullptr, &Settings::clip_seconds, 1, 600, 60,
     "the clip key saves this many seconds before it, 1 to 600"},
};

struct BindingEntry {
  const char* name;
  uint16_t action;
  // Read by the same look_up_names as the file's values, so the spelling must be one the caller's
  // lookup knows. An empty string leaves the entry unbound.
  const char* defaults;  // comma-separated names
  const char* comment;
};

// A row's index is also its index in FileEntries, and the row order is the order of the written
// file and of the menu. It decides conflicts too: when two entries of the same pass in bind_keys
// name one key, the later row gets it.
constexpr BindingEntry key_entries[] = {
    {"hero_left", key_left, "Left", "hero: move left (title screen: cursor left)"},
    {"hero_right", key_right, "Right", "hero: move right (title screen: cursor right)"},
    {"hero_fire", key_up, "Up", "hero: fire (title screen: start)"},
    {"bomb", key_shift, "Left Shift, Right Shift", "hero: big bomb"},
    {"time_stop", key_return, "Return, Keypad Enter", "hero: time stop"},
    {"hero_points", key_3, "3", "hero: +13 score and special points per frame"},
    {"invaders_left", key_z, "Z", "invaders: steer left (title screen: cursor left)"},
    {"invaders_right", key_c, "C", "invaders: steer right (title screen: cursor right)"},
    {"invaders_fire", key_x, "X", "invaders: fire (title screen: start)"},
    {"revive", key_a, "A", "invaders: revive fallen invaders"},
    {"descent", key_space, "Space", "invaders: buy a descent (stage-over screen: go on)"},
    {"beam", key_d, "D", "invaders: drop the UFO's beam"},
    {"star", key_s, "S", "invaders: launch and steer the star"},
    {"invader_points", key_1, "1", "invaders: +13 points per frame"},
    {"all_points", key_2, "2", "both sides: +100 points per frame"},
    {"go_on", key_down, "Down", "stage-over and match-over screens: go on"},
    {"pause", bound_pause, "P", "pause and resume"},
    {"sound", key_sound_switch, "M", "sound off and on"},
    {"quit", key_escape, "Escape, Pause", "end the program"},
    {"clip", bound_clip, "F11", "save the last seconds as a video in the clips folder"},
};

// Each side has its own table and its own action array, so the same button can mean different
// things on the two pads: "b" is the big bomb here and revives invaders in the table below.
constexpr BindingEntry hero_pad_entries[] = {
    {"left", key_left, "dpleft, stickleft", "move left (title screen: cursor left)"},
    {"right", key_right, "dpright, stickright", "move right (title screen: cursor right)"},
    {"fire", key_up, "a", "fire (title screen: start)"},
    {"bomb", key_shift, "b", "big bomb"},
    {"time_stop", key_return, "x", "time stop"},
    {"points", key_3, "", "+13 score and special points per frame"},
    {"go_on", key_down, "start", "stage-over and match-over screens: go on"},
    {"pause", bound_pause, "back", "pause and resume"},
};

constexpr BindingEntry invader_pad_entries[] = {
    {"left", key_z, "dpleft, stickleft", "steer left (title screen: cursor left)"},
    {"right", key_c, "dpright, stickright", "steer right (title screen: cursor right)"},
    {"fire", key_x, "a", "fire (title screen: start)"},
    {"revive", key_a, "b", "revive fallen invaders"},
    {"descent", key_space, "x", "buy a descent"},
    {"beam", key_d, "y", "drop the UFO's beam"},
    {"star", key_s, "rightshoulder", "launch and steer the star"},
    {"points", key_1, "", "+13 points per frame"},
    {"all_points", key_2, "", "+100 points per frame for both sides"},
    {"go_on", key_down, "start", "stage-over and match-over screens: go on"},
    {"pause", bound_pause, "back", "pause and resume"},
};

constexpr std::size_t key_entry_count = sizeof key_entries / sizeof key_entries[0];
constexpr std::size_t hero_pad_count = sizeof hero_pad_entries / sizeof hero_pad_entries[0];
constexpr std::size_t invader_pad_count = sizeof invader_pad_entries / sizeof invader_pad_entries[0];

// A count of 0 is a valid result: the entry is there but bound to nothing.
struct Names {
  int32_t codes[max_names];
  int32_t count;
};

// The entries the file set, in the order of the tables above.
struct FileEntries {
  // Tells an entry the file left empty from one it does not have. "bomb =" sets this with a count
  // of 0, so the bomb gets no key; without the line the flag stays false and the default keys
  // apply.
  bool key_set[key_entry_count];
  Names keys[key_entry_count];
  bool hero_pad_set[hero_pad_count];
  Names hero_pad[hero_pad_count];
  bool invader_pad_set[invader_pad_count];
  Names invader_pad[invader_pad_count];
};

// Shared by read_line, which feeds inih one line at a time, and handle_entry, which inih calls for
// an entry on that line. The fields from `line` on describe the current line, so that messages
// carry its number and close_line can judge it once inih asks for the next.
struct ReadState {
  const char* path;
  const SettingsNames* names;
  Settings* settings;
  FileEntries file;
  std::FILE* messages;
  // Not ended by a NUL: every search in it is bounded by `size` or by a line's length.
  const char* text;  // the file's text, read whole
  std::size_t size;
  std::size_t at;  // where the next line starts
  // Counts from 1; 0 means that no line has been given yet.
  int32_t line;    // the line given to inih last
  const char* line_start;
  std::size_t line_length;
  bool line_taken;  // inih gave an entry of the line
  bool line_bad;    // already reported
};

bool is_space(char c) { return c == ' ' || c == '\t'; }

// Splits "name, name" and looks each name up; false on an unknown name or
// too many, with the reason in `what`.
bool look_up_names(const char* value, int32_t (*lookup)(const char*), bool pad, Names& out,
                   char* what, std::size_t what_size) {
  // Empty names are skipped, so "Left,, Right," gives two names and an empty value gives none and
  // succeeds. After a failure `out` may already hold the names before the bad one, so callers must
  // not use it then.
  out.count = 0;
  const char* c = value;
  while (*c != '\0') {
    while (is_space(*c) || *c == ',') ++c;
    if (*c == '\0') break;
    const char* start = c;
    while (*c != '\0' && *c != ',') ++c;
    const char* end = c;
    while (end > start && is_space(end[-1])) --end;
    // A longer name is cut to 63 characters, both for the lookup and for the message.
    char name[64];
    std::snprintf(name, sizeof name, "%.*s", static_cast<int>(end - start), start);
    const int32_t code = lookup(name);
    // Checked before the code is stored, so that the array is never overrun, and before the
    // unknown-name test, so that a fifth name is reported as one too many even when it is also
    // unknown.
    if (out.count == max_names) {
      std::snprintf(what, what_size, "more than %d names", static_cast<int>(max_names));
      return false;
    }
    // The two lookups mark an unknown name differently: 0 for keys, -1 for pad inputs, where 0 is
    // a real button. The upper bound matters as well, since bind_pad_side uses the code as an
    // array index without another check.
    if (pad ? code < 0 || code >= pad_input_count : code == 0) {
      std::snprintf(what, what_size, "unknown %s name '%s'", pad ? "button" : "key", name);
      return false;
    }
    out.codes[out.count++] = code;
  }
  return true;
}

void defaults_of(const BindingEntry& entry, int32_t (*lookup)(const char*), bool pad, Names& out) {
  char what[128];
  // One unknown name drops all of the entry's defaults, including those already looked up before
  // it.
  if (!look_up_names(entry.defaults, lookup, pad, out, what, sizeof what)) out.count = 0;
}

// Keeps each key code in the table once, so the latest call for a key decides its action. One
// action may have several keys.
void bind_key(Settings& s, int32_t keycode, uint16_t action) {
  for (int32_t i = 0; i < s.key_count; ++i) {
    if (s.keys[i].sdl_keycode == keycode) {
      s.keys[i].action = action;
      return;
    }
  }
  // A key beyond the table's room is dropped silently. The present table cannot reach that: 20
  // entries of at most 4 names make 80 keys, and there is room for 96. Check this sum when adding
  // entries or raising max_names.
  if (s.key_count < max_key_bindings) s.keys[s.key_count++] = {keycode, action};
}

// Defaults first, then the entries of the file, so that a key named in the
// file moves away from the entry it had by default.
void bind_keys(Settings& s, const SettingsNames& names, const FileEntries* file) {
  s.key_count = 0;
  // Pass 0 binds the entries the file does not set, pass 1 those it does. With only "pause = Up"
  // in the file, pass 0 gives Up to hero_fire, then pass 1 moves it to pause; hero_fire is left
  // without a key, and P is bound to nothing because the default of pause was never applied.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < key_entry_count; ++i) {
      const bool from_file = file != nullptr && file->key_set[i];
      // Each entry is handled in exactly one of the passes; without a file all of them fall into
      // pass 0.
      if (from_file != (pass == 1)) continue;
      Names chosen{};
      if (from_file) chosen = file->keys[i];
      else defaults_of(key_entries[i], names.keycode_of_name, false, chosen);
      for (int32_t n = 0; n < chosen.count; ++n) bind_key(s, chosen.codes[n], key_entries[i].action);
    }
  }
}

void bind_pad_side(uint16_t* actions, const BindingEntry* entries, std::size_t count,
                   const bool* set, const Names* file_names, const SettingsNames& names) {
  // Clears what an earlier binding left, as the loops below write only the inputs that are named.
  for (int32_t i = 0; i < pad_input_count; ++i) actions[i] = pad_unbound;
  // The same two passes as in bind_keys, but the array is indexed by input, so a later binding
  // simply overwrites an earlier one. With only "fire = b" in [pad_hero], b goes to the bomb first
  // and then to fire; the bomb has no button left and neither does a have an action.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < count; ++i) {
      const bool from_file = set != nullptr && set[i];
      if (from_file != (pass == 1)) continue;
      Names chosen{};
      if (from_file) chosen = file_names[i];
      else defaults_of(entries[i], names.pad_input_of_name, true, chosen);
      for (int32_t n = 0; n < chosen.count; ++n) actions[chosen.codes[n]] = entries[i].action;
    }
  }
}

// Rebuilds all bindings from nothing, so it can be run again on settings that already have some. A
// null `file` means defaults only.
void bind_all(Settings& s, const SettingsNames& names, const FileEntries* file) {
  bind_keys(s, names, file);
  bind_pad_side(s.pad_actions[static_cast<int>(PadSide::hero)], hero_pad_entries, hero_pad_count,
                file != nullptr ? file->hero_pad_set : nullptr,
                file != nullptr ? file->hero_pad : nullptr, names);
  bind_pad_side(s.pad_actions[static_cast<int>(PadSide::invaders)], invader_pad_entries,
                invader_pad_count, file != nullptr ? file->invader_pad_set : nullptr,
                file != nullptr ? file->invader_pad : nullptr, names);
}

// Uses the current line's number, which is right only while inih is still handling that line, that
// is, when called from under handle_entry.
void report(ReadState& r, const char* section, const char* name, const char* what,
            const char* default_text) {
  std::fprintf(r.messages, "grelmont: %s:%d: [%s] %s: %s; using the default (%s)\n", r.path,
               static_cast<int>(r.line), section, name, what, default_text);
}

// Ignores case and leaves `out` untouched when the word is none of the eight.
bool parse_bool(const char* value, bool& out) {
  static const char* const truths[] = {"true", "yes", "on", "1"};
  static const char* const lies[] = {"false", "no", "off", "0"};
  for (int i = 0; i < 4; ++i) {
    if (strcasecmp(value, truths[i]) == 0 || strcasecmp(value, lies[i]) == 0) {
      out = strcasecmp(value, truths[i]) == 0;
      return true;
    }
  }
  return false;
}

// Writes straight into the settings, unlike the bindings, which are only collected here. When an
// entry occurs twice the later line decides, even when it is bad: "volume = 50" followed by
// "volume = 500" ends at the default of 100, not at 50. That is why the default is assigned again
// on failure.
void read_value(ReadState& r, const ValueEntry& e, const char* value) {
  Settings& s = *r.settings;
  char what[160];
  char default_text[16];
  if (e.flag != nullptr) {
    if (parse_bool(value, s.*e.flag)) return;
    std::snprintf(what, sizeof what, "'%s' is not true or false", value);
    std::snprintf(default_text, sizeof default_text, "%s", e.default_value != 0 ? "true" : "false");
    s.*e.flag = e.default_value != 0;
  } else {
    uint32_t n = 0;
    if (parse_whole_number(value, static_cast<uint32_t>(e.low), static_cast<uint32_t>(e.high), n)) {
      s.*e.whole = static_cast<int32_t>(n);
      return;
    }
    std::snprintf(what, sizeof what, "'%s' is not a whole number from %d to %d", value, static_cast<int>(e.low),
                  static_cast<int>(e.high));
    std::snprintf(default_text, sizeof default_text, "%d", static_cast<int>(e.default_value));
    s.*e.whole = e.default_value;
  }
  report(r, e.section, e.name, what, default_text);
}

// An entry of [keys], [pad_hero] or [pad_invaders]; false when the name is none of them.
bool read_binding(ReadState& r, const char* section, const char* name, const char* value,
                  const BindingEntry* entries, std::size_t count, bool pad, bool* set,
                  Names* file_names) {
  // True means that the name belongs to the section, even when its value was bad; the bad value
  // has been reported by then, and a false would add an "unknown entry" message to it.
  for (std::size_t i = 0; i < count; ++i) {
    if (std::strcmp(entries[i].name, name) != 0) continue;
    char what[160];
    Names found{};
    if (look_up_names(value, pad ? r.names->pad_input_of_name : r.names->keycode_of_name, pad,
                      found, what, sizeof what)) {
      set[i] = true;
      file_names[i] = found;
    } else {
      report(r, section, name, what, entries[i].defaults[0] != '\0' ? entries[i].defaults : "none");
      // Drops what an earlier line for the same entry may have set, so that the default promised
      // in the message is what bind_all applies.
      set[i] = false;
    }
    return true;
  }
  return false;
}

// Called by inih for each entry it finds, while the line read_line gave last is still the current
// one.
int handle_entry(void* user, const char* section, const char* name, const char* value) {
  ReadState& r = *static_cast<ReadState*>(user);
  // Set before anything is checked: a line with an unknown name or a bad value gets its own
  // message here, and close_line must not report it a second time.
  r.line_taken = true;
  bool known = false;
  for (const ValueEntry& e : value_entries) {
    if (std::strcmp(section, e.section) != 0 || std::strcmp(name, e.name) != 0) continue;
    read_value(r, e, value);
    known = true;
  }
  // Overwriting `known` loses nothing, as no row of value_entries is in a binding section.
  if (std::strcmp(section, "keys") == 0) {
    known = read_binding(r, section, name, value, key_entries, key_entry_count, false,
                         r.file.key_set, r.file.keys);
  } else if (std::strcmp(section, "pad_hero") == 0) {
    known = read_binding(r, section, name, value, hero_pad_entries, hero_pad_count, true,
                         r.file.hero_pad_set, r.file.hero_pad);
  } else if (std::strcmp(section, "pad_invaders") == 0) {
    known = read_binding(r, section, name, value, invader_pad_entries, invader_pad_count, true,
                         r.file.invader_pad_set, r.file.invader_pad);
  } else if (std::strcmp(section, "online") == 0 && std::strcmp(name, "server") == 0) {
    Settings& s = *r.settings;
    known = true;
    // A longer value is refused rather than cut, since a shortened host name would name another
    // host. 255 characters and the NUL just fit.
    if (std::strlen(value) < sizeof s.online_server) std::snprintf(s.online_server, sizeof s.online_server, "%s", value);
    else report(r, section, name, "is longer than 255 characters", "none");
  } else if (std::strcmp(section, "online") == 0) {
    // Read by the run submitter (desktop_submit.h).
    known = std::strcmp(name, "submit_runs") == 0 || std::strcmp(name, "player_name") == 0 ||
            std::strcmp(name, "hall_server") == 0;
  }
  if (!known)
    std::fprintf(r.messages, "grelmont: %s:%d: unknown entry '%s' in [%s]; ignored\n", r.path,
                 static_cast<int>(r.line), name, section);
  // inih takes 0 for an error on the line; unknown and bad entries have been reported already, so
  // this always says that the line was handled.
  return 1;
}

// A line inih gave no entry of is bad unless it is blank, a comment or a
// section's heading.
bool is_quiet_line(const char* text, std::size_t length, int32_t line) {
  std::size_t i = 0;
  if (line == 1 && length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) i = 3;
  while (i < length && (is_space(text[i]) || text[i] == '\r')) ++i;
  // The loop above also skips '\r', so a blank line of a file with CRLF line ends counts as blank.
  if (i == length || text[i] == ';' || text[i] == '#') return true;
  return text[i] == '[' && std::memchr(text + i, ']', length - i) != nullptr;
}

// The line inih has finished with, reported when bad.
void close_line(const ReadState& r) {
  if (r.line == 0 || r.line_taken || r.line_bad || is_quiet_line(r.line_start, r.line_length, r.line)) return;
  std::fprintf(r.messages, "grelmont: %s:%d: not a [section] or a 'name = value' line; ignored\n", r.path,
               static_cast<int>(r.line));
}

// inih reads line by line through this, from the text read whole. A line
// longer than inih's buffer would reach it in pieces, each read as a line of
// its own: it is reported once, with its own number, and given as blank.
char* read_line(char* text, int size, void* state) {
  // Has the shape of fgets, with the state in place of the stream: it fills `text` and returns it,
  // or nullptr at the end.
  ReadState& r = *static_cast<ReadState*>(state);
  // Must come before the end test, because the last line of the file is closed by the very call
  // that finds nothing more to read. It must also come before the line fields are changed below.
  close_line(r);
  if (r.at >= r.size) return nullptr;
  const char* start = r.text + r.at;
  const char* end = static_cast<const char*>(std::memchr(start, '\n', r.size - r.at));
  // Without the '\n'. The last line may have none and then runs to the end of the text.
  const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - start) : r.size - r.at;
  r.at += length + (end != nullptr ? 1 : 0);
  ++r.line;
  r.line_start = start;
  r.line_length = length;
  r.line_taken = false;
  // The line, its line end and inih's NUL must fit.
  const std::size_t room = size > 2 ? static_cast<std::size_t>(size) - 2 : 0;
  // With a buffer of 200 bytes, room is 198: a line of 198 characters fits with its '\n' and NUL,
  // one of 199 is too long.
  const bool too_long = length > room;
  // inih works on C strings and would see only the part of the line before a NUL byte.
  r.line_bad = too_long || std::memchr(start, '\0', length) != nullptr;
  if (r.line_bad) {
    if (too_long)
      std::fprintf(r.messages, "grelmont: %s:%d: a line of more than %zu characters; ignored\n", r.path,
                   static_cast<int>(r.line), room);
    else
      std::fprintf(r.messages, "grelmont: %s:%d: a line with a NUL byte; ignored\n", r.path,
                   static_cast<int>(r.line));
    // A blank line rather than nullptr, which would end the parsing and lose all the entries that
    // follow.
    text[0] = '\n';
    text[1] = '\0';
    return text;
  }
  std::memcpy(text, start, length);
  text[length] = '\n';
  text[length + 1] = '\0';
  return text;
}

// `heading` is written as it stands, so each of its lines must start with # and end with a line
// break. An entry without defaults comes out as "points = " and reads back as set to no names,
// which is the same as its default.
void write_bindings(std::FILE* f, const char* section, const char* heading,
                    const BindingEntry* entries, std::size_t count) {
  std::fprintf(f, "\n%s[%s]\n", heading, section);
  for (std::size_t i = 0; i < count; ++i)
    std::fprintf(f, "# %s\n%s = %s\n", entries[i].comment, entries[i].name, entries[i].defaults);
}

}  // namespace

// Fills in the values of the table and all bindings. read_settings starts with it, so an entry
// that the file lacks already has its value.
void default_settings(Settings& settings, const SettingsNames& names) {
  for (const ValueEntry& e : value_entries) {
    if (e.flag != nullptr) settings.*e.flag = e.default_value != 0;
    else settings.*e.whole = e.default_value;
  }
  bind_all(settings, names, nullptr);
}

SettingsFileResult read_settings(const char* path, const SettingsNames& names, Settings& settings,
                                 std::FILE* messages) {
  default_settings(settings, names);
  // Static to keep 64 KiB off the stack. Calls share this buffer, so two must not run at once;
  // nothing in the settings points into it afterwards.
  static char text[max_settings_bytes];
  std::size_t size = 0;
  const UserFile outcome = read_user_file(path, text, sizeof text, size);
  if (outcome == UserFile::absent) return SettingsFileResult::absent;
  // Both early returns leave the complete defaults in `settings`, so the caller can go on with
  // them.
  if (outcome != UserFile::opened) {
    char why[256];
    // errno is passed on directly after the read, before another library call can change it.
    user_file_reason(outcome, sizeof text, errno, why, sizeof why);
    std::fprintf(messages, "grelmont: cannot read the settings '%s': %s; using the defaults\n", path, why);
    return SettingsFileResult::unreadable;
  }
  ReadState r{};
  r.path = path;
  r.names = &names;
  r.settings = &settings;
  r.messages = messages;
  r.text = text;
  r.size = size;
  // Its result is not used: close_line and read_line report the bad lines, each with its number.
  ini_parse_stream(read_line, &r, handle_entry, &r);
  // Only after the whole file has been read, since where a key ends up depends on which entries
  // the file sets, in whatever order they stand there. It replaces the bindings default_settings
  // made.
  bind_all(settings, names, &r.file);
  return SettingsFileResult::read;
}

// Every entry is written out, so when the file is read back all bindings count as set by it and go
// through the second pass of bind_keys.
bool write_default_settings(const char* path) {
  if (!make_parent_folders(path)) return false;
  // Only where there is nothing: never through a link left in its place.
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  std::FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (f == nullptr) {
    // fdopen leaves the descriptor open when it fails. Once it succeeds the stream owns it, and
    // fclose closes both.
    if (fd >= 0) close(fd);
    return false;
  }
  std::fputs(
      "# Grelmont settings. Lines starting with # are comments; a deleted line\n"
      "# takes its default. Command-line options win over this file.\n",
      f);
  const char* section = "";
  for (const ValueEntry& e : value_entries) {
    // Gives one heading for each run of rows with the same section: [display], [sound], [clips].
    if (std::strcmp(section, e.section) != 0) std::fprintf(f, "\n[%s]\n", e.section);
    section = e.section;
    if (e.comment != nullptr) std::fprintf(f, "# %s\n", e.comment);
    if (e.flag != nullptr) std::fprintf(f, "%s = %s\n", e.name, e.default_value != 0 ? "true" : "false");
    else std::fprintf(f, "%s = %d\n", e.name, static_cast<int>(e.default_value));
  }
  write_bindings(f, "keys",
                 "# Keys by their names (Left Shift, Return, Keypad Enter, Space, P, 3, ...),\n"
                 "# several separated by commas, none to leave an entry unbound.\n",
                 key_entries, key_entry_count);
  write_bindings(f, "pad_hero",
                 "# Pad buttons: a b x y back guide start leftstick rightstick leftshoulder\n"
                 "# rightshoulder dpup dpdown dpleft dpright misc1 paddle1 to paddle4\n"
                 "# touchpad, and stickleft stickright for the left stick.\n"
                 "# The pad that plays the hero: the first in normal and versus mode.\n",
                 hero_pad_entries, hero_pad_count);
  write_bindings(f, "pad_invaders",
                 "# The pad that plays the invaders: the first in invader mode, the\n"
                 "# second in versus mode.\n",
                 invader_pad_entries, invader_pad_count);
  // Asked before fclose, after which the stream may no longer be used. fclose can fail too, as it
  // writes out what is still buffered, so both results count; it stands first in the && so that
  // the file is closed in either case.
  const bool written = std::ferror(f) == 0;
  return std::fclose(f) == 0 && written;
}

// Only absolute folders are taken: a relative or empty XDG_CONFIG_HOME falls back to HOME, and
// with neither usable `path` is not written.
bool settings_path(char* path, std::size_t path_size) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  int n = -1;
  if (config != nullptr && config[0] == '/') n = std::snprintf(path, path_size, "%s/grelmont/grelmont.ini", config);
  else if (home != nullptr && home[0] == '/')
    n = std::snprintf(path, path_size, "%s/.config/grelmont/grelmont.ini", home);
  // snprintf returns the length the whole path would have had, so a value of path_size or more
  // means it was cut, and a cut path must not be used. n is still -1 when no folder was found.
  return n > 0 && static_cast<std::size_t>(n) < path_size;
}

// At most one binding can match, as bind_key keeps a key code only once. The wider return type
// keeps -1 apart from every uint16_t action.
int32_t bound_action(const Settings& settings, int32_t sdl_keycode) {
  for (int32_t i = 0; i < settings.key_count; ++i)
    if (settings.keys[i].sdl_keycode == sdl_keycode) return settings.keys[i].action;
  return -1;
}

// The count returned is the section's full size, not the number copied: "keys" with room for 8
// fills 8 and returns 20, so the caller must limit its own loop to `room`. An unknown section
// returns 0. The names point at string constants and stay valid.
int32_t settings_binding_entries(const char* section, SettingsBindingEntry* out, int32_t room) {
  const BindingEntry* entries = key_entries;
  std::size_t count = key_entry_count;
  if (std::strcmp(section, "pad_hero") == 0) {
    entries = hero_pad_entries;
    count = hero_pad_count;
  } else if (std::strcmp(section, "pad_invaders") == 0) {
    entries = invader_pad_entries;
    count = invader_pad_count;
  } else if (std::strcmp(section, "keys") != 0) {
    return 0;
  }
  for (std::size_t i = 0; i < count && static_cast<int32_t>(i) < room; ++i) out[i] = {entries[i].name, entries[i].action};
  return static_cast<int32_t>(count);
}
