// Text built in a fixed buffer and written with one call: numbers through
// std::to_chars, without stdio's per-field parsing of a format. An append
// that does not fit is dropped and marks the text as cut, so it never runs
// past its buffer.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

template <std::size_t Room>
struct LineBuffer {
  char text[Room];
  std::size_t used = 0;
  bool cut = false;
};

template <std::size_t Room>
inline void append_bytes(LineBuffer<Room>& line, const char* bytes, std::size_t size) {
  if (size > Room - line.used) {
    line.cut = true;
    return;
  }
  std::memcpy(line.text + line.used, bytes, size);
  line.used += size;
}

template <std::size_t Room, std::size_t Size>
inline void append_literal(LineBuffer<Room>& line, const char (&literal)[Size]) {
  append_bytes(line, literal, Size - 1);
}

template <std::size_t Room>
inline void append_text(LineBuffer<Room>& line, const char* text) {
  append_bytes(line, text, std::strlen(text));
}

template <std::size_t Room>
inline void append_char(LineBuffer<Room>& line, char c) {
  append_bytes(line, &c, 1);
}

// A decimal number: the widest 64-bit one takes 20 characters and a sign.
template <std::size_t Room>
inline void append_number(LineBuffer<Room>& line, int64_t value) {
  if (value >= 0 && value <= 9) {
    append_char(line, static_cast<char>('0' + value));
    return;
  }
  char digits[24];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value);
  append_bytes(line, digits, static_cast<std::size_t>(r.ptr - digits));
}

// The room left after the text so far.
template <std::size_t Room>
inline std::size_t room_left(const LineBuffer<Room>& line) {
  return Room - line.used;
}

// Writes the line (or lines) in one call and empties the buffer; false when
// the text was cut or the write failed.
template <std::size_t Room>
inline bool write_line(LineBuffer<Room>& line, std::FILE* file) {
  const bool whole = !line.cut && std::fwrite(line.text, 1, line.used, file) == line.used;
  line.used = 0;
  line.cut = false;
  return whole;
}
