#include "common/room_code.h"

#include <cstring>

namespace {

constexpr uint32_t code_chars = 16;

int value_of(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const char* at = c == '\0' ? nullptr : std::strchr(room_code_alphabet, c);
  return at == nullptr ? -1 : static_cast<int>(at - room_code_alphabet);
}

// Distinct non-zero weights modulo a prime: any one changed character and
// any two neighbours swapped change the sum.
uint32_t check_value(const uint32_t (&v)[code_chars]) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i + 1 < code_chars; ++i) sum += (i + 1) * v[i];
  return sum % room_code_radix;
}

void put_part(uint64_t part, uint32_t* v) {
  for (uint32_t i = room_part_digits; i-- > 0;) {
    v[i] = static_cast<uint32_t>(part % room_code_radix);
    part /= room_code_radix;
  }
}

uint64_t take_part(const uint32_t* v) {
  uint64_t part = 0;
  for (uint32_t i = 0; i < room_part_digits; ++i) part = part * room_code_radix + v[i];
  return part;
}

}  // namespace

char server_tag_char(uint8_t tag) { return tag < room_code_radix ? room_code_alphabet[tag] : '?'; }

int server_tag_of(char c) { return value_of(c); }

bool format_room_code(const RoomCode& code, char (&text)[room_code_text_size]) {
  if (code.server_tag >= room_code_radix || code.room >= room_part_limit || code.secret >= room_part_limit)
    return false;
  uint32_t v[code_chars];
  v[0] = code.server_tag;
  put_part(code.room, v + 1);
  put_part(code.secret, v + 1 + room_part_digits);
  v[code_chars - 1] = check_value(v);
  std::size_t out = 0;
  for (uint32_t i = 0; i < code_chars; ++i) {
    if (i > 0 && i % 4 == 0) text[out++] = '-';
    text[out++] = room_code_alphabet[v[i]];
  }
  text[out] = '\0';
  return true;
}

RoomCodeParse parse_room_code(const char* text, RoomCode& code) {
  // Spaces around the code (pasted with it) do not count.
  while (*text == ' ') ++text;
  std::size_t length = std::strlen(text);
  while (length > 0 && text[length - 1] == ' ') --length;
  const bool grouped = length == code_chars + 3;
  if (!grouped && length != code_chars) return RoomCodeParse::not_a_code;
  uint32_t v[code_chars];
  uint32_t n = 0;
  for (std::size_t i = 0; i < length; ++i) {
    // The groups apart by dashes, or by spaces as a code read aloud is typed.
    if (grouped && i % 5 == 4) {
      if (text[i] != '-' && text[i] != ' ') return RoomCodeParse::not_a_code;
      continue;
    }
    const int value = value_of(text[i]);
    if (value < 0) return RoomCodeParse::not_a_code;
    v[n++] = static_cast<uint32_t>(value);
  }
  if (check_value(v) != v[code_chars - 1]) return RoomCodeParse::mistyped;
  code.server_tag = static_cast<uint8_t>(v[0]);
  code.room = take_part(v + 1);
  code.secret = take_part(v + 1 + room_part_digits);
  // Seven characters can spell no more than 31^7 - 1: every part is in range.
  return RoomCodeParse::ok;
}
