// The palette of the generated pictures: ramps of shades for drawing, plain
// colours for nearest-colour matching, and the game's fixed indices.
#pragma once

#include <array>
#include <cstdint>

#include "game/palette_roles.h"

struct Rgb {
  uint8_t r;
  uint8_t g;
  uint8_t b;
};

// The game's fixed indices, as the drawing code names them.
inline constexpr uint8_t ink_black = palette_role::black;
inline constexpr uint8_t ink_clear = palette_role::colour_key;
inline constexpr uint8_t ink_bunker = palette_role::bunker;
inline constexpr uint8_t ink_white = palette_role::white;

// Ramps of 16 shades, dark to light, from index 2 on.
enum Ramp : int32_t {
  grey,
  red,
  heat,
  gold,
  green,
  cyan,
  blue,
  violet,
  pink,
  steel,
  night,
  plasma,
  earth,
  dusk,
  mint,
  ramp_count
};
constexpr int32_t ramp_size = 16;

// The index of a ramp's shade; levels outside 0 to 15 are taken as the nearest end.
uint8_t shade(Ramp ramp, int32_t level);

std::array<Rgb, 256> make_palette();
