// The pixel loops of in-memory displays against plain per-pixel loops, at
// every width that takes a different path, and the whole clear that rewrites
// only the rows drawn on since the last one.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "draw/pixel_loops.h"

namespace {

constexpr uint8_t key = 1;
constexpr int32_t pitch = 80;
constexpr int32_t rows = 4;

constexpr std::size_t at(int32_t x, int32_t y) { return static_cast<std::size_t>(y * pitch + x); }

std::vector<uint8_t> source_pixels() {
  std::vector<uint8_t> p(pitch * rows);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = i % 5 == 0 || i % 7 == 3 ? key : static_cast<uint8_t>(9 + i % 200);
  return p;
}

// Copies and fills of widths 1 to 72 at an odd offset into a row of 80,
// three rows high, with masked stores (where the processor has them) and
// without; the pixels around the rectangle must stay as they were.
void check_every_width() {
  const std::vector<uint8_t> from = source_pixels();
  for (int32_t width = 1; width <= 72; ++width) {
    SCOPED_TRACE(width);
    std::vector<uint8_t> keyed(pitch * rows, 200), opaque(pitch * rows, 200), filled(pitch * rows, 200);
    std::vector<uint8_t> want_keyed = keyed, want_opaque = opaque, want_filled = filled;
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t in = from[at(1 + x, y)];
        if (in != key) want_keyed[at(3 + x, y)] = in;
        want_opaque[at(3 + x, y)] = in;
        want_filled[at(3 + x, y)] = 77;
      }
    }
    copy_pixels_keyed(keyed.data() + 3, pitch, from.data() + 1, pitch, width, 3, key);
    copy_pixels_opaque(opaque.data() + 3, pitch, from.data() + 1, pitch, width, 3);
    fill_pixels(filled.data() + 3, pitch, width, 3, 77);
    EXPECT_EQ(keyed, want_keyed);
    EXPECT_EQ(opaque, want_opaque);
    EXPECT_EQ(filled, want_filled);
  }
}

TEST(pixel_loops, copies_and_fills_match_a_plain_loop_at_every_width) {
  for (const bool masked : {true, false}) {
    SCOPED_TRACE(use_masked_stores(masked) ? "masked stores" : "plain loops");
    check_every_width();
  }
  use_masked_stores(true);
}

// Copies of one rectangle to many places, overlapping, at every width that
// takes a path of its own, with masked stores and without: as the copies
// made one by one, in order.
TEST(pixel_loops, copies_to_each_place_match_the_copies_one_by_one) {
  const std::vector<uint8_t> from = source_pixels();
  const int32_t x[] = {0, 3, 4, 1, 12, 2, 7};
  const int32_t y[] = {0, 1, 0, 4, 2, 5, 3};
  constexpr int32_t count = 7, height = 3, surface_rows = 9;
  for (const bool masked : {true, false}) {
    SCOPED_TRACE(use_masked_stores(masked) ? "masked stores" : "plain loops");
    for (const int32_t width : {1, 5, 8, 9, 16, 17, 32, 33, 64}) {
      SCOPED_TRACE(width);
      std::vector<uint8_t> keyed(pitch * surface_rows, 200), want_keyed = keyed;
      copy_keyed_to_each(keyed.data(), pitch, x, y, count, from.data() + 1, pitch, width, height, key);
      for (int32_t i = 0; i < count; ++i)
        copy_pixels_keyed(want_keyed.data() + at(x[i], y[i]), pitch, from.data() + 1, pitch, width, height, key);
      EXPECT_EQ(keyed, want_keyed);
      if (width > narrow_copy_width) continue;
      uint8_t rows_of[height][narrow_copy_width] = {};
      for (int32_t r = 0; r < height; ++r)
        for (int32_t k = 0; k < width; ++k) rows_of[r][k] = static_cast<uint8_t>(30 + 8 * r + k);
      std::vector<uint8_t> opaque(pitch * surface_rows, 200), want_opaque = opaque;
      copy_rows_to_each(opaque.data(), pitch, x, y, count, width, height, rows_of);
      for (int32_t i = 0; i < count; ++i)
        for (int32_t r = 0; r < height; ++r)
          for (int32_t k = 0; k < width; ++k) want_opaque[at(x[i] + k, y[i] + r)] = rows_of[r][k];
      EXPECT_EQ(opaque, want_opaque);
    }
  }
  use_masked_stores(true);
}

