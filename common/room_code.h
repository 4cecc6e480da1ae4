// Room codes: what a host reads to a friend. Sixteen characters in four
// groups, "K7QD-2XMR-9TZA-HW4C", from an alphabet without the characters
// that read or look alike (no 0/O, no 1/I/L). The first character names the
// server that made the room, the next seven are the room's id on that server,
// the next seven a secret that only the two players know (the server never
// sees it; it is mixed into the session's keys), the last one a check
// character that catches a mistyped or swapped character.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr char room_code_alphabet[] = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
constexpr uint32_t room_code_radix = 31;
constexpr uint32_t room_part_digits = 7;
constexpr uint64_t room_part_limit = 27512614111ull;  // 31^7: ids and secrets are below it
constexpr std::size_t room_code_text_size = 20;       // 16 characters, 3 dashes, the end

struct RoomCode {
  uint8_t server_tag;  // 0 to 30
  uint64_t room;       // below room_part_limit
  uint64_t secret;     // below room_part_limit
};

enum class RoomCodeParse : uint8_t { ok, not_a_code, mistyped };

// Writes the code as text; false when a part is out of range.
bool format_room_code(const RoomCode& code, char (&text)[room_code_text_size]);

// Reads a code written as four groups of four apart by dashes or spaces, or
// as sixteen characters together; letters of either case, spaces around it
// ignored. not_a_code for anything else (a host name, say); mistyped when the
// check character does not match.
RoomCodeParse parse_room_code(const char* text, RoomCode& code);

// The character that names a server tag, and back (-1 when none).
char server_tag_char(uint8_t tag);
int server_tag_of(char c);
