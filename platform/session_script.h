// The input-script format, both ways: one key event per line, "FRAME EVENT
// KEY". The desktop program writes it when it records a session and the
// headless runner reads it; plain stdio, no display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ScriptEvent {
  uint64_t frame;  // delivered before this frame's step
  bool down;       // false: up
  uint8_t key;     // virtual-key code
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

// Parses a whole script. On the first bad line writes "NAME:LINE: what" into
// `error` and returns false; `events` then holds the lines before it.
bool parse_script(const char* text, std::size_t size, const char* name,
                  std::vector<ScriptEvent>& events, char* error, std::size_t error_size);

// Reads and parses the script file.
bool read_script(const char* path, std::vector<ScriptEvent>& events, char* error,
                 std::size_t error_size);
