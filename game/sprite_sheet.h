// The places of the sprites in the sprite sheet, shared by the game's drawing
// and the asset generator. Each place is that of animation frame 0; frame k
// lies animation_column_width x k further right.
#pragma once

#include <cstdint>

struct Sprite {
  int32_t sheet_x;
  int32_t sheet_y;
  int32_t width;
  int32_t height;
};

namespace sprite_sheet {
inline constexpr int32_t animation_column_width = 210;
inline constexpr int32_t animation_frames = 3;

inline constexpr Sprite star_body{101, 123, 10, 20};
// By heading: down, right and down, right and up, up, left and up, left and down.
inline constexpr Sprite star_headings[6] = {
    {75, 270, 50, 60}, {15, 300, 60, 50},  {15, 370, 60, 50},
    {75, 390, 50, 60}, {125, 370, 60, 50}, {125, 300, 60, 50},
};
inline constexpr Sprite invaders[3] = {{10, 0, 30, 30}, {10, 45, 38, 36}, {0, 80, 40, 36}};
inline constexpr Sprite explosion{60, 0, 40, 40};
inline constexpr Sprite invader_bullet{60, 95, 6, 10};
inline constexpr Sprite ufo{0, 125, 57, 35};
inline constexpr Sprite ufo_burst_and_beam{0, 160, 100, 100};
inline constexpr Sprite hero{63, 50, 34, 20};  // column 0 only
inline constexpr Sprite hero_shot{80, 95, 5, 15};
inline constexpr Sprite big_bomb{110, 0, 100, 160};
}  // namespace sprite_sheet
