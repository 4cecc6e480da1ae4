// Text for the software displays: the Shift-JIS decoding table, 16-pixel-high
// bitmap glyphs and drawing them into 8-bit pixels.
//
// A display fills both tables once at start-up (the SDL display from iconv
// and the font; a build without them from tables made at build time), so
// that drawing and converting text later allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr int32_t glyph_height = 16;

// One glyph: bit x of rows[y] is the pixel (x, y); width is the advance.
struct Glyph {
  uint16_t rows[glyph_height];
  uint8_t width;
};

// Lead bytes 0x81..0x9F and 0xE0..0xFC start a two-byte character.
bool is_shift_jis_lead_byte(uint8_t byte);

// Entries of the decoding table; code point 0 marks an invalid sequence.
void set_single_byte_code(uint8_t byte, uint16_t code_point);
void set_double_byte_code(uint8_t lead, uint8_t trail, uint16_t code_point);

// The code point of a two-byte sequence, 0 where it is invalid.
uint16_t double_byte_code(uint8_t lead, uint8_t trail);
uint16_t single_byte_code(uint8_t byte);

// Adds the glyph of a code point; false when the table is full or the code
// point already has one.
bool add_glyph(uint32_t code_point, const Glyph& glyph);

// Whether a glyph was prepared for the code point.
bool has_glyph(uint32_t code_point);

// The glyph prepared for the code point, or nullptr.
const Glyph* find_glyph(uint32_t code_point);

// Whether any glyph was prepared.
bool glyphs_ready();

// Decodes the Shift-JIS character at `text` into a code point (U+FFFD for an
// invalid sequence). Returns the bytes it takes, 0 at the terminating zero.
int32_t decode_shift_jis(const char* text, uint32_t& code_point);

// Writes the Shift-JIS text as UTF-8 to the file.
void write_text_utf8(std::FILE* file, const char* text);

// Converts the Shift-JIS text into zero-terminated UTF-8, cut to fit out_size.
void shift_jis_to_utf8(const char* text, char* out, std::size_t out_size);

// Sets the ink pixels of the text's glyphs, top-left corner at (x, y), to
// `colour` in a width x height picture of 8-bit pixels `pitch` bytes apart;
// pixels outside the picture and between the strokes are left alone.
// Returns the x where the text ends, after the last glyph's advance.
int64_t draw_glyphs(uint8_t* pixels, int32_t width, int32_t height, int32_t pitch, int32_t x, int32_t y,
                    const char* text, uint8_t colour);
