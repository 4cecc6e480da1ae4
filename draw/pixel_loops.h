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

// The widest rows a copy to many places takes (the rows of a shot).
constexpr int32_t narrow_copy_width = 8;

// The loops in use: those with the processor's masked stores where it has
// them, chosen when the program starts, otherwise the plain ones every
// processor runs.
struct PixelLoops {
  void (*copy_opaque)(uint8_t* to, int32_t to_pitch, const uint8_t* from, int32_t from_pitch, int32_t width,
                      int32_t height);
  void (*copy_keyed)(uint8_t* to, int32_t to_pitch, const uint8_t* from, int32_t from_pitch, int32_t width,
                     int32_t height, uint8_t key);
  void (*fill)(uint8_t* to, int32_t pitch, int32_t width, int32_t height, uint8_t colour);
  void (*set_cell)(uint8_t* cell, int32_t pitch, const uint16_t* bits, int32_t rows, uint8_t colour);
  // Fills `width` pixels of each row of a group whose bit is set in `bits`
  // (bit k: the row k * pitch bytes after first_row).
  void (*fill_group)(uint8_t* first_row, int32_t pitch, uint64_t bits, int32_t width, uint8_t colour);
  // Copies width x height pixels, leaving out those equal to `key`, to each
  // place (x[i], y[i]) of a surface, place by place.
  void (*copy_keyed_to_each)(uint8_t* pixels, int32_t pitch, const int32_t* x, const int32_t* y, int32_t count,
                             const uint8_t* from, int32_t from_pitch, int32_t width, int32_t height, uint8_t key);
  // Writes the same `height` rows of `width` pixels (1 to
  // narrow_copy_width) to each place (x[i], y[i]) of a surface, place by place.
  void (*copy_rows_to_each)(uint8_t* pixels, int32_t pitch, const int32_t* x, const int32_t* y, int32_t count,
                            int32_t width, int32_t height, const uint8_t (*rows)[narrow_copy_width]);
};
extern PixelLoops pixel_loops;

// Chooses the masked loops (where the processor has them) or the plain ones;
// returns whether the masked ones are in use.
bool use_masked_stores(bool wanted);

// Copies width x height pixels; the rectangles do not overlap.
inline void copy_pixels_opaque(uint8_t* to, int32_t to_pitch, const uint8_t* from, int32_t from_pitch,
                               int32_t width, int32_t height) {
  pixel_loops.copy_opaque(to, to_pitch, from, from_pitch, width, height);
}

// Copies width x height pixels, leaving out those equal to `key`.
inline void copy_pixels_keyed(uint8_t* to, int32_t to_pitch, const uint8_t* from, int32_t from_pitch,
                              int32_t width, int32_t height, uint8_t key) {
  pixel_loops.copy_keyed(to, to_pitch, from, from_pitch, width, height, key);
}

inline void copy_keyed_to_each(uint8_t* pixels, int32_t pitch, const int32_t* x, const int32_t* y, int32_t count,
                               const uint8_t* from, int32_t from_pitch, int32_t width, int32_t height, uint8_t key) {
  pixel_loops.copy_keyed_to_each(pixels, pitch, x, y, count, from, from_pitch, width, height, key);
}

inline void copy_rows_to_each(uint8_t* pixels, int32_t pitch, const int32_t* x, const int32_t* y, int32_t count,
                              int32_t width, int32_t height, const uint8_t (*rows)[narrow_copy_width]) {
  pixel_loops.copy_rows_to_each(pixels, pitch, x, y, count, width, height, rows);
}

// Fills width x height pixels with `colour`; rows that lie end to end in one go.
inline void fill_pixels(uint8_t* to, int32_t pitch, int32_t width, int32_t height, uint8_t colour) {
  if (pitch == width) std::memset(to, colour, static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  else pixel_loops.fill(to, pitch, width, height, colour);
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

// Sets the pixels of `rows` rows (at most 16) of a 16-pixel-wide cell whose
// bits are set to `colour`: bit x of bits[y] is the pixel (x, y), rows `pitch`
// bytes apart.
inline void set_cell_pixels(uint8_t* cell, int32_t pitch, const uint16_t* bits, int32_t rows, uint8_t colour) {
  pixel_loops.set_cell(cell, pitch, bits, rows, colour);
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
constexpr int32_t rows_per_group = 16;
constexpr int32_t most_tracked_groups = most_tracked_rows / rows_per_group;

// What was written since the last whole clear: each row written, and for each
// group of sixteen rows the span of columns written in any of them. Outside
// them every pixel has the colour `cleared_to` (-1: not known).
struct WrittenRows {
  int32_t cleared_to;
  int32_t height;
  int32_t first_group;  // the groups written lie from first_group to end_group
  int32_t end_group;    // (outside); first_group >= end_group: none
  uint64_t row_bits[most_tracked_rows / 64];  // bit y % 64 of word y / 64: row y
  int16_t left[most_tracked_groups];
  int16_t right[most_tracked_groups];  // 0: nothing written in the group
};

// A surface of `height` rows whose pixels are all `colour` (-1: not known);
// surfaces of more than most_tracked_rows rows are never known.
void reset_written_rows(WrittenRows& rows, int32_t height, int32_t colour);

// Notes that pixels from (left, top) to (right, bottom), outside, are written.
// Every copy and fill passes here, most of them inside what is noted
// already: a field is written only when it changes, so that the next call
// reads it from the cache instead of waiting on the store of this one.
inline void note_written(WrittenRows& rows, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (rows.cleared_to < 0 || left >= right || top >= bottom) return;
  const auto first_row = static_cast<uint32_t>(top), last_row = static_cast<uint32_t>(bottom) - 1;
  const auto first = static_cast<int32_t>(first_row / rows_per_group);
  const auto last = static_cast<int32_t>(last_row / rows_per_group);
  if (first < rows.first_group) rows.first_group = first;
  if (last >= rows.end_group) rows.end_group = last + 1;
  const auto l = static_cast<int16_t>(left), r = static_cast<int16_t>(right);
  for (int32_t g = first; g <= last; ++g) {
    if (l < rows.left[g]) rows.left[g] = l;
    if (r > rows.right[g]) rows.right[g] = r;
  }
  const uint32_t first_word = first_row / 64, last_word = last_row / 64;
  const uint64_t from_first = ~uint64_t{0} << first_row % 64;
  const uint64_t to_last = ~uint64_t{0} >> (63 - last_row % 64);
  if (first_word == last_word) {
    const uint64_t mask = from_first & to_last;
    if ((rows.row_bits[first_word] & mask) != mask) rows.row_bits[first_word] |= mask;
    return;
  }
  rows.row_bits[first_word] |= from_first;
  for (uint32_t word = first_word + 1; word < last_word; ++word) rows.row_bits[word] = ~uint64_t{0};
  rows.row_bits[last_word] |= to_last;
}

// Whether nothing was written on row y since the last whole clear.
inline bool row_unwritten(const WrittenRows& rows, int32_t y) { return (rows.row_bits[y / 64] >> (y % 64) & 1) == 0; }

// Fills the whole surface (width x height pixels) with `colour`, rewriting
// only the written rows, each across its group's span, when it was last
// cleared to the same colour.
void clear_whole(WrittenRows& rows, uint8_t* pixels, int32_t pitch, int32_t width, int32_t height,
                 uint8_t colour);
