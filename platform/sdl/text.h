// Text for the SDL display: Shift-JIS decoding and 16-pixel-high bitmap glyphs.
//
// Both are prepared once by init_text, so drawing and converting text later
// allocates nothing and needs neither the font nor iconv.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct SDL_Surface;

constexpr int32_t glyph_height = 16;

// Builds the Shift-JIS decoding table with iconv, finds the Japanese Unifont
// face through fontconfig and rasterises every glyph the game can draw. On
// failure writes a message into `error` and returns false.
bool init_text(char* error, std::size_t error_size);

// Decodes the Shift-JIS character at `text` into a code point (U+FFFD for an
// invalid sequence). Returns the bytes it takes, 0 at the terminating zero.
int32_t decode_shift_jis(const char* text, uint32_t& code_point);

// Writes the Shift-JIS text as UTF-8 to the file.
void write_text_utf8(std::FILE* file, const char* text);

// Converts the Shift-JIS text into zero-terminated UTF-8, cut to fit out_size.
void shift_jis_to_utf8(const char* text, char* out, std::size_t out_size);

// Sets the ink pixels of the text's glyphs, top-left corner at (x, y), to
// `colour`; pixels outside the surface and between the strokes are left alone.
void draw_glyphs(SDL_Surface* destination, int32_t x, int32_t y, const char* text, uint8_t colour);

// Whether a glyph was prepared for the code point.
bool has_glyph(uint32_t code_point);
