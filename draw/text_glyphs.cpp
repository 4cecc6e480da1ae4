/*
 * Turns zero-terminated Shift-JIS text into code points, and those into UTF-8 or into pixels of an
 * 8-bit picture. Two static tables drive it: the decoding table, indexed by byte values, and the
 * glyph store, reached from a code point through glyph_slot. Both must be filled before text is
 * converted or drawn, since an empty entry decodes to U+FFFD and a missing glyph leaves only a
 * gap. The two conversions and the drawing share one loop over decode_shift_jis, which ends when
 * that returns 0.
 */
#include "draw/text_glyphs.h"

#include "draw/pixel_loops.h"

#include <bit>
#include <cstring>

namespace {

constexpr uint32_t replacement_character = 0xFFFD;

// Slot 0 is taken, so 1023 glyphs fit.
constexpr int32_t glyph_room = 1024;
Glyph glyphs[glyph_room];
int32_t glyph_count = 1;  // slot 0 means "no glyph"

// The rows of each glyph from its first inked row to its last: only they
// are drawn (none for a blank, such as a space).
struct InkRows {
  uint8_t first, count;
};
InkRows ink_rows[glyph_room];
// Index into glyphs and ink_rows for each code point up to 0xFFFF; 0 where no glyph was added.
uint16_t glyph_slot[0x10000];

uint16_t single_byte[256];
uint16_t double_byte[60][256];

// Packs the two lead ranges into 60 rows without a gap: 0x81 to 0x9F give 0 to 30, 0xE0 to 0xFC
// give 31 to 59. Other bytes would index outside double_byte, so callers test the lead byte first.
int32_t lead_row(uint8_t b) { return b <= 0x9F ? b - 0x81 : b - 0xE0 + 31; }

// Encodes a code point as UTF-8 into out (room for 4 bytes); returns the length.
int32_t encode_utf8(uint32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | c >> 6);
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  // Three bytes are enough because the decoder yields 16-bit values only: 0x3042 becomes E3 81 82.
  out[0] = static_cast<char>(0xE0 | c >> 12);
  out[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
  out[2] = static_cast<char>(0x80 | (c & 0x3F));
  return 3;
}

// The font's advance for a prepared glyph; otherwise 8 for the half-width
// ranges and 16 for the rest.
int32_t advance_of(uint32_t c) {
  if (c <= 0xFFFF && glyph_slot[c] != 0) return glyphs[glyph_slot[c]].width;
  const bool half_width = c < 0x100 || (c >= 0xFF61 && c <= 0xFF9F);
  return half_width ? 8 : 16;
}

}  // namespace

bool is_shift_jis_lead_byte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

void set_single_byte_code(uint8_t byte, uint16_t code_point) { single_byte[byte] = code_point; }

void set_double_byte_code(uint8_t lead, uint8_t trail, uint16_t code_point) {
  if (is_shift_jis_lead_byte(lead)) double_byte[lead_row(lead)][trail] = code_point;
}

uint16_t double_byte_code(uint8_t lead, uint8_t trail) {
  return is_shift_jis_lead_byte(lead) ? double_byte[lead_row(lead)][trail] : 0;
}

uint16_t single_byte_code(uint8_t byte) { return single_byte[byte]; }

bool add_glyph(uint32_t code_point, const Glyph& glyph) {
  // The first glyph of a code point stays; a second one is refused, not swapped in.
  if (code_point > 0xFFFF || glyph_slot[code_point] != 0 || glyph_count == glyph_room) return false;
  glyphs[glyph_count] = glyph;
  InkRows ink{0, 0};
  for (int32_t row = 0; row < glyph_height; ++row) {
    if (glyph.rows[row] == 0) continue;
    if (ink.count == 0) ink.first = static_cast<uint8_t>(row);
    // The count spans blank rows between inked ones: ink in rows 3 and 9 alone gives first 3,
    // count 7.
    ink.count = static_cast<uint8_t>(row + 1 - ink.first);
  }
  ink_rows[glyph_count] = ink;
  glyph_slot[code_point] = static_cast<uint16_t>(glyph_count++);
  return true;
}

