// Whole decimal numbers as the programs read them from options, settings and
// files: digits only (no sign, no spaces), within a range.
#pragma once

#include <cstddef>
#include <cstdint>

// The number in text[0, length) when it lies from low to high; false for
// anything else (an empty text, another character, a number out of range).
bool parse_whole_number(const char* text, std::size_t length, uint32_t low, uint32_t high, uint32_t& value);

// The same for a whole NUL-terminated text.
bool parse_whole_number(const char* text, uint32_t low, uint32_t high, uint32_t& value);
