/*
 * Accumulates digits in 64 bits, checking the range, and writes `value` only on success.
 */
#include "common/whole_number.h"

#include <cstring>

bool parse_whole_number(const char* text, std::size_t length, uint32_t low, uint32_t high, uint32_t& value) {
  if (length == 0) return false;
  uint64_t v = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + static_cast<uint64_t>(text[i] - '0');
    // Checked after every digit, so v never exceeds high * 10 + 9 and a long text cannot overflow
    // it.
    if (v > high) return false;
  }
  if (v < low) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

bool parse_whole_number(const char* text, uint32_t low, uint32_t high, uint32_t& value) {
  return parse_whole_number(text, std::strlen(text), low, high, value);
}