bool has_glyph(uint32_t code_point) { return code_point <= 0xFFFF && glyph_slot[code_point] != 0; }

const Glyph* find_glyph(uint32_t code_point) {
  return has_glyph(code_point) ? &glyphs[glyph_slot[code_point]] : nullptr;
}

bool glyphs_ready() { return glyph_count > 1; }

int32_t decode_shift_jis(const char* text, uint32_t& code_point) {
  const auto first = static_cast<uint8_t>(text[0]);
  if (first == 0) return 0;
  if (!is_shift_jis_lead_byte(first)) {
    code_point = single_byte[first] != 0 ? single_byte[first] : replacement_character;
    return 1;
  }
  // After a lead byte this may read the terminating zero. It is below 0x40, so just the lead byte
  // is consumed and the next call stops at the zero.
  const auto second = static_cast<uint8_t>(text[1]);
  const bool trail = second >= 0x40 && second <= 0xFC;
  const uint16_t decoded = trail ? double_byte[lead_row(first)][second] : 0;
  code_point = decoded != 0 ? decoded : replacement_character;
  // A second byte out of range is left to be decoded by itself; one in range without a table entry
  // is consumed together with its lead.
  return trail ? 2 : 1;
}

void write_text_utf8(std::FILE* file, const char* text) {
  uint32_t code_point = 0;
  char bytes[4];
  for (int32_t n; (n = decode_shift_jis(text, code_point)) != 0; text += n) {
    std::fwrite(bytes, 1, static_cast<std::size_t>(encode_utf8(code_point, bytes)), file);
  }
}

void shift_jis_to_utf8(const char* text, char* out, std::size_t out_size) {
  if (out_size == 0) return;
  std::size_t used = 0;
  uint32_t code_point = 0;
  char bytes[4];
  for (int32_t n; (n = decode_shift_jis(text, code_point)) != 0; text += n) {
    const auto length = static_cast<std::size_t>(encode_utf8(code_point, bytes));
    // The >= keeps a byte for the terminator, and a character that does not fit is dropped whole:
    // three bytes need an out_size of at least 4.
    if (used + length >= out_size) break;
    std::memcpy(out + used, bytes, length);
    used += length;
  }
  out[used] = '\0';
}

static_assert(glyph_height == 16, "the glyphs are drawn as 16 x 16 cells");

int64_t draw_glyphs(uint8_t* pixels, int32_t width, int32_t height, int32_t pitch, int32_t x, int32_t y,
                    const char* text, uint8_t colour) {
  // 64 bits wide, so that adding advances to an x near the int32_t limit does not overflow.
  int64_t pen = x;
  uint32_t code_point = 0;
  for (int32_t n; (n = decode_shift_jis(text, code_point)) != 0; text += n) {
    const uint16_t slot = code_point <= 0xFFFF ? glyph_slot[code_point] : 0;
    // Slot 0 is never written and stays all zero: a character without a glyph draws nothing but
    // still advances the pen.
    const Glyph& glyph = glyphs[slot];
    if (pen >= 0 && pen + 16 <= width && y >= 0 && int64_t{y} + glyph_height <= height) {
      // The whole 16 x 16 cell is inside: its inked rows, without a branch on their bits.
      const InkRows ink = ink_rows[slot];
      if (ink.count != 0) {
        set_cell_pixels(pixels + (int64_t{y} + ink.first) * pitch + pen, pitch, glyph.rows + ink.first, ink.count,
                        colour);
      }
    } else {
      for (int32_t row = 0; row < glyph_height; ++row) {
        // A cell that crosses the picture's border is taken row by row, and rows above or below
        // the picture are skipped before any pixel address is formed.
        const int64_t py = int64_t{y} + row;
        if (glyph.rows[row] == 0 || py < 0 || py >= height) continue;
        set_bit_pixels(pixels + py * pitch, pen, glyph.rows[row], width, colour);
      }
    }
    pen += advance_of(code_point);
  }
  return pen;
}
