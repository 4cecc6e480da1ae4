/*
 * Checks player names, converts bytes to and from hex, and builds the exact text that a run's
 * signature covers. check_player_name takes the name apart with decode_utf8 and puts each code
 * point through is_refused_code. Since newline is among the refused controls, a checked name stays
 * on its one line of the text from run_signed_message.
 */
#include "common/run_submission.h"

#include <cstdio>
#include <cstring>

namespace {

// Decodes one UTF-8 character at text[i]; 0 bytes when it is malformed.
std::size_t decode_utf8(const unsigned char* text, std::size_t size, std::size_t i, uint32_t& code) {
  const unsigned char lead = text[i];
  std::size_t length = 0;
  // The smallest code point that needs this many bytes. C0 AF decodes to 0x2F, below 0x80, and is
  // refused as overlong.
  uint32_t minimum = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1Fu;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0Fu;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07u;
    minimum = 0x10000;
  } else {
    return 0;
  }
  // Keeps the loop below from reading past the end when the last character is cut short; i must be
  // below size, or the subtraction wraps.
  if (size - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((text[i + k] & 0xC0) != 0x80) return 0;
    // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    code = (code << 6) | (text[i + k] & 0x3Fu);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool is_refused_code(uint32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;                  // controls
  if (c == 0x061C || c == 0x200E || c == 0x200F) return true;              // bidirectional marks
  if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) return true;  // overrides, isolates
  if ((c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0xFEFF) return true;    // invisible
  if (c == 0x2028 || c == 0x2029 || c == 0x00AD) return true;
  // The mask drops the lowest bit and the plane number, so it catches the last two code points of
  // every plane, such as U+FFFE and U+1FFFF.
  if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE) return true;      // noncharacters
  if ((c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000) return true;               // private use
  return false;
}

}  // namespace

bool check_player_name(const char* name, std::size_t size, char* error, std::size_t error_size) {
  const auto* text = reinterpret_cast<const unsigned char*>(name);
  if (size == 0) {
    std::snprintf(error, error_size, "the player name is empty");
    return false;
  }
  // Room for 24 characters of four bytes. Thirty ASCII letters pass here and fail on the character
  // count below.
  if (size > player_name_bytes) {
    std::snprintf(error, error_size, "the player name is longer than %zu bytes", player_name_bytes);
    return false;
  }
  std::size_t characters = 0;
  for (std::size_t i = 0; i < size;) {
    uint32_t code = 0;
    const std::size_t length = decode_utf8(text, size, i, code);
    if (length == 0) {
      std::snprintf(error, error_size, "the player name is not valid UTF-8 (at byte %zu)", i);
      return false;
    }
    if (is_refused_code(code)) {
      std::snprintf(error, error_size, "the player name holds the control or invisible character U+%04X",
                    static_cast<unsigned>(code));
      return false;
    }
    i += length;
    ++characters;
  }
  if (characters > player_name_characters) {
    std::snprintf(error, error_size, "the player name is longer than %zu characters", player_name_characters);
    return false;
  }
  // A byte comparison is enough, as 0x20 is never part of a longer UTF-8 character; size is not
  // zero here.
  if (text[0] == ' ' || text[size - 1] == ' ') {
    std::snprintf(error, error_size, "the player name starts or ends with a space");
    return false;
  }
  return true;
}

void to_hex(const uint8_t* bytes, std::size_t size, char* out) {
  static constexpr char digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < size; ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
  out[2 * size] = '\0';
}

bool from_hex(const char* text, std::size_t length, uint8_t* bytes, std::size_t size) {
  if (length != 2 * size) return false;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = text[i];
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    if (value < 0) return false;
    // The first digit sets the whole byte and the second fills its low half: "a7" gives 0xA0, then
    // 0xA7. A bad digit later on leaves the earlier bytes written.
    if (i % 2 == 0) bytes[i / 2] = static_cast<uint8_t>(value << 4);
    else bytes[i / 2] = static_cast<uint8_t>(bytes[i / 2] | value);
  }
  return true;
}

std::size_t run_signed_message(int32_t rules_version, uint32_t frames, const char* name, std::size_t name_size,
                               const uint8_t (&recording_hash)[run_hash_bytes], char (&message)[run_message_room]) {
  if (name_size > player_name_bytes) return 0;
  char hash[2 * run_hash_bytes + 1];
  to_hex(recording_hash, run_hash_bytes, hash);
  const int length = std::snprintf(message, sizeof message, "grelmont run\nrules %d\nframes %u\nname %.*s\nsha256 %s\n",
                                   static_cast<int>(rules_version), static_cast<unsigned>(frames),
                                   static_cast<int>(name_size), name, hash);
  // snprintf returns the length the whole text needs, so a value of the buffer size or more means
  // it was cut; 0 keeps a cut text from being signed.
  return length > 0 && static_cast<std::size_t>(length) < sizeof message ? static_cast<std::size_t>(length) : 0;
}
