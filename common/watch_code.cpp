/*
 * Converts between a watch code's text and its two numbers, treating the room as a number in base
 * room_code_radix with its highest digit first.
 */
#include "common/watch_code.h"

#include <cstring>

namespace {

int value_of(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // strchr also finds the terminating NUL, which would give an index just past the alphabet.
  const char* at = c == '\0' ? nullptr : std::strchr(room_code_alphabet, c);
  return at == nullptr ? -1 : static_cast<int>(at - room_code_alphabet);
}

}  // namespace

bool format_watch_code(const WatchCode& code, char (&text)[watch_code_text_size]) {
  if (code.server_tag >= room_code_radix || code.room >= room_part_limit) return false;
  text[0] = room_code_alphabet[code.server_tag];
  uint64_t part = code.room;
  for (uint32_t i = room_part_digits; i-- > 0;) {
    // Digits are filled from the last to the first. Digit 2 goes to text[3] and digit 3 to
    // text[5], which leaves text[4] for the dash.
    text[i < 3 ? i + 1 : i + 2] = room_code_alphabet[part % room_code_radix];
    part /= room_code_radix;
  }
  text[4] = '-';
  text[9] = '\0';
  return true;
}

bool parse_watch_code(const char* text, WatchCode& code) {
  RoomCode whole{};
  if (parse_room_code(text, whole) == RoomCodeParse::ok) {
    code = {whole.server_tag, whole.room};
    return true;
  }
  // As a room code: spaces around it ignored, its groups apart by a dash or
  // a space, or together.
  while (*text == ' ') ++text;
  std::size_t length = std::strlen(text);
  while (length > 0 && text[length - 1] == ' ') --length;
  const bool grouped = length == 9;
  if (!grouped && length != 8) return false;
  uint32_t v[8];
  uint32_t n = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (grouped && i == 4) {
      if (text[i] != '-' && text[i] != ' ') return false;
      continue;
    }
    const int value = value_of(text[i]);
    if (value < 0) return false;
    v[n++] = static_cast<uint32_t>(value);
  }
  // `code` is written only once every character has been accepted, so a refused text leaves it as
  // it was.
  code.server_tag = static_cast<uint8_t>(v[0]);
  code.room = 0;
  for (uint32_t i = 1; i < 8; ++i) code.room = code.room * room_code_radix + v[i];
  return true;
}
