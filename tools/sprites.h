// The sprites of the sheet GM2.bmp, each drawn from shapes and small pixel
// maps, and the sheet with every sprite at its place in each animation column.
#pragma once

#include <cstdint>

#include "tools/raster.h"

// Invader kind 0, 1 or 2 in animation frame 0, 1 or 2.
Image draw_invader(int32_t kind, int32_t frame);

Image draw_sheet();

// The program's icon: the first invader, doubled, on a dark rounded square.
Image draw_icon();
