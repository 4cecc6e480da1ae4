// Palette indices with a fixed role, shared by the game's drawing, the asset
// loaders and the asset generator that writes the palette.
#pragma once

#include <cstdint>

namespace palette_role {
inline constexpr uint8_t black = 0;       // the cleared play screen
inline constexpr uint8_t colour_key = 1;  // left out by keyed copies from the sprite sheet
inline constexpr uint8_t bunker = 252;    // the standing bunker cells
inline constexpr uint8_t white = 255;
}  // namespace palette_role
