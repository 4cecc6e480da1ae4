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

// The digits of 0 to 999, most of the numbers of a trace or a draw log:
// up to three characters and their count in the fourth byte.
struct SmallNumbers {
  char text[1000][4];
};

constexpr SmallNumbers make_small_numbers() {
  SmallNumbers t{};
  for (int n = 0; n < 1000; ++n) {
    const int count = n >= 100 ? 3 : n >= 10 ? 2 : 1;
    int rest = n;
    for (int k = count - 1; k >= 0; --k, rest /= 10) t.text[n][k] = static_cast<char>('0' + rest % 10);
    t.text[n][3] = static_cast<char>(count);
  }
  return t;
}

inline constexpr SmallNumbers small_numbers = make_small_numbers();

// A decimal number: the widest 64-bit one takes 20 characters and a sign.
template <std::size_t Room>
inline void append_number(LineBuffer<Room>& line, int64_t value) {
  if (value >= 0 && value < 1000) {
    const char* digits = small_numbers.text[value];
    const auto count = static_cast<std::size_t>(digits[3]);
    if (Room - line.used < 4) {
      append_bytes(line, digits, count);
      return;
    }
    std::memcpy(line.text + line.used, digits, 4);  // the fourth byte lies past the text
    line.used += count;
    return;
  }
  char digits[24];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value);
  append_bytes(line, digits, static_cast<std::size_t>(r.ptr - digits));
}

// 0 to 999 after a separator's place, the numbers of a draw log's or a
// trace's fields: up to four characters and their count in the last byte.
struct SeparatedNumbers {
  char text[1000][8];
};

constexpr SeparatedNumbers make_separated_numbers() {
  SeparatedNumbers t{};
  for (int n = 0; n < 1000; ++n) {
    const int count = small_numbers.text[n][3];
    for (int k = 0; k < count; ++k) t.text[n][1 + k] = small_numbers.text[n][k];
    t.text[n][7] = static_cast<char>(count + 1);
  }
  return t;
}

inline constexpr SeparatedNumbers separated_numbers = make_separated_numbers();

// A separator and a decimal number, a small number in a single store.
template <std::size_t Room>
inline void append_number_after(LineBuffer<Room>& line, char separator, int64_t value) {
  if (value >= 0 && value < 1000 && Room - line.used >= 8) {
    const char* entry = separated_numbers.text[value];
    std::memcpy(line.text + line.used, entry, 8);  // the bytes after the text lie past it
    line.text[line.used] = separator;
    line.used += static_cast<std::size_t>(entry[7]);
    return;
  }
  append_char(line, separator);
  append_number(line, value);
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
