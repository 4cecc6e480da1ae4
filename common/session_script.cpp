/*
 * Turns the text of an input script into key events, and events back into text. A file is read
 * through next_script_event and text in memory through parse_script; both cut the input at line
 * feeds and hand each line to take_line, so one set of rules holds for both. ScriptReader carries
 * what those rules need from line to line: the line number, the last frame, and whether an event
 * or the high_score line has been met. A reader on a file must be opened first and closed by its
 * owner.
 */
#include "common/session_script.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/key_codes.h"
#include "game/world.h"

namespace {

struct Word {
  const char* start;
  std::size_t length;
};

struct KeyName {
  const char* name;
  uint8_t key;
};

// The first name of a key is the one written.
constexpr KeyName key_names[] = {
    {"SHIFT", key_shift}, {"RETURN", key_return}, {"ENTER", key_return}, {"SPACE", key_space},
    {"LEFT", key_left},   {"UP", key_up},         {"RIGHT", key_right},  {"DOWN", key_down},
    {"ESCAPE", key_escape}, {"PAUSE", key_pause},
};

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int32_t hex_value(char c) {
  if (is_digit(c)) return c - '0';
  c = upper(c);
  return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// Only the script's word is raised to upper case, so a lower-case letter in `name` would never
// match. Comparing the lengths first keeps SHIF from matching SHIFT.
bool same_name(const char* word, std::size_t length, const char* name) {
  if (std::strlen(name) != length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (upper(word[i]) != name[i]) return false;
  }
  return true;
}

// Reads a number in the base; false on a bad digit or a value above `limit`.
bool parse_number(const char* digits, std::size_t length, uint32_t base, uint64_t limit,
                  uint64_t& value) {
  if (length == 0) return false;
  value = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const int32_t d = base == 16 ? hex_value(digits[i]) : is_digit(digits[i]) ? digits[i] - '0' : -1;
    if (d < 0) return false;
    // Tests before multiplying, so value * base + d can neither pass the limit nor wrap. With
    // limit 255 and base 10, after 25 a digit 5 gives (255 - 5) / 10 = 25 and is taken; a digit 6
    // gives 24 and is refused. The limit must be at least base - 1, or the subtraction itself
    // would wrap.
    if (value > (limit - static_cast<uint64_t>(d)) / base) return false;
    value = value * base + static_cast<uint64_t>(d);
  }
  return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Splits a line (without its end) into at most `room` words; returns the count,
// room + 1 when there are more.
std::size_t split(const char* line, std::size_t length, Word* words, std::size_t room) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (true) {
    while (i < length && is_blank(line[i])) ++i;
    if (i == length) return count;
    if (count == room) return room + 1;
    words[count].start = line + i;
    while (i < length && !is_blank(line[i])) ++i;
    words[count].length = static_cast<std::size_t>(line + i - words[count].start);
    ++count;
  }
}

// Parses one line, comment and line end already cut. Returns false with a
// message (without the place) on an error; `has_event` tells a blank line.
// The "high_score N" line; false when the line is of another kind.
// `valid` tells whether N is a number from 0 to 2147483647.
bool parse_start_line(const char* line, std::size_t length, int32_t& high_score, bool& valid) {
  // Two places are enough: a third word makes split return 3, so "high_score 5 6" is still claimed
  // as a start line but with `valid` false, and take_line reports a bad high_score line rather
  // than a bad event.
  Word words[2];
  const std::size_t count = split(line, length, words, 2);
  if (count == 0 || !same_name(words[0].start, words[0].length, "HIGH_SCORE")) return false;
  uint64_t value = 0;
  valid = count == 2 && parse_number(words[1].start, words[1].length, 10, INT32_MAX, value);
  high_score = static_cast<int32_t>(value);
  return true;
}

// Checks the three fields from left to right, so the message names the first bad one. On failure
// `event` may be partly filled and `has_event` is already true; the caller must look at the result
// first.
bool parse_line(const char* line, std::size_t length, ScriptEvent& event, bool& has_event,
                char* what, std::size_t what_size) {
  Word words[3];
  const std::size_t count = split(line, length, words, 3);
  has_event = count != 0;
  if (count == 0) return true;
  if (count != 3) {
    if (count > 3) std::snprintf(what, what_size, "expected FRAME EVENT KEY, found more fields");
    else std::snprintf(what, what_size, "expected FRAME EVENT KEY, found %zu field(s)", count);
    return false;
  }
  const Word& frame = words[0];
  const Word& kind = words[1];
  const Word& key = words[2];
  if (!parse_number(frame.start, frame.length, 10, UINT64_MAX, event.frame)) {
    std::snprintf(what, what_size, "bad frame number '%.*s'", static_cast<int>(frame.length),
                  frame.start);
    return false;
  }
  if (same_name(kind.start, kind.length, "DOWN") || same_name(kind.start, kind.length, "UP")) {
    event.down = same_name(kind.start, kind.length, "DOWN");
  } else {
    std::snprintf(what, what_size, "unknown event '%.*s' (down or up)", static_cast<int>(kind.length),
                  kind.start);
    return false;
  }
  if (!parse_key(key.start, key.length, event.key)) {
    std::snprintf(what, what_size, "unknown key '%.*s'", static_cast<int>(key.length), key.start);
    return false;
  }
  return true;
}

}  // namespace

