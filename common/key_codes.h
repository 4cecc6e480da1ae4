// The virtual-key codes beyond the game's own (game/world.h): a letter's
// code is its upper-case ASCII character and a digit's its ASCII digit, so
// that the programs' own keys (M, P) and the names of scripts, settings and
// the page's keys all come from here.
#pragma once

#include <cstdint>

#include "game/world.h"

// The code of a letter (either case) or a digit; 0 for any other character.
constexpr uint8_t key_of_character(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 'A');
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<uint8_t>(c);
  return 0;
}

// The character of a letter's or digit's code; 0 for any other code.
constexpr char character_of_key(uint8_t key) {
  return (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') ? static_cast<char>(key) : '\0';
}

static_assert(key_of_character('z') == key_z && key_of_character('3') == key_3 && key_of_character('A') == key_a);
