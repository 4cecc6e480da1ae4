// The SDL display: the shared drawing-contract cases, its memory guard, text
// and the draw log.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/texts.h"
#include "sdl/display.h"
#include "sdl/text.h"
#include "tests/draw_contract_cases.h"
#include "tests/fixture_bmp.h"

namespace {

// These tests draw through the display's functions and read the surfaces back byte by byte, or
// compare the log text. One display serves the whole fixture suite, and
// draw_contract::prepare_case brings the surfaces back to a known background before each test and
// between cases inside a test. The palette and the roles of front and back carry over from test to
// test, so a test that changes the palette puts it back. Glyph shapes are not fixed here: text is
// compared with other text drawn by the same code.
uint8_t read_pixel(Surface* s, int32_t x, int32_t y) {
  SDL_Surface* sdl = sdl_surface(s);
  return static_cast<const uint8_t*>(sdl->pixels)[y * sdl->pitch + x];
}

// SetUpTestSuite puts pure red at this index, and reddish colours are expected to land on it.
constexpr uint8_t red_index = 77;

class SdlDisplay : public ::testing::Test {
 protected:
  // Runs once for the suite. The palette entries are filled first and then handed to the display
  // in one call; the sheet's colour key is set last.
  static void SetUpTestSuite() {
    char error[256] = "";
    ASSERT_TRUE(init_display(texts::all, texts::count, error, sizeof error)) << error;
    fixture::Rgb table[256];
    fixture::game_table(table);
    for (int i = 0; i < 256; ++i) palette_entries[i] = {table[i].red, table[i].green, table[i].blue, 1};
    palette_entries[red_index] = {255, 0, 0, 1};
    apply_palette_entries();
    set_colour_key(sprite_surface, draw_contract::key);
  }
  static void TearDownTestSuite() { release_display(); }
  void SetUp() override { draw_contract::prepare_case(); }
};

// The suite name of the fixture's tests.
using sdl_display = SdlDisplay;

// Whether pixel (c, r) of a cell() is ink.
bool ink(const std::string& cell, int32_t c, int32_t r) {
  // Rows of 32 characters follow each other without separators: (3, 2) is character 67.
  return cell[static_cast<std::size_t>(r * 32 + c)] == '#';
}

// The pixels of a 32 x 16 cell of back_surface at (x, y), '#' for white.
std::string cell(int32_t x, int32_t y) {
  std::string s;
  for (int32_t r = 0; r < 16; ++r) {
    // White text is expected at index 255. Ink of another colour would count as empty here, so
    // cell() suits white text only.
    for (int32_t c = 0; c < 32; ++c) s += read_pixel(back_surface, x + c, y + r) == 255 ? '#' : '.';
  }
  return s;
}

TEST_F(sdl_display, passes_the_shared_contract_cases) {
  for (const draw_contract::Case& c : draw_contract::cases) {
    SCOPED_TRACE(c.name);
    // SetUp prepared only the first case; without this the later ones would start on the pixels of
    // their predecessors.
    draw_contract::prepare_case();
    draw_contract::run_steps(c);
    for (int32_t i = 0; i < c.check_count; ++i) {
      EXPECT_EQ(draw_contract::count_mismatches(c.checks[i], read_pixel), 0) << "check " << i;
    }
  }
}

TEST_F(sdl_display, copy_whose_source_leaves_the_source_surface_draws_nothing) {
  // The sheet is 1000 x 640. A 34 x 20 copy from x = 990 would end at 1024, and one from y = 630
  // at 650; the other two start before 0. Such a copy is dropped whole, not cut to the part that
  // exists.
  const struct {
    int32_t source_x, source_y;
  } outside[] = {{990, 0}, {0, 630}, {-1, 0}, {0, -1}};
  for (const auto& o : outside) {
    blit_sprite(back_surface, 10, 10, 34, 20, sprite_surface, o.source_x, o.source_y, 0);
    // The checked area has a margin around the target, which spans (10, 10) to (44, 30).
    EXPECT_EQ(draw_contract::count_mismatches(draw_contract::untouched(draw_contract::Role::back,
                                                                       {0, 0, 60, 40}),
                                              read_pixel),
              0)
        << o.source_x << "," << o.source_y;
  }
  // The last pixel of the sheet is still inside.
  SDL_Surface* sheet = sdl_surface(sprite_surface);
  static_cast<uint8_t*>(sheet->pixels)[639 * sheet->pitch + 999] = 99;
  // 999 + 1 and 639 + 1 meet the sheet's limits exactly, so the bounds test must allow equality.
  blit_sprite(back_surface, 0, 0, 1, 1, sprite_surface, 999, 639, 0);
  EXPECT_EQ(read_pixel(back_surface, 0, 0), 99);
}

TEST_F(sdl_display, flip_exchanges_the_buffers_without_copying) {
  // Saved before the flip, as the globals themselves are exchanged. A pointer kept across a flip
  // still names the same pixels but has the other role.
  Surface* front = front_surface;
  Surface* back = back_surface;
  flip_frame();
  EXPECT_EQ(front_surface, back);
  EXPECT_EQ(back_surface, front);
}

TEST_F(sdl_display, text_changes_only_glyph_pixels_in_the_nearest_colour) {
  draw_text(back_surface, 100, 100, "I I", 255, 255, 255);
  const std::string drawn = cell(100, 100);
  EXPECT_NE(drawn.find('#'), std::string::npos);
  for (int32_t r = 0; r < 16; ++r) {
    for (int32_t c = 0; c < 32; ++c) {
      const uint8_t p = read_pixel(back_surface, 100 + c, 100 + r);
      EXPECT_TRUE(p == 255 || p == draw_contract::background) << c << "," << r;
      if (c >= 8 && c < 16) {
        EXPECT_EQ(p, draw_contract::background) << "space at " << c << "," << r;
      }
    }
  }
  // The second I is the first moved one half-width cell to the right.
  for (int32_t r = 0; r < 16; ++r) {
    for (int32_t c = 0; c < 8; ++c) EXPECT_EQ(ink(drawn, c, r), ink(drawn, c + 16, r));
  }
  // This colour is not asked for exactly as the palette has it; 255, 0, 0 at red_index is the
  // close entry it must take.
  draw_text(back_surface, 300, 100, "A", 250, 10, 0);
  int32_t red = 0;
  for (int32_t r = 0; r < 16; ++r) {
    for (int32_t c = 0; c < 8; ++c) red += read_pixel(back_surface, 300 + c, 100 + r) == red_index;
  }
  EXPECT_GT(red, 10);
}

TEST_F(sdl_display, half_width_characters_advance_eight_pixels_full_width_sixteen) {
  // The last literal is split in two because a hex escape runs on over hex digits: written
  // together, the A would become part of \xce.
  const struct {
    const char* text;
    const char* first;
    const char* second;
    int32_t advance;
  } cases[] = {
      {"AB", "A", "B", 8},
      {"\xb1\xdd", "\xb1", "\xdd", 8},                  // ｱﾝ
      {"\x91\xce\x90\xed", "\x91\xce", "\x90\xed", 16},  // 対戦
      {"\x91\xce" "A", "\x91\xce", "A", 16},
  };
  for (const auto& c : cases) {
    draw_contract::prepare_case();
    draw_text(back_surface, 40, 300, c.text, 255, 255, 255);
    const std::string whole = cell(40, 300);
    // Wipes the first drawing, so that the second cannot borrow its pixels.
    draw_contract::prepare_case();
    draw_text(back_surface, 40, 300, c.first, 255, 255, 255);
    draw_text(back_surface, 40 + c.advance, 300, c.second, 255, 255, 255);
    EXPECT_EQ(cell(40, 300), whole) << c.text;
    // Two empty cells would be equal as well, so some ink is required.
    EXPECT_NE(whole.find('#'), std::string::npos);
  }
}

TEST_F(sdl_display, text_at_the_edges_is_cut_by_the_surface) {
  draw_text(back_surface, 100, 100, "AB", 255, 255, 255);
  const std::string whole = cell(100, 100);
  draw_contract::prepare_case();
  // The first text loses its left 4 columns and upper 8 rows. The second starts 12 columns and 8
  // rows before the lower right corner, so only its upper left 12 x 8 pixels remain.
  draw_text(back_surface, -4, -8, "AB", 255, 255, 255);
  draw_text(back_surface, 628, 472, "AB", 255, 255, 255);
  for (int32_t r = 0; r < 8; ++r) {
    for (int32_t c = 0; c < 12; ++c) {
      EXPECT_EQ(read_pixel(back_surface, c, r) == 255, ink(whole, c + 4, r + 8));
      EXPECT_EQ(read_pixel(back_surface, 628 + c, 472 + r) == 255, ink(whole, c, r));
    }
  }
  using draw_contract::Role;
  // With edges given as left, top, right, bottom, these three areas are the surface without the
  // two 12 x 8 corners. Cut-off pixels that wrapped to another row or side would show up here.
  for (const Rect& rest : {Rect{12, 0, 640, 8}, Rect{0, 8, 640, 472}, Rect{0, 472, 628, 480}}) {
    EXPECT_EQ(draw_contract::count_mismatches(draw_contract::untouched(Role::back, rest), read_pixel), 0);
  }
}

TEST_F(sdl_display, every_character_of_the_game_texts_has_a_glyph) {
  const char* all[] = {texts::normal_mode, texts::invader_mode, texts::versus_mode, texts::cleared,
                       texts::select_prompt, texts::the_world, "[SCORE=1234567 ]"};
  for (const char* text : all) {
    uint32_t code_point = 0;
    // n is the number of bytes the character took, and 0 ends the text. The step by n comes after
    // the check, so code_point belongs to the character at `text`.
    for (int32_t n; (n = decode_shift_jis(text, code_point)) != 0; text += n) {
      EXPECT_TRUE(has_glyph(code_point)) << std::hex << code_point;
    }
  }
}

TEST(shift_jis, converts_to_utf8) {
  // A broken lead byte becomes U+FFFD, the bytes EF BF BD. Only that byte is replaced: in the last
  // case the blank and the y after it are still read as characters.
  const struct {
    const char* shift_jis;
    const char* utf8;
  } cases[] = {
      {texts::normal_mode, "通常モード"},
      {texts::cleared, "クリアー！！"},
      {"A b~\\", "A b~\\"},
      {"\xb1\xdd", "ｱﾝ"},              // half-width katakana
      {"x\x81", "x\xEF\xBF\xBD"},      // lead byte cut off by the end
      {"\x81\x20y", "\xEF\xBF\xBD y"},  // lead byte without a trail byte
  };
  char error[256] = "";
  // Outside the fixture there is no init_display, so the text part is set up on its own.
  ASSERT_TRUE(init_text(texts::all, texts::count, error, sizeof error)) << error;
  for (const auto& c : cases) {
    char out[64];
    shift_jis_to_utf8(c.shift_jis, out, sizeof out);
    EXPECT_STREQ(out, c.utf8);
  }
  // Four bytes and the terminator fit. The first character takes 3 bytes, and the second would
  // bring the total to 6.
  char small[5];
  shift_jis_to_utf8(texts::normal_mode, small, sizeof small);
  EXPECT_STREQ(small, "通");  // cut before a character that does not fit
}

// The display holds back fills of one colour on the same rows and draws them
// later as runs: however many there are, with gaps, one going back to the
// left, one cut at the edge and fills on other rows between, the pixels come
// out as if each fill were drawn when it was made, and a whole clear then
// rewrites all of them.
// Copies of one rectangle to many places (the shots, the bullets, a row of
// invaders) come out as the same copies made one by one, keyed or not,
// overlapping or cut by the edges, and a whole clear afterwards leaves
// nothing of them.
TEST_F(sdl_display, copies_to_each_place_come_out_as_copied_one_by_one) {
  std::vector<int32_t> x, y;
  for (int32_t i = 0; i < 60; ++i) {
    x.push_back(6 * i + (i % 3));  // neighbours overlap
    y.push_back(300 + (i % 4) * 3);
  }
  for (const auto& [px, py] : {std::pair{637, 100}, {-3, 120}, {50, -5}, {60, 475}, {2000, 10}, {40, 300}}) {
    x.push_back(px);
    y.push_back(py);
  }
  const auto count = static_cast<int32_t>(x.size());
  const struct {
    int32_t width, height, source_x, source_y;
    uint8_t keyed;
  } copies[] = {{5, 15, 63, 50, 0}, {8, 10, 70, 52, 0},  {1, 3, 64, 51, 0},
                {20, 12, 63, 50, 0}, {5, 15, 63, 50, 1}, {6, 10, 60, 95, 1},
                {40, 40, 100, 0, 1}, {36, 24, 0, 0, 1},  {30, 20, 980, 630, 1}};  // trimmed to its box; past the sheet
  // A sprite of key pixels around an opaque block, which a copy trims to.
  fill_rect(sprite_surface, 100, 0, 40, 40, draw_contract::key);
  fill_rect(sprite_surface, 111, 7, 12, 20, 9);
  fill_rect(sprite_surface, 113, 9, 3, 3, draw_contract::key);
  const std::size_t bytes = static_cast<std::size_t>(screen_width) * screen_height;
  for (const auto& c : copies) {
    SCOPED_TRACE(c.width);
    fill_rect(back_surface, 0, 0, screen_width, screen_height, draw_contract::background);
    fill_rect(front_surface, 0, 0, screen_width, screen_height, draw_contract::background);
    blit_sprite_to_each(back_surface, x.data(), y.data(), count, c.width, c.height, sprite_surface, c.source_x,
                        c.source_y, c.keyed);
    for (std::size_t i = 0; i < x.size(); ++i) {
      blit_sprite(front_surface, x[i], y[i], c.width, c.height, sprite_surface, c.source_x, c.source_y, c.keyed);
    }
    const auto* together = static_cast<const uint8_t*>(sdl_surface_view(back_surface)->pixels);
    const auto* one_by_one = static_cast<const uint8_t*>(sdl_surface_view(front_surface)->pixels);
    const bool in_sheet = c.source_x + c.width <= sprite_surface_width && c.source_y + c.height <= sprite_surface_height;
    const auto left_alone = std::count(one_by_one, one_by_one + bytes, draw_contract::background);
    if (in_sheet) EXPECT_NE(left_alone, static_cast<std::ptrdiff_t>(bytes));
    else EXPECT_EQ(left_alone, static_cast<std::ptrdiff_t>(bytes));  // a rectangle past the sheet draws nothing
    EXPECT_TRUE(std::equal(together, together + bytes, one_by_one));
    fill_rect(back_surface, 0, 0, screen_width, screen_height, draw_contract::background);
    together = static_cast<const uint8_t*>(sdl_surface_view(back_surface)->pixels);
    EXPECT_EQ(std::count(together, together + bytes, draw_contract::background), static_cast<std::ptrdiff_t>(bytes));
  }
  fill_rect(sprite_surface, 100, 0, 40, 40, 0);  // the sheet as the other cases find it
}

// Fills of one size at many places (a row of bunker bars) come out as the
// same fills made one by one: side by side, with gaps, overlapping, on other
// rows between, cut by the edges; a whole clear then leaves nothing of them.
TEST_F(sdl_display, fills_at_each_place_come_out_as_filled_one_by_one) {
  std::vector<int32_t> x, y;
  for (int32_t i = 0; i < 30; ++i) {
    x.push_back(50 + 10 * i + (i >= 12 ? 10 : 0));  // side by side, then a gap
    y.push_back(380 + (i >= 20 ? 10 : 0));          // and another row
  }
  for (const auto& [px, py] : {std::pair{55, 380}, {636, 300}, {-4, 200}, {100, -2}, {100, 478}, {900, 10}, {52, 390}}) {
    x.push_back(px);
    y.push_back(py);
  }
  const auto count = static_cast<int32_t>(x.size());
  const std::size_t bytes = static_cast<std::size_t>(screen_width) * screen_height;
  for (const auto& [width, height] : {std::pair{10, 5}, {7, 3}, {640, 480}}) {
    SCOPED_TRACE(width);
    fill_rect(back_surface, 0, 0, screen_width, screen_height, draw_contract::background);
    fill_rect(front_surface, 0, 0, screen_width, screen_height, draw_contract::background);
    fill_rect(back_surface, 40, 379, 30, 2, red_index);  // held back when the fills start
    fill_rect(front_surface, 40, 379, 30, 2, red_index);
    fill_rect_each(back_surface, x.data(), y.data(), count, width, height, 9);
    for (std::size_t i = 0; i < x.size(); ++i) fill_rect(front_surface, x[i], y[i], width, height, 9);
    const auto* together = static_cast<const uint8_t*>(sdl_surface_view(back_surface)->pixels);
    const auto* one_by_one = static_cast<const uint8_t*>(sdl_surface_view(front_surface)->pixels);
    EXPECT_TRUE(std::equal(together, together + bytes, one_by_one));
    fill_rect(back_surface, 0, 0, screen_width, screen_height, draw_contract::background);
    together = static_cast<const uint8_t*>(sdl_surface_view(back_surface)->pixels);
    EXPECT_EQ(std::count(together, together + bytes, draw_contract::background), static_cast<std::ptrdiff_t>(bytes));
  }
}

// The display holds back fills of one colour on the same rows and draws them
// later as runs: however many there are, with gaps, one going back to the
// left, one cut at the edge and fills on other rows between, the pixels come
// out as if each fill were drawn when it was made, and a whole clear then
// rewrites all of them.
TEST_F(sdl_display, fills_on_one_row_come_out_as_drawn_one_by_one) {
  struct Fill {
    int32_t x, y, width, height, colour;
  };
  std::vector<Fill> fills;
  // Runs of 4 pixels with gaps of 2: columns 1 to 4, 7 to 10, and so on up to 238.
  for (int32_t i = 0; i < 40; ++i) fills.push_back({6 * i + 1, 200, 4, 5, 9});  // more runs than are held
  fills.push_back({0, 200, 1, 5, 9});                                             // back to the left
  // Lies over several of the runs above in another colour, so it must be drawn after them to come
  // out on top.
  fills.push_back({10, 200, 30, 5, 10});
  for (int32_t i = 0; i < 20; ++i) fills.push_back({300 + 10 * i, 200, 10, 5, 9});  // side by side
  fills.push_back({520, 198, 20, 9, 11});                                         // other rows between
  fills.push_back({545, 200, 4, 5, 9});
  fills.push_back({630, 200, 20, 5, 9});  // cut at the right edge
  // Rows 195 to 209 leave a margin around the fills, which span rows 198 to 206, so a fill that is
  // too tall is noticed.
  constexpr int32_t top = 195, bottom = 210;
  uint8_t expected[bottom - top][screen_width];
  std::memset(expected, draw_contract::background, sizeof expected);
  for (const Fill& f : fills) {
    fill_rect(back_surface, f.x, f.y, f.width, f.height, f.colour);
    for (int32_t y = f.y; y < f.y + f.height; ++y) {
      // The last fill would reach column 650 and is cut at 640; no fill here crosses another edge.
      // Later fills overwrite earlier ones, which is the order the display must keep.
      for (int32_t x = f.x; x < std::min(f.x + f.width, screen_width); ++x) {
        expected[y - top][x] = static_cast<uint8_t>(f.colour);
      }
    }
  }
  // Read through the view, so that the display keeps its record of what was drawn.
  auto wrong_pixels = [&] {
    const SDL_Surface* view = sdl_surface_view(back_surface);
    const auto* pixels = static_cast<const uint8_t*>(view->pixels);
    int32_t wrong = 0;
    for (int32_t y = top; y < bottom; ++y) {
      for (int32_t x = 0; x < screen_width; ++x) wrong += pixels[y * view->pitch + x] != expected[y - top][x];
    }
    return wrong;
  };
  EXPECT_EQ(wrong_pixels(), 0);
  // A pixel that this clear skipped as already clean would still hold 9, 10 or 11.
  fill_rect(back_surface, 0, 0, screen_width, screen_height, draw_contract::background);
  std::memset(expected, draw_contract::background, sizeof expected);
  EXPECT_EQ(wrong_pixels(), 0);
}

TEST_F(sdl_display, draw_log_writes_arguments_as_passed_and_current_roles) {
  std::FILE* log = std::tmpfile();
  ASSERT_NE(log, nullptr);
  // After the flip this surface is the front one, so the text drawn to it must be logged as
  // "front": the role is looked up at the time of the call.
  Surface* first_back = back_surface;
  set_draw_log(log);
  blit_sprite(back_surface, -10, 470, 34, 20, sprite_surface, 63, 50, 1);
  fill_rect(back_surface, 0, 0, 640, 480, -1);
  flip_frame();
  draw_text(first_back, 150, 10, "PRESS  X", 255, 0, 0);
  blit_sprite(back_surface, 0, 0, 640, 480, front_surface, 0, 0, 0);
  draw_text(back_surface, 50, 250, texts::normal_mode, 255, 255, 255);
  blit_sprite(backdrop_surface, 1, 2, 3, 4, backdrop_surface, 5, 6, 0);
  set_draw_log(nullptr);
  // Drawn after the log was taken away, so it must be absent from the expected text.
  fill_rect(back_surface, 0, 0, 1, 1, 0);
  std::string text(4096, '\0');
  // A stream needs a repositioning between writing and reading; this one also goes back to the
  // start.
  std::rewind(log);
  text.resize(std::fread(text.data(), 1, text.size(), log));
  std::fclose(log);
  EXPECT_EQ(text,
            "blit back -10 470 34 20 sprite 63 50 1\n"
            "fill back 0 0 640 480 -1\n"
            "flip\n"
            "text front 150 10 255 0 0 PRESS  X\n"
            "blit back 0 0 640 480 front 0 0 0\n"
            "text back 50 250 255 255 255 通常モード\n"
            "blit backdrop 1 2 3 4 backdrop 5 6 0\n");
}

TEST_F(sdl_display, nearest_palette_index_prefers_the_lower_of_equal_entries) {
  // The palette is shared by the suite, so the entry is put back at the end.
  const PaletteEntry saved = palette_entries[200];
  palette_entries[200] = palette_entries[red_index];
  EXPECT_EQ(nearest_palette_index(255, 0, 0), red_index);
  // Not an exact match: entries 77 and 200 are equally far away, and the tie must still go to 77.
  EXPECT_EQ(nearest_palette_index(250, 2, 3), red_index);
  palette_entries[200] = saved;
}

}  // namespace
