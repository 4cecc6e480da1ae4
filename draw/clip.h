// Destination-side clipping shared by every display.
#pragma once

#include <algorithm>
#include <cstdint>

#include "draw/draw.h"

// A copy after clipping: width x height pixels from (source_x, source_y) to (x, y).
struct ClippedBlit {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  int32_t source_x;
  int32_t source_y;
};

// Both clippers are inline, since every copy and fill of a frame goes through
// them. Right and bottom edges are computed in 64 bits so that no sum can
// overflow.

// Clips a copy to clip_rect. Returns false when nothing is left to draw.
inline bool clip_blit(int32_t x, int32_t y, int32_t width, int32_t height, int32_t source_x,
                      int32_t source_y, ClippedBlit& out) {
  int64_t dx = x, dy = y, w = width, h = height, sx = source_x, sy = source_y;
  if (dx < clip_rect.left) {
    int64_t d = clip_rect.left - dx;
    sx += d;
    w -= d;
    dx = clip_rect.left;
    if (w < 1) return false;
  }
  if (dy < clip_rect.top) {
    int64_t d = clip_rect.top - dy;
    sy += d;
    h -= d;
    dy = clip_rect.top;
    if (h < 1) return false;
  }
  if (dx >= clip_rect.right || dy >= clip_rect.bottom) return false;
  if (dx + w > clip_rect.right) w = clip_rect.right - dx;
  if (dy + h > clip_rect.bottom) h = clip_rect.bottom - dy;
  if (w < 1 || h < 1) return false;
  out = ClippedBlit{static_cast<int32_t>(dx), static_cast<int32_t>(dy),
                    static_cast<int32_t>(w),  static_cast<int32_t>(h),
                    static_cast<int32_t>(sx), static_cast<int32_t>(sy)};
  return true;
}

// Intersects the rectangle (x, y, width, height) with clip_rect.
// Returns false when the intersection is empty.
inline bool clip_fill(int32_t x, int32_t y, int32_t width, int32_t height, Rect& out) {
  int64_t left = std::max<int64_t>(x, clip_rect.left);
  int64_t top = std::max<int64_t>(y, clip_rect.top);
  int64_t right = std::min<int64_t>(int64_t{x} + width, clip_rect.right);
  int64_t bottom = std::min<int64_t>(int64_t{y} + height, clip_rect.bottom);
  if (left >= right || top >= bottom) return false;
  out = Rect{static_cast<int32_t>(left), static_cast<int32_t>(top),
             static_cast<int32_t>(right), static_cast<int32_t>(bottom)};
  return true;
}

