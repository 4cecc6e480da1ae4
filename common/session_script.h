// The input-script format, both ways: one key event per line, "FRAME EVENT
// KEY". The desktop program writes it when it records a session and the
// headless runner reads it; plain stdio, no display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

struct ScriptEvent {
  uint64_t frame;  // delivered before this frame's step
  bool down;       // false: up
  uint8_t key;     // virtual-key code
};

// What a script sets before its first frame, from its "high_score N" line
// (which comes before any event line, at most once).
struct ScriptStart {
  int32_t high_score;  // 0 when the script has no such line
};

// Reads a key: a name (SHIFT, RETURN or ENTER, SPACE, LEFT, UP, RIGHT, DOWN,
// ESCAPE, PAUSE, 0..9, A..Z, any case), 0x hex, or two or more decimal digits.
bool parse_key(const char* word, std::size_t length, uint8_t& key);

// Formats the event as a script line, "FRAME down|up KEY" and a line end,
// the key by its name where the format has one (letters, digits, SHIFT,
// RETURN, SPACE, LEFT, UP, RIGHT, DOWN, ESCAPE, PAUSE), else as 0xNN.
// Returns the line's length; a line never exceeds script_line_room - 1 bytes.
constexpr std::size_t script_line_room = 48;
std::size_t format_script_event(const ScriptEvent& event, char (&line)[script_line_room]);

// Formats the "high_score N" line and a line end; returns its length.
std::size_t format_script_high_score(int32_t high_score, char (&line)[script_line_room]);

// Lines are at most this many bytes, not counting the line end ("\n" or
// "\r\n"); a carriage return anywhere else is an error.
constexpr std::size_t script_line_limit = 4096;

// A script read line by line from a file, in fixed memory whatever its size.
struct ScriptReader {
  std::FILE* file = nullptr;
  const char* name = "";  // for messages
  uint64_t line_number = 0;
  bool any_event = false;
  uint64_t last_frame = 0;
  ScriptStart start{};     // from the high_score line, once it has been read
  bool start_line_seen = false;
  char line[script_line_limit + 4];  // room for a byte-order mark and a carriage return
};

// Opens the script; false with "PATH: cannot read the script: why" in `error`.
bool open_script(ScriptReader& reader, const char* path, char* error, std::size_t error_size);

// Back to the first line; false when the file cannot seek.
bool rewind_script(ScriptReader& reader);

void close_script(ScriptReader& reader);

enum class ScriptRead { event, end, error };

// The next event of the script, or its end; on a bad line, a line too long or
// a read error writes "NAME:LINE: what" (or "NAME: ...") into `error`.
ScriptRead next_script_event(ScriptReader& reader, ScriptEvent& event, char* error, std::size_t error_size);

// Parses a whole script in memory by the same rules. On the first bad line writes "NAME:LINE: what" into
// `error` and returns false; `events` then holds the lines before it.
bool parse_script(const char* text, std::size_t size, const char* name,
                  std::vector<ScriptEvent>& events, char* error, std::size_t error_size,
                  ScriptStart* start = nullptr);

// Reads and parses the whole script file into `events`.
bool read_script(const char* path, std::vector<ScriptEvent>& events, char* error,
                 std::size_t error_size, ScriptStart* start = nullptr);
