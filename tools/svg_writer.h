// Writing a picture as a scalable vector image, for the desktop icon: each run
// of equal pixels in a row becomes one square-edged rectangle, so the pixel
// art stays sharp at any size.
#pragma once

#include <array>
#include <string>

#include "tools/palette.h"
#include "tools/raster.h"

// Pixels of the colour key are left out (transparent).
std::string encode_svg(const Image& im, const std::array<Rgb, 256>& palette);
