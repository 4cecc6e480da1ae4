// Asset loading on the SDL display: palette files, pictures of any depth and
// size, and the start-up sequence with its failure messages.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "game/texts.h"
#include "sdl/assets.h"
#include "sdl/display.h"
#include "tests/bitmap_cases.h"
#include "tests/fixture_bmp.h"

namespace {

using fixture::Rgb;

// Writes bitmap files into a temporary directory, loads them through the palette, picture and
// start-up functions, and reads the resulting 8-bit palette indices back from the surfaces. The
// set-up brings up the display first and then loads a palette with the game's colours, against
// which the tests' pictures are matched. Most picture tests go through load(), which fills the
// backdrop, and then compare single pixels with the formula that generated the file. The display
// and its palette are global state, so each test releases the display when it ends.
uint8_t pixel(Surface* s, int32_t x, int32_t y) {
  SDL_Surface* sdl = sdl_surface(s);
  return static_cast<const uint8_t*>(sdl->pixels)[y * sdl->pitch + x];
}

// Built from the game's own format string, so a reworded text does not break the tests. `name` is
// the path exactly as it was given to the loader, directory included.
std::string not_found(const std::string& name) {
  char message[512];
  std::snprintf(message, sizeof message, texts::file_not_found_format, name.c_str());
  return message;
}

class SdlAssets : public ::testing::Test {
 protected:
  void SetUp() override {
    char error[256] = "";
    ASSERT_TRUE(init_display(texts::all, texts::count, error, sizeof error)) << error;
    dir = fixture::temporary_directory("assets");
    ASSERT_FALSE(dir.empty());
    fixture::game_table(table);
    // The pixels are all 0 because load_palette() is wanted here for the colour table alone.
    ASSERT_TRUE(fixture::write_bmp8(dir + "/palette.bmp", 4, 4, table, [](int32_t, int32_t) { return uint8_t{0}; }));
    ASSERT_TRUE(load_palette((dir + "/palette.bmp").c_str(), error, sizeof error)) << error;
  }
  void TearDown() override {
    release_display();
    std::string command = "rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  // Loads the file into the backdrop; returns the message, empty on success.
  std::string load(const std::string& name) {
    // Success is told by an empty string, so a refusal that wrote no message would look like
    // success here.
    char error[512] = "";
    return load_bitmap(backdrop_surface, (dir + "/" + name).c_str(), 0, 0, 640, 480, error, sizeof error)
               ? std::string()
               : std::string(error);
  }
  std::string dir;
  // Starts out equal to the loaded palette. Changing it affects only files written afterwards; the
  // display keeps its colours until load_palette() is called again.
  Rgb table[256];
};

// The suite name of the fixture's tests.
using sdl_assets = SdlAssets;

TEST_F(sdl_assets, palette_takes_the_colour_table_with_red_and_blue_in_place) {
  table[5] = Rgb{30, 20, 10};  // stored in the file as the bytes 10, 20, 30, 0
  ASSERT_TRUE(fixture::write_bmp8(dir + "/p.bmp", 2, 2, table, [](int32_t, int32_t) { return uint8_t{0}; }));
  char error[256] = "";
  ASSERT_TRUE(load_palette((dir + "/p.bmp").c_str(), error, sizeof error)) << error;
  EXPECT_EQ(palette_entries[5].red, 30);
  EXPECT_EQ(palette_entries[5].green, 20);
  EXPECT_EQ(palette_entries[5].blue, 10);
  EXPECT_EQ(palette_entries[5].flags, 1);
  // The display's own SDL palette has to follow as well, not just the game's copy in
  // palette_entries.
  const SDL_Color shown = sdl_surface(front_surface)->format->palette->colors[5];
  EXPECT_EQ(shown.r, 30);
  EXPECT_EQ(shown.b, 10);
}

TEST_F(sdl_assets, palette_refuses_missing_short_and_deep_files_with_the_same_message) {
  const std::string short_file = dir + "/short.bmp";
  // Too short for the 54 bytes of headers and the 1024 bytes of colours of an 8-bit bitmap.
  ASSERT_TRUE(fixture::save(short_file, std::vector<uint8_t>(300, 0x42)));
  const std::string deep_file = dir + "/deep.bmp";
  // Holds 40 * 40 * 3 = 4800 bytes of pixels, more than the 1078 bytes of headers and colours in
  // an 8-bit file, so it is not refused for being short.
  ASSERT_TRUE(fixture::write_bmp24(deep_file, 40, 40, [](int32_t, int32_t) { return Rgb{1, 2, 3}; }));
  // Kept to show that a refused file leaves the palette in use as it was.
  const PaletteEntry before = palette_entries[9];
  for (const std::string& name : {dir + "/missing.bmp", short_file, deep_file}) {
    char error[512] = "";
    EXPECT_FALSE(load_palette(name.c_str(), error, sizeof error));
    EXPECT_EQ(std::string(error), not_found(name));
    EXPECT_EQ(palette_entries[9].red, before.red);
  }
}

TEST_F(sdl_assets, same_palette_keeps_indices_even_where_colours_repeat) {
  Rgb repeated[256];
  fixture::game_table(repeated);
  // Entries 3 and 200 now share one colour. Matching by colour alone could not tell them apart, so
  // the indices survive only if they are taken over unchanged.
  repeated[200] = repeated[3];
  std::memcpy(table, repeated, sizeof table);
  ASSERT_TRUE(fixture::write_bmp8(dir + "/p.bmp", 640, 480, table,
                                  [](int32_t x, int32_t y) { return static_cast<uint8_t>(x ^ y); }));
  char error[256] = "";
  ASSERT_TRUE(load_palette((dir + "/p.bmp").c_str(), error, sizeof error));
  ASSERT_EQ(load("p.bmp"), "");
  // The steps still meet the repeated colour: at (207, 7) the index is 207 ^ 7 = 200.
  for (int32_t y = 0; y < 480; y += 7) {
    for (int32_t x = 0; x < 640; x += 3) ASSERT_EQ(pixel(backdrop_surface, x, y), static_cast<uint8_t>(x ^ y));
  }
}

TEST_F(sdl_assets, other_colours_map_to_the_nearest_palette_entry) {
  Rgb shuffled[256];
  // File index i has the colour of palette entry i * 7 % 256, so index 40 must load as 280 % 256 =
  // 24. As 7 is odd, each entry is used exactly once.
  for (int i = 0; i < 256; ++i) shuffled[i] = table[(i * 7) % 256];
  ASSERT_TRUE(fixture::write_bmp8(dir + "/other.bmp", 640, 480, shuffled,
                                  [](int32_t x, int32_t) { return static_cast<uint8_t>(x); }));
  ASSERT_TRUE(fixture::write_bmp24(dir + "/deep.bmp", 640, 480, [&](int32_t x, int32_t y) {
    const Rgb c = table[(x + y) % 256];
    // Flips the lowest bit of blue in the lower half, so no exact match need exist there and the
    // nearest entry has to be found.
    return y < 240 ? c : Rgb{c.red, c.green, static_cast<uint8_t>(c.blue ^ 1)};  // one off
  }));
  ASSERT_EQ(load("other.bmp"), "");
  for (int32_t x = 0; x < 640; ++x) ASSERT_EQ(pixel(backdrop_surface, x, 100), (x % 256 * 7) % 256) << x;
  ASSERT_EQ(load("deep.bmp"), "");
  // The first and last row of each half, exact colours above and altered ones below.
  for (int32_t y : {0, 239, 240, 479}) {
    for (int32_t x = 0; x < 640; ++x) ASSERT_EQ(pixel(backdrop_surface, x, y), (x + y) % 256) << x << "," << y;
  }
}

TEST_F(sdl_assets, pictures_of_another_size_are_scaled_by_nearest_neighbour) {
  ASSERT_TRUE(fixture::write_bmp8(dir + "/small.bmp", 320, 240, table,
                                  [](int32_t x, int32_t y) { return static_cast<uint8_t>(x + 2 * y); }));
  ASSERT_TRUE(fixture::write_bmp8(dir + "/large.bmp", 1280, 960, table,
                                  [](int32_t x, int32_t y) { return static_cast<uint8_t>(x * 3 + y); }));
  ASSERT_EQ(load("small.bmp"), "");
  for (int32_t y : {0, 1, 301, 479}) {
    // Each source pixel covers 2 by 2 screen pixels: (5, 301) shows source (2, 150), whose index
    // is 2 + 300 = 302, or 46 in a byte.
    for (int32_t x = 0; x < 640; ++x) ASSERT_EQ(pixel(backdrop_surface, x, y), static_cast<uint8_t>(x / 2 + y / 2 * 2));
  }
  ASSERT_EQ(load("large.bmp"), "");
  for (int32_t y : {0, 1, 301, 479}) {
    // Every second source pixel is taken, the even ones: (100, 1) shows source (200, 2), whose
    // index is 600 + 2 = 602, or 90 in a byte. Averaging neighbours would give other indices.
    for (int32_t x = 0; x < 640; ++x) ASSERT_EQ(pixel(backdrop_surface, x, y), static_cast<uint8_t>(2 * x * 3 + 2 * y));
  }
}

TEST_F(sdl_assets, unloadable_pictures_give_the_message) {
  ASSERT_TRUE(fixture::save(dir + "/text.bmp", {'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(load("missing.bmp"), not_found(dir + "/missing.bmp"));
  EXPECT_EQ(load("text.bmp"), not_found(dir + "/text.bmp"));
}

TEST_F(sdl_assets, every_case_loads_as_its_kind_should_or_gives_the_message) {
  for (const bitmap_cases::Case& c : bitmap_cases::all()) {
    const std::string name = c.name + ".bmp";
    ASSERT_TRUE(fixture::save(dir + "/" + name, c.bytes));
    // Wipes the picture of the case before, so that a load which draws nothing cannot pass on its
    // leftovers.
    fill_rect(backdrop_surface, 0, 0, 640, 480, 3);
    const std::string message = load(name);
    EXPECT_EQ(message, c.accepted ? std::string() : not_found(dir + "/" + name)) << c.name;
    // Refused files have no picture to compare, and an accepted case without expected pixels is
    // checked for its acceptance alone.
    if (!message.empty() || c.expected.empty()) continue;
    int32_t differing = 0;
    for (int32_t y = 0; y < 480; ++y) {
      // Counted rather than asserted one by one, so that a wrong picture gives one failure and not
      // up to 307200. `expected` holds rows of 640 from the top.
      for (int32_t x = 0; x < 640; ++x) differing += pixel(backdrop_surface, x, y) != c.expected[static_cast<std::size_t>(y * 640 + x)];
    }
    EXPECT_EQ(differing, 0) << c.name;
  }
}

TEST_F(sdl_assets, start_up_reports_the_sheet_first_then_the_backdrop) {
  char error[512] = "";
  // The directory has only palette.bmp at this point, so both pictures are missing and the message
  // shows which is looked for first.
  EXPECT_FALSE(load_assets(dir.c_str(), error, sizeof error));
  EXPECT_EQ(std::string(error), not_found(dir + "/GM2.bmp"));
  ASSERT_TRUE(fixture::write_game_assets(dir));
  std::remove((dir + "/cell111.bmp").c_str());
  // The directory is given with a trailing slash this time, and the message must still have a
  // single one before the file name.
  EXPECT_FALSE(load_assets((dir + "/").c_str(), error, sizeof error));
  EXPECT_EQ(std::string(error), not_found(dir + "/cell111.bmp"));
}

// The reason a player is shown is the check's own, whatever SDL said before.
TEST_F(sdl_assets, a_refused_picture_leaves_the_checks_reason_as_the_error) {
  ASSERT_TRUE(fixture::write_game_assets(dir));
  const struct {
    const char* file;
    // The length the file is cut to: 5000 bytes get past the headers, 20 bytes do not.
    std::size_t size;
    const char* reason;
  } cases[] = {
      {"GM2.bmp", 5000, "the file ends inside its pixel data"},
      {"cell111.bmp", 5000, "the file ends inside its pixel data"},
      {"cell111.bmp", 20, "the file ends inside its headers"},
  };
  for (const auto& c : cases) {
    // Writes whole files again for each case; otherwise the sheet cut in the first case would be
    // refused before the backdrop is reached.
    ASSERT_TRUE(fixture::write_game_assets(dir));
    ASSERT_EQ(truncate((dir + "/" + c.file).c_str(), static_cast<off_t>(c.size)), 0);
    // Planted so that a loader which refuses the file without setting its own reason is caught by
    // the last check.
    SDL_SetError("a leftover complaint of another library");
    char error[512] = "";
    EXPECT_FALSE(load_assets(dir.c_str(), error, sizeof error));
    EXPECT_EQ(std::string(error), not_found(dir + "/" + c.file));
    EXPECT_STREQ(SDL_GetError(), c.reason) << c.file << " cut to " << c.size;
  }
}

TEST_F(sdl_assets, start_up_loads_the_sheet_the_backdrop_and_the_key) {
  ASSERT_TRUE(fixture::write_game_assets(dir));
  char error[512] = "";
  ASSERT_TRUE(load_assets(dir.c_str(), error, sizeof error)) << error;
  EXPECT_EQ(palette_entries[1].red, 255);  // magenta, the key
  EXPECT_EQ(palette_entries[1].green, 0);
  // The sheet's index is (x + 3 * y) % 256, so 5 + 6 = 11 here and 2076 % 256 = 28 in the far
  // corner.
  EXPECT_EQ(pixel(sprite_surface, 5, 2), 11);
  EXPECT_EQ(pixel(sprite_surface, 639, 479), (639 + 3 * 479) % 256);
  // Gives 1118 % 200 + 2 = 120. The formula stays within 2 to 201, so the backdrop never holds the
  // key index 1.
  EXPECT_EQ(pixel(backdrop_surface, 639, 479), (639 + 479) % 200 + 2);
  // Sheet pixel (x, 0) is index x: a keyed copy of (0..3, 0) leaves index 1 out.
  fill_rect(back_surface, 0, 0, 4, 1, 50);
  // The last argument is the key index. The fill of 50 beforehand makes a skipped pixel visible,
  // since the sheet's first four indices are 0 to 3.
  blit_sprite(back_surface, 0, 0, 4, 1, sprite_surface, 0, 0, 1);
  EXPECT_EQ(pixel(back_surface, 0, 0), 0);
  EXPECT_EQ(pixel(back_surface, 1, 0), 50);
  EXPECT_EQ(pixel(back_surface, 2, 0), 2);
}

}  // namespace
