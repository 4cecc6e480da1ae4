// The pixel loops of in-memory 8-bit displays: copies, fills and glyph rows
// on rows of palette indices `pitch` bytes apart, and a record of the spans a
// screen surface had drawn on since it was last cleared as a whole, so that
// the next whole clear rewrites only those.
//
// The rectangles are clipped already; nothing here checks bounds.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// Copies width x height pixels; the rectangles do not overlap.
void copy_pixels_opaque(uint8_t* to, int32_t to_pitch, const uint8_t* from, int32_t from_pitch,
                        int32_t width, int32_t height);

// Copies width x height pixels, leaving out those equal to `key`.
void copy_pixels_keyed(uint8_t* to, int32_t to_pitch, const uint8_t* from, int32_t from_pitch,
                       int32_t width, int32_t height, uint8_t key);

// Fills of 4 to 16 pixels a row are two overlapping stores per row, inline
// here since the game's bunker bars are 10 wide; wider ones are row fills.
void fill_wide_pixels(uint8_t* to, int32_t pitch, int32_t width, int32_t height, uint8_t colour);

inline void fill_pixels(uint8_t* to, int32_t pitch, int32_t width, int32_t height, uint8_t colour) {
  if (width < 4 || width > 16) {
    fill_wide_pixels(to, pitch, width, height, colour);
    return;
  }
  const uint64_t colour8 = colour * 0x0101010101010101ull;
  const auto colour4 = static_cast<uint32_t>(colour8);
  for (int32_t row = 0; row < height; ++row, to += pitch) {
    if (width >= 8) {
      std::memcpy(to, &colour8, 8);
      std::memcpy(to + width - 8, &colour8, 8);
    } else {
      std::memcpy(to, &colour4, 4);
      std::memcpy(to + width - 4, &colour4, 4);
    }
  }
}

// Each byte of a 64-bit number 0xFF where bit k of an 8-bit value is set
// (byte k in memory order, as the pixel at offset k).
struct BitBytes {
  uint64_t of[256];
};

constexpr BitBytes make_bit_bytes() {
  BitBytes t{};
  for (uint32_t bits = 0; bits < 256; ++bits) {
    // Byte k of the word as it lies in memory; built by shifts rather than
    // std::bit_cast, which the web build's library lacks.
    uint64_t word = 0;
    for (uint32_t k = 0; k < 8; ++k) {
      const uint64_t byte = (bits >> k & 1u) != 0 ? 0xFF : 0;
      word |= byte << (std::endian::native == std::endian::little ? 8 * k : 8 * (7 - k));
    }
    t.of[bits] = word;
  }
  return t;
}

inline constexpr BitBytes bit_bytes = make_bit_bytes();

// Sets the pixels of row[0] to row[15] whose bits are set in `bits` to `colour`.
inline void set_sixteen_bit_pixels(uint8_t* row, uint32_t bits, uint8_t colour) {
  const uint64_t colour8 = colour * 0x0101010101010101ull;
  for (int32_t half = 0; half < 2; ++half, bits >>= 8, row += 8) {
    const uint64_t mask = bit_bytes.of[bits & 0xFF];
    uint64_t out = 0;
    std::memcpy(&out, row, 8);
    out = (out & ~mask) | (colour8 & mask);
    std::memcpy(row, &out, 8);
  }
}

// Sets the pixels of `row` from x on whose bits are set in `bits` (bit k is
// pixel x + k) to `colour`; only pixels 0 to row_width - 1 change. Eight
// pixels at a time where all eight lie inside the row.
inline void set_bit_pixels(uint8_t* row, int64_t x, uint32_t bits, int32_t row_width, uint8_t colour) {
  const uint64_t colour8 = colour * 0x0101010101010101ull;
  for (; bits != 0; bits >>= 8, x += 8) {
    const uint32_t eight = bits & 0xFF;
    if (eight == 0) continue;
    if (x >= 0 && x + 8 <= row_width) {
      const uint64_t mask = bit_bytes.of[eight];
      uint64_t out = 0;
      std::memcpy(&out, row + x, 8);
      out = (out & ~mask) | (colour8 & mask);
      std::memcpy(row + x, &out, 8);
      continue;
    }
    for (uint32_t k = 0; k < 8; ++k) {
      const int64_t px = x + k;
      if ((eight >> k & 1u) != 0 && px >= 0 && px < row_width) row[px] = colour;
    }
  }
}

constexpr int32_t most_tracked_rows = 640;

// The span of columns written on each row since the last whole clear; outside
// them every pixel has the colour `cleared_to` (-1: not known).
struct WrittenRows {
  int32_t cleared_to;
  int32_t height;
  int32_t top;     // the rows written lie from top to bottom (outside);
  int32_t bottom;  // top >= bottom: none
  int16_t left[most_tracked_rows];
  int16_t right[most_tracked_rows];  // 0: nothing written on the row
};

// A surface of `height` rows whose pixels are all `colour` (-1: not known);
// surfaces of more than most_tracked_rows rows are never known.
void reset_written_rows(WrittenRows& rows, int32_t height, int32_t colour);

// Notes that pixels from (left, top) to (right, bottom), outside, are written.
inline void note_written(WrittenRows& rows, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (rows.cleared_to < 0) return;
  if (top < rows.top) rows.top = top;
  if (bottom > rows.bottom) rows.bottom = bottom;
  const auto l = static_cast<int16_t>(left), r = static_cast<int16_t>(right);
  for (int32_t y = top; y < bottom; ++y) {
    rows.left[y] = rows.left[y] < l ? rows.left[y] : l;
    rows.right[y] = rows.right[y] > r ? rows.right[y] : r;
  }
}

// Whether nothing was written on row y since the last whole clear.
inline bool row_unwritten(const WrittenRows& rows, int32_t y) { return rows.right[y] == 0; }

// Fills the whole surface (width x height pixels) with `colour`, rewriting
// only the written spans when it was last cleared to the same colour.
void clear_whole(WrittenRows& rows, uint8_t* pixels, int32_t pitch, int32_t width, int32_t height,
                 uint8_t colour);