bool parse_key(const char* word, std::size_t length, uint8_t& key) {
  uint64_t value = 0;
  // A single character is looked up as a character first, so "5" is the digit key while "05" falls
  // through to decimal code 5.
  if (length == 1 && key_of_character(word[0]) != 0) {
    key = key_of_character(word[0]);
    return true;
  }
  if (length > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    if (!parse_number(word + 2, length - 2, 16, 255, value)) return false;
    key = static_cast<uint8_t>(value);
    return true;
  }
  if (length >= 2 && is_digit(word[0])) {
    if (!parse_number(word, length, 10, 255, value)) return false;
    key = static_cast<uint8_t>(value);
    return true;
  }
  for (const KeyName& k : key_names) {
    if (same_name(word, length, k.name)) {
      key = k.key;
      return true;
    }
  }
  return false;
}

std::size_t format_script_event(const ScriptEvent& event, char (&line)[script_line_room]) {
  char key[8];
  const uint8_t k = event.key;
  const KeyName* named = nullptr;
  for (const KeyName& entry : key_names) {
    if (entry.key == k) {
      named = &entry;
      break;
    }
  }
  if (character_of_key(k) != '\0') std::snprintf(key, sizeof key, "%c", character_of_key(k));
  else if (named != nullptr) std::snprintf(key, sizeof key, "%s", named->name);
  else std::snprintf(key, sizeof key, "0x%02X", static_cast<unsigned>(k));
  // The longest line is 20 digits of frame, "down", a six-letter key name, two spaces and the line
  // end: 33 bytes. It fits script_line_room, so the returned length is that of the whole line.
  const int n = std::snprintf(line, sizeof line, "%llu %s %s\n", static_cast<unsigned long long>(event.frame),
                              event.down ? "down" : "up", key);
  return static_cast<std::size_t>(n);
}

namespace {

// One line without its '\n': a byte-order mark at the very start and a
// carriage return at the end are part of the file's framing; a comment runs
// to the end of the line. Writes "NAME:LINE: what" on an error.
bool take_line(ScriptReader& reader, const char* line, std::size_t length, ScriptEvent& event,
               bool& has_event, char* error, std::size_t error_size) {
  ++reader.line_number;
  char what[160];
  bool ok = true;
  if (reader.line_number == 1 && length >= 3 && std::memcmp(line, "\xEF\xBB\xBF", 3) == 0) {
    line += 3;
    length -= 3;
  }
  if (length > 0 && line[length - 1] == '\r') --length;
  has_event = false;
  // Measured after the byte-order mark and the carriage return are cut, so neither uses up the
  // limit; a comment does, since it is cut later.
  if (length > script_line_limit) {
    std::snprintf(what, sizeof what, "line longer than %zu bytes", script_line_limit);
    ok = false;
  } else if (std::memchr(line, '\r', length) != nullptr) {
    std::snprintf(what, sizeof what, "carriage return inside the line (only a line end may have one)");
    ok = false;
  } else {
    const char* comment = static_cast<const char*>(std::memchr(line, '#', length));
    const std::size_t content = comment != nullptr ? static_cast<std::size_t>(comment - line) : length;
    int32_t high_score = 0;
    bool valid = false;
    if (parse_start_line(line, content, high_score, valid)) {
      if (!valid) std::snprintf(what, sizeof what, "expected high_score and a number from 0 to 2147483647");
      else if (reader.any_event || reader.start_line_seen)
        std::snprintf(what, sizeof what, "the high_score line must come once, before the events");
      ok = valid && !reader.any_event && !reader.start_line_seen;
      reader.start_line_seen = true;
      if (ok) reader.start.high_score = high_score;
    } else {
      ok = parse_line(line, content, event, has_event, what, sizeof what);
    }
  }
  // Equal frames pass, so several keys can change before the same step: 10 then 10 is accepted, 10
  // then 9 is an error.
  if (ok && has_event && reader.any_event && event.frame < reader.last_frame) {
    std::snprintf(what, sizeof what, "frame %llu comes after frame %llu: frames must not decrease",
                  static_cast<unsigned long long>(event.frame),
                  static_cast<unsigned long long>(reader.last_frame));
    ok = false;
  }
  if (!ok) {
    std::snprintf(error, error_size, "%s:%llu: %s", reader.name,
                  static_cast<unsigned long long>(reader.line_number), what);
    return false;
  }
  if (has_event) {
    reader.any_event = true;
    reader.last_frame = event.frame;
  }
  return true;
}

}  // namespace

