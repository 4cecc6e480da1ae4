// The star's headings: the step it flies each frame under each heading, screen
// y downwards, in the order of sprite_sheet::star_headings.
#pragma once

#include <cstdint>

struct StarHeading {
  int32_t dx;
  int32_t dy;
};

// Down, right and down, right and up, up, left and up, left and down.
inline constexpr StarHeading star_heading_steps[6] = {{0, 3},  {2, 1},   {2, -1},
                                                      {0, -3}, {-2, -1}, {-2, 1}};
