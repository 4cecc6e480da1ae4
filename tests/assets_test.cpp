// The generated pictures: the sprite sheet GM2.bmp and the title backdrop
// cell111.bmp, as the loaders read them and as the game cuts them up.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/palette_roles.h"
#include "game/star_headings.h"
#include "draw/palette_file.h"
#include "tests/fixture_bmp.h"

namespace {

const std::string asset_dir = GRELMONT_ASSET_DIR;
const std::string sheet_path = asset_dir + "/GM2.bmp";
const std::string backdrop_path = asset_dir + "/cell111.bmp";

// Both pictures have this size, and the pixel arithmetic below relies on it. Three columns of 210
// take up 630 pixels, which leaves the last 10 of each sheet row outside every column.
constexpr int32_t width = 640;
constexpr int32_t height = 480;
constexpr int32_t column_width = 210;
constexpr uint8_t clear = palette_role::colour_key;

// A file that cannot be opened gives an empty vector rather than an error, so callers must check
// the size or content themselves.
std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads a little-endian number by starting at its highest byte. The bytes 36 04 00 00 (hex) give
// 0x436, which is 1078.
uint32_t le(const std::vector<uint8_t>& b, std::size_t at, int count) {
  uint32_t v = 0;
  for (int i = count - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

struct Rgb {
  uint8_t r;
  uint8_t g;
  uint8_t b;
  bool operator==(const Rgb&) const = default;
};

struct Picture {
  std::vector<Rgb> palette;
  std::vector<uint8_t> pixels;  // top row first, as on the screen

  // Coordinates are not checked: x must stay below 640 and y below 480, or the index lands in
  // another row or past the end.
  uint8_t at(int32_t x, int32_t y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
  Rgb colour(int32_t x, int32_t y) const { return palette[at(x, y)]; }
};

// Takes the layout for granted: 54 bytes of headers, then 256 entries of four bytes in the order
// blue, green, red, unused. The format test below checks that layout on the raw bytes, without
// this function.
Picture decode(const std::vector<uint8_t>& b) {
  Picture p;
  for (std::size_t i = 0; i < 256; ++i)
    p.palette.push_back({b[54 + 4 * i + 2], b[54 + 4 * i + 1], b[54 + 4 * i]});
  const uint32_t offset = le(b, 10, 4);
  for (int32_t y = 0; y < height; ++y) {
    // Rows are stored bottom-up, so screen row 0 is file row 479, 479 * 640 = 306560 bytes after
    // the offset. A row of 640 bytes is a multiple of four and needs no padding.
    const std::size_t row = offset + static_cast<std::size_t>((height - 1 - y) * width);
    p.pixels.insert(p.pixels.end(), b.begin() + static_cast<std::ptrdiff_t>(row),
                    b.begin() + static_cast<std::ptrdiff_t>(row + width));
  }
  return p;
}

// Decoded on the first call and then shared by all tests, which only read it.
const Picture& sheet() {
  static const Picture p = decode(read_file(sheet_path));
  return p;
}

const Picture& backdrop() {
  static const Picture p = decode(read_file(backdrop_path));
  return p;
}

// The sprite table of the game, at its frame-0 place.
struct Sprite {
  const char* name;
  int32_t x;
  int32_t y;
  int32_t w;
  int32_t h;
  int32_t columns;  // 3 for animated sprites, 1 for the hero
  // True when the corners must have the colour-key index, false when no pixel of the rectangle may
  // have it.
  bool keyed;
};

// Positions and sizes are for column 0; column k lies 210 * k pixels to the right. Entries 1 to 6
// must stay the star headings in order, because the heading test picks them by index.
constexpr Sprite sprites[] = {
    {"star body", 101, 123, 10, 20, 3, true},
    {"star heading 0", 75, 270, 50, 60, 3, true},
    {"star heading 1", 15, 300, 60, 50, 3, true},
    {"star heading 2", 15, 370, 60, 50, 3, true},
    {"star heading 3", 75, 390, 50, 60, 3, true},
    {"star heading 4", 125, 370, 60, 50, 3, true},
    {"star heading 5", 125, 300, 60, 50, 3, true},
    {"invader kind 0", 10, 0, 30, 30, 3, true},
    {"invader kind 1", 10, 45, 38, 36, 3, true},
    {"invader kind 2", 0, 80, 40, 36, 3, true},
    {"explosion", 60, 0, 40, 40, 3, true},
    {"invader bullet", 60, 95, 6, 10, 3, true},
    {"UFO", 0, 125, 57, 35, 3, true},
    {"UFO explosion and beam", 0, 160, 100, 100, 3, true},
    {"hero", 63, 50, 34, 20, 1, true},
    {"hero shot", 80, 95, 5, 15, 3, false},
    {"big bomb", 110, 0, 100, 160, 3, true},
};

// Counts the pixels of a sprite's rectangle in one column that satisfy `test`.
template <typename Test>
int32_t count_pixels(const Sprite& s, int32_t column, Test test) {
  int32_t n = 0;
  for (int32_t y = s.y; y < s.y + s.h; ++y) {
    for (int32_t x = s.x + column_width * column; x < s.x + column_width * column + s.w; ++x) {
      if (test(sheet().at(x, y))) ++n;
    }
  }
  return n;
}

// Copies one frame row by row as palette indexes, so two frames are equal only when every pixel
// matches.
std::vector<uint8_t> cut(const Sprite& s, int32_t column) {
  std::vector<uint8_t> out;
  for (int32_t y = s.y; y < s.y + s.h; ++y) {
    for (int32_t x = 0; x < s.w; ++x) out.push_back(sheet().at(s.x + column_width * column + x, y));
  }
  return out;
}

TEST(asset_files, are_uncompressed_eight_bit_bitmaps_with_a_full_colour_table) {
  for (const std::string& path : {sheet_path, backdrop_path}) {
    SCOPED_TRACE(path);
    const std::vector<uint8_t> b = read_file(path);
    // 308278 bytes in all. This must stop the test when it fails, since the lines below index into
    // the vector unchecked.
    ASSERT_EQ(b.size(), 14u + 40u + 1024u + 640u * 480u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(le(b, 2, 4), b.size());
    EXPECT_EQ(le(b, 10, 4), 1078u);  // pixels right after the colour table
    EXPECT_EQ(le(b, 14, 4), 40u);
    EXPECT_EQ(le(b, 18, 4), 640u);
    EXPECT_EQ(le(b, 22, 4), 480u);  // positive: bottom-up rows
    EXPECT_EQ(le(b, 26, 2), 1u);
    EXPECT_EQ(le(b, 28, 2), 8u);
    EXPECT_EQ(le(b, 30, 4), 0u);
    // In this header field, zero stands for the full 256 colours of an 8-bit picture.
    const uint32_t colours_used = le(b, 46, 4);
    EXPECT_TRUE(colours_used == 0 || colours_used == 256) << colours_used;

    PaletteEntry entries[256];
    // The palette reader must accept the file too, and its green for entry 252 must match the raw
    // byte at 54 + 1008 + 1 = 1063.
    ASSERT_EQ(read_palette_file(path.c_str(), entries), PaletteFileResult::ok);
    EXPECT_EQ(entries[252].green, b[54 + 4 * 252 + 1]);
  }
}

TEST(asset_files, palette_gives_each_fixed_index_its_role) {
  const std::vector<Rgb>& p = sheet().palette;
  EXPECT_EQ(p[palette_role::black], (Rgb{0, 0, 0}));
  EXPECT_EQ(p[palette_role::white], (Rgb{255, 255, 255}));
  const Rgb bunker = p[palette_role::bunker];
  EXPECT_GT(bunker.g, 2 * bunker.r) << "bunkers are green";
  EXPECT_GT(bunker.g, 2 * bunker.b) << "bunkers are green";
  for (std::size_t i = 0; i < 256; ++i) {
    if (i != clear) {
      EXPECT_NE(p[i], p[clear]) << "entry " << i << " has the transparent colour";
    }
  }
  int32_t reds = 0;
  for (const Rgb& c : p) reds += c == Rgb{255, 0, 0} ? 1 : 0;
  EXPECT_EQ(reds, 1) << "pure red, for the red texts";
  // Compared entry by entry, so an index means the same colour in both pictures.
  EXPECT_EQ(backdrop().palette, p) << "the backdrop maps one to one onto the display palette";
}

TEST(sprite_sheet, every_sprite_lies_inside_the_sheet_and_is_drawn_in_each_of_its_columns) {
  for (const Sprite& s : sprites) {
    for (int32_t k = 0; k < s.columns; ++k) {
      SCOPED_TRACE(std::string(s.name) + ", column " + std::to_string(k));
      const int32_t x = s.x + column_width * k;
      ASSERT_GE(x, column_width * k);
      ASSERT_LE(x + s.w, column_width * (k + 1));
      ASSERT_GE(s.y, 0);
      ASSERT_LE(s.y + s.h, height);
      // More than a twentieth of the rectangle must be drawn: for the star body, 10 * 20 / 20, so
      // at least 11 pixels.
      EXPECT_GT(count_pixels(s, k, [](uint8_t c) { return c != clear; }), s.w * s.h / 20)
          << "sprite is (nearly) empty";
    }
  }
}

TEST(sprite_sheet, keyed_sprites_have_transparent_corners_and_the_shot_none) {
  for (const Sprite& s : sprites) {
    for (int32_t k = 0; k < s.columns; ++k) {
      SCOPED_TRACE(std::string(s.name) + ", column " + std::to_string(k));
      const int32_t x0 = s.x + column_width * k;
      // The last pixel inside the rectangle, hence the minus one: the hero at x 63 with width 34
      // ends at 96.
      const int32_t x1 = x0 + s.w - 1;
      const int32_t y1 = s.y + s.h - 1;
      if (s.keyed) {
        for (const auto& [x, y] : {std::pair{x0, s.y}, {x1, s.y}, {x0, y1}, {x1, y1}}) {
          EXPECT_EQ(sheet().at(x, y), clear) << "corner (" << x << ", " << y << ") is drawn";
        }
      } else {
        EXPECT_EQ(count_pixels(s, k, [](uint8_t c) { return c == clear; }), 0)
            << "an opaque sprite would show the transparent colour";
      }
    }
  }
}

TEST(sprite_sheet, animated_sprites_change_from_frame_to_frame) {
  for (const Sprite& s : sprites) {
    if (s.columns == 1) continue;
    SCOPED_TRACE(s.name);
    EXPECT_NE(cut(s, 0), cut(s, 1));
    EXPECT_NE(cut(s, 1), cut(s, 2));
    // Closes the cycle: without it, frames 0 and 2 could be the same picture and still pass the
    // two checks above.
    EXPECT_NE(cut(s, 2), cut(s, 0));
  }
}

// The right and bottom edges are exclusive, so rectangles that merely touch share no pixel. The
// column check keeps the hero out of columns 1 and 2.
bool in_sprite(const Sprite& s, int32_t k, int32_t x, int32_t y) {
  const int32_t left = s.x + column_width * k;
  return k < s.columns && x >= left && x < left + s.w && y >= s.y && y < s.y + s.h;
}

TEST(sprite_sheet, overlaps_of_rectangles_and_the_rest_of_the_sheet_are_transparent) {
  int32_t shared = 0;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // For x from 630 to 639 this gives 3, a column no sprite has, so those pixels count as
      // unowned and must be transparent.
      const int32_t k = x / column_width;
      int32_t owners = 0;
      for (const Sprite& s : sprites) owners += in_sprite(s, k, x, y) ? 1 : 0;
      // A pixel with a single owner may have any colour; those with none or several go on to the
      // check.
      if (owners == 1) continue;
      // Counts pixels, not pairs of sprites: a pixel under three rectangles would still add one.
      shared += owners > 1 ? 1 : 0;
      // A pixel of two sprites would show a piece of one in the other.
      EXPECT_EQ(sheet().at(x, y), clear)
          << "(" << x << ", " << y << ") in " << owners << " sprites";
    }
  }
  // Kind 1's bottom row is kind 2's top row (30 pixels), and the star body's
  // right column is the big bomb's left column (20 pixels), in each column.
  EXPECT_EQ(shared, 3 * (30 + 20));
}

TEST(sprite_sheet, each_star_heading_leads_in_the_direction_it_flies) {
  for (int32_t h = 0; h < 6; ++h) {
    // Skips the star body at entry 0.
    const Sprite& s = sprites[1 + h];
    for (int32_t k = 0; k < 3; ++k) {
      SCOPED_TRACE(std::string(s.name) + ", column " + std::to_string(k));
      // The head is where the picture is brightest.
      double sx = 0;
      double sy = 0;
      double n = 0;
      for (int32_t y = 0; y < s.h; ++y) {
        for (int32_t x = 0; x < s.w; ++x) {
          const Rgb c = sheet().colour(s.x + column_width * k + x, s.y + y);
          // The three channels add up to at most 765, so above 700 is nearly white. Transparent
          // pixels are left out whatever colour their palette entry holds.
          if (sheet().at(s.x + column_width * k + x, s.y + y) != clear && c.r + c.g + c.b > 700) {
            // Measures from the middle of the rectangle to the middle of the pixel. At width 50, x
            // = 0 gives -24.5 and x = 49 gives 24.5, so evenly spread brightness cancels out.
            sx += x + 0.5 - s.w / 2.0;
            sy += y + 0.5 - s.h / 2.0;
            n += 1;
          }
        }
      }
      // With no bright pixel the cosine would divide zero by zero, so the test stops here.
      ASSERT_GT(n, 0);
      const StarHeading& step = star_heading_steps[h];
      // The sums need no division by n, because the cosine ignores a vector's length. Above 0.95
      // means the head lies within about 18 degrees of the flight direction.
      const double cosine =
          (sx * step.dx + sy * step.dy) / (std::hypot(sx, sy) * std::hypot(step.dx, step.dy));
      EXPECT_GT(cosine, 0.95) << "head at (" << sx / n << ", " << sy / n << ") from the centre";
    }
  }
}

TEST(backdrop, keeps_the_title_screen_texts_and_cursor_on_dark_ground) {
  struct Area {
    const char* what;
    int32_t x;
    int32_t y;
    int32_t w;
    int32_t h;
  };
  constexpr Area areas[] = {
      {"prompt", 150, 0, 225, 16},
      {"normal mode label", 50, 250, 80, 16},
      {"invader mode label", 250, 250, 144, 16},
      {"versus mode label", 450, 250, 80, 16},
      {"cursor under each label", 80, 280, 434, 20},
  };
  for (const Area& a : areas) {
    int32_t bright = 0;
    for (int32_t y = a.y; y < a.y + a.h; ++y) {
      for (int32_t x = a.x; x < a.x + a.w; ++x) {
        const Rgb c = backdrop().colour(x, y);
        // Takes the strongest channel, so a saturated blue counts as bright even though its sum is
        // low. A value of exactly 80 still passes.
        bright += std::max({c.r, c.g, c.b}) > 80 ? 1 : 0;
      }
    }
    // A single bright pixel in an area is enough to fail.
    EXPECT_EQ(bright, 0) << a.what;
  }
}

// mkdtemp writes the chosen name over the six X characters in place. Failure gives an empty
// string, which the caller must check before using it in a path.
std::string make_temp_dir() {
  std::string name = fixture::temporary_root() + "/grelmont-assets-XXXXXX";
  return mkdtemp(name.data()) != nullptr ? name : "";
}

// The quotes let the directory contain spaces, but it must not contain a single quote itself.
// Error output is dropped because one of the calls is meant to fail.
int run_generator(const std::string& dir) {
  return std::system((std::string(MAKE_ASSETS_PATH) + " '" + dir + "' 2>/dev/null").c_str());
}

TEST(generator, writes_the_same_bytes_on_every_run) {
  const std::string a = make_temp_dir();
  const std::string b = make_temp_dir();
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  ASSERT_EQ(run_generator(a), 0);
  ASSERT_EQ(run_generator(b), 0);
  for (const char* name : {"/GM2.bmp", "/cell111.bmp"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> first = read_file(a + name);
    // Two unreadable files would both come back empty and compare equal, so emptiness is ruled out
    // first.
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, read_file(b + name));
    EXPECT_EQ(first, read_file(asset_dir + name)) << "the build's copy is the generator's";
  }
  // Everything the generator wrote goes, the icon too.
  EXPECT_EQ(std::system(("rm -rf '" + a + "' '" + b + "'").c_str()), 0);
  // Relies on the removal above: with its parent gone, this directory does not exist.
  EXPECT_NE(run_generator(a + "/missing"), 0) << "a directory that cannot be written is an error";
}

}  // namespace
