// Destination-side clipping shared by every display.
#pragma once

#include <cstdint>

#include "platform/draw.h"

// A copy after clipping: width x height pixels from (source_x, source_y) to (x, y).
struct ClippedBlit {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  int32_t source_x;
  int32_t source_y;
};

// Clips a copy to clip_rect. Returns false when nothing is left to draw.
bool clip_blit(int32_t x, int32_t y, int32_t width, int32_t height, int32_t source_x,
               int32_t source_y, ClippedBlit& out);

// Intersects the rectangle (x, y, width, height) with clip_rect.
// Returns false when the intersection is empty.
bool clip_fill(int32_t x, int32_t y, int32_t width, int32_t height, Rect& out);