TEST(pixel_loops, bit_pixels_set_only_the_bits_inside_the_row) {
  const struct {
    int64_t x;
    uint32_t bits;
  } cases[] = {{0, 0x8001}, {5, 0xFFFF}, {24, 0xA5A5}, {-3, 0xFFFF}, {-20, 0xFFFF}, {30, 0xFFFF}, {36, 0x00F0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    std::vector<uint8_t> row(40, 3), want(40, 3);
    for (int32_t k = 0; k < 16; ++k) {
      const int64_t x = c.x + k;
      if ((c.bits >> k & 1u) != 0 && x >= 0 && x < 40) want[static_cast<std::size_t>(x)] = 9;
    }
    set_bit_pixels(row.data(), c.x, c.bits, 40, 9);
    EXPECT_EQ(row, want);
  }
}

TEST(pixel_loops, cell_pixels_set_only_the_bits_of_each_row_asked_for) {
  uint16_t bits[16];
  for (uint32_t y = 0; y < 16; ++y) bits[y] = static_cast<uint16_t>(0x8001u * (y & 1) | 0x0F0Fu << (y % 4) | y * 0x111u);
  for (const bool masked : {true, false}) {
    SCOPED_TRACE(use_masked_stores(masked) ? "masked stores" : "plain loops");
    for (const int32_t rows : {16, 11}) {
      SCOPED_TRACE(rows);
      std::vector<uint8_t> cells(pitch * 17, 3), want = cells;
      for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < 16; ++x)
          if ((bits[y] >> x & 1) != 0) want[static_cast<std::size_t>((y + 1) * pitch + 5 + x)] = 9;
      set_cell_pixels(cells.data() + pitch + 5, pitch, bits, rows, 9);
      EXPECT_EQ(cells, want);
    }
  }
  use_masked_stores(true);
}

// A 200 x 48 surface: drawn on, cleared whole, drawn on, cleared to another
// colour; every clear must leave every pixel in its colour.
TEST(pixel_loops, whole_clear_rewrites_the_drawn_rows_and_everything_when_the_colour_changes) {
  constexpr int32_t width = 200, height = 48;
  const struct {
    bool masked;
    int32_t pitch;
  } cases[] = {{true, 200}, {true, 211}, {false, 200}, {false, 211}};
  for (const auto& c : cases) {
    SCOPED_TRACE(use_masked_stores(c.masked) ? "masked stores" : "plain loops");
    SCOPED_TRACE(c.pitch);
    const int32_t surface_pitch = c.pitch;
    std::vector<uint8_t> pixels(static_cast<std::size_t>(surface_pitch * height), 0);
    static WrittenRows written;
    reset_written_rows(written, height, 0);
    auto draw = [&](int32_t x, int32_t y, int32_t w, int32_t h) {
      fill_pixels(pixels.data() + y * surface_pitch + x, surface_pitch, w, h, 50);
      note_written(written, x, y, x + w, y + h);
    };
    auto all_are = [&](uint8_t colour) {
      for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
          if (pixels[static_cast<std::size_t>(y * surface_pitch + x)] != colour) return false;
      return true;
    };
    draw(0, 0, 200, 3);
    draw(10, 20, 5, 5);
    draw(196, 47, 4, 1);
    draw(7, 0, 0, 0);  // an empty rectangle, as a copy of only key pixels leaves
    clear_whole(written, pixels.data(), surface_pitch, width, height, 0);
    EXPECT_TRUE(all_are(0));
    draw(30, 10, 150, 30);
    clear_whole(written, pixels.data(), surface_pitch, width, height, 6);
    EXPECT_TRUE(all_are(6));
    // Pixels changed behind the record's back: once it is told so, all are rewritten.
    pixels[5] = 99;
    written.cleared_to = -1;
    clear_whole(written, pixels.data(), surface_pitch, width, height, 6);
    EXPECT_TRUE(all_are(6));
  }
  use_masked_stores(true);
}

}  // namespace
