// Input scripts of the headless runner: one key event per line, "FRAME EVENT KEY".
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

// Parses a whole script. On the first bad line writes "NAME:LINE: what" into
// `error` and returns false; `events` then holds the lines before it.
bool parse_script(const char* text, std::size_t size, const char* name,
                  std::vector<ScriptEvent>& events, char* error, std::size_t error_size);

// Reads and parses the script file.
bool read_script(const char* path, std::vector<ScriptEvent>& events, char* error,
                 std::size_t error_size);