bool open_script(ScriptReader& reader, const char* path, char* error, std::size_t error_size) {
  // Overwrites the reader without closing a file it may hold, so close an open one first. The path
  // is kept as a pointer for messages and must outlive the reader's use.
  reader = ScriptReader{};
  reader.name = path;
  reader.file = std::fopen(path, "rb");
  if (reader.file != nullptr) return true;
  std::snprintf(error, error_size, "%s: cannot read the script: %s", path, std::strerror(errno));
  return false;
}

bool rewind_script(ScriptReader& reader) {
  if (std::fseek(reader.file, 0, SEEK_SET) != 0) return false;
  std::clearerr(reader.file);
  reader.line_number = 0;
  reader.any_event = false;
  reader.last_frame = 0;
  reader.start_line_seen = false;
  return true;
}

void close_script(ScriptReader& reader) {
  if (reader.file != nullptr) std::fclose(reader.file);
  reader.file = nullptr;
}

ScriptRead next_script_event(ScriptReader& reader, ScriptEvent& event, char* error, std::size_t error_size) {
  for (;;) {
    std::size_t length = 0;
    int c = 0;
    while ((c = std::getc(reader.file)) != EOF && c != '\n') {
      // Checked only when one more byte arrives, so a line that exactly fills the buffer still
      // reaches take_line, which applies the stricter limit. take_line has not counted this line
      // yet, hence the + 1 in the message.
      if (length == sizeof reader.line) {
        std::snprintf(error, error_size, "%s:%llu: line longer than %zu bytes", reader.name,
                      static_cast<unsigned long long>(reader.line_number + 1), script_line_limit);
        return ScriptRead::error;
      }
      reader.line[length++] = static_cast<char>(c);
    }
    if (c == EOF && std::ferror(reader.file) != 0) {
      std::snprintf(error, error_size, "%s: cannot read the script: %s", reader.name, std::strerror(errno));
      return ScriptRead::error;
    }
    // With no bytes in hand this is the end of the script. Otherwise the file's last line has no
    // line feed; it is still parsed, and the next call finds the end.
    if (c == EOF && length == 0) return ScriptRead::end;
    bool has_event = false;
    if (!take_line(reader, reader.line, length, event, has_event, error, error_size)) return ScriptRead::error;
    if (has_event) return ScriptRead::event;
  }
}

std::size_t format_script_high_score(int32_t high_score, char (&line)[script_line_room]) {
  return static_cast<std::size_t>(std::snprintf(line, sizeof line, "high_score %d\n", static_cast<int>(high_score)));
}

bool parse_script(const char* text, std::size_t size, const char* name,
                  std::vector<ScriptEvent>& events, char* error, std::size_t error_size,
                  ScriptStart* start) {
  // This reader has no file and serves only for its line state. Events are appended, so what the
  // vector held before stays in it.
  ScriptReader reader{};
  reader.name = name;
  const char* end = text + size;
  while (text < end) {
    const char* line_end = static_cast<const char*>(std::memchr(text, '\n', static_cast<std::size_t>(end - text)));
    if (line_end == nullptr) line_end = end;
    ScriptEvent event{};
    bool has_event = false;
    if (!take_line(reader, text, static_cast<std::size_t>(line_end - text), event, has_event, error, error_size)) {
      return false;
    }
    if (has_event) events.push_back(event);
    if (start != nullptr) *start = reader.start;
    text = line_end < end ? line_end + 1 : end;
  }
  // Needed for empty text, where the loop never runs: the caller then gets a high score of 0.
  if (start != nullptr) *start = reader.start;
  return true;
}

bool read_script(const char* path, std::vector<ScriptEvent>& events, char* error,
                 std::size_t error_size, ScriptStart* start) {
  ScriptReader reader;
  if (!open_script(reader, path, error, error_size)) return false;
  ScriptEvent event{};
  ScriptRead read = ScriptRead::event;
  while ((read = next_script_event(reader, event, error, error_size)) == ScriptRead::event) events.push_back(event);
  // Reached after an end and an error alike. Events read before an error stay in `events`, and
  // `start` is filled then too; only a failed open leaves it untouched.
  close_script(reader);
  if (start != nullptr) *start = reader.start;
  return read == ScriptRead::end;
}
