// The box of a keyed copy's source rectangle that holds all its opaque
// pixels (those that differ from the key).
//
// A game copies the same few sprite rectangles from its sheet frame after
// frame, and most sprites have a margin of key pixels. The first keyed copy
// of a rectangle finds the box; later copies of it copy the part of the box
// they draw and skip the margin without looking at it. The boxes are kept in
// a fixed table (nothing is allocated); a box holds only while its source's
// `version` is unchanged, and the display changes the version whenever the
// source's pixels or key may have changed.
#pragma once

#include <cstdint>

struct KeyedRectangle {
  const void* surface;
  uint32_t version;
  uint8_t key;
  const uint8_t* pixels;  // the source's pixel (0, 0)
  int32_t pitch;
  int32_t x, y, width, height;  // inside the source
};

// Columns and rows from the rectangle's left and top; right and bottom
// outside. Empty (left == right) when every pixel is the key.
struct OpaqueBox {
  int32_t left, top, right, bottom;
};

OpaqueBox opaque_box(const KeyedRectangle& rectangle);

// Forgets every box found.
void forget_opaque_boxes();
