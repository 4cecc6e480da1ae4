// What a submitted run is, for the desktop program that sends it and the hall
// of fame that checks it: the limits of a recording, the player-name rules and
// the bytes a submission's signature covers. Plain C++, no crypto calls.
#pragma once

#include <cstddef>
#include <cstdint>

// Raised whenever the game core's rules change: a recording made under other
// rules would not replay to the game that was played.
constexpr int32_t run_rules_version = 1;

// A recording is at most 4 MB of script text and 3 hours of play (frames of
// 30 ms), and holds at most this many events in one frame.
constexpr std::size_t run_recording_limit = std::size_t{4} << 20;
constexpr uint32_t run_frame_limit = 3u * 3600u * 1000u / 30u;
constexpr std::size_t run_frame_event_limit = 64;

// A player name: 1 to 24 characters of printable Unicode in UTF-8, at most
// 96 bytes.
constexpr std::size_t player_name_characters = 24;
constexpr std::size_t player_name_bytes = 96;

// Checks a name; false with the reason, in English, in `error`. Refused: an
// empty or too long name, bad UTF-8 (overlong forms, surrogates, code points
// past U+10FFFF), control characters (C0, DEL, C1), the bidirectional
// controls (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069), other
// invisible format characters (U+200B-U+200D, U+2060, U+FEFF), the line and
// paragraph separators, noncharacters and private use, and a name that
// starts or ends with a space.
bool check_player_name(const char* name, std::size_t size, char* error, std::size_t error_size);

// Key, signature and hash sizes (Ed25519 and SHA-256), and their hex forms.
constexpr std::size_t run_public_key_bytes = 32;
constexpr std::size_t run_signature_bytes = 64;
constexpr std::size_t run_hash_bytes = 32;

// Writes the bytes to `out` as lower-case hex and a terminating zero; `out`
// holds 2 * size + 1 bytes.
void to_hex(const uint8_t* bytes, std::size_t size, char* out);

// Reads exactly `size` bytes of hex (either case); false on any other text.
bool from_hex(const char* text, std::size_t length, uint8_t* bytes, std::size_t size);

// The message a submission signs: the rules version, the frames played, the
// player name and the recording's SHA-256, one per line after a fixed first
// line. Returns its length, 0 when it does not fit.
constexpr std::size_t run_message_room = 64 + 16 + player_name_bytes + 2 * run_hash_bytes;
std::size_t run_signed_message(int32_t rules_version, uint32_t frames, const char* name, std::size_t name_size,
                               const uint8_t (&recording_hash)[run_hash_bytes], char (&message)[run_message_room]);
