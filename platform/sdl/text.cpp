/*
 * Decodes Shift-JIS text and either draws it as bitmap glyphs or converts it to UTF-8. init_text
 * fills static tables once: iconv supplies the code point of each byte sequence, then the font
 * supplies the bitmaps, in that order because choosing the glyphs already needs the decoder.
 * Afterwards the drawing and converting functions share one loop: decode_shift_jis yields a code
 * point and a byte count, the text pointer moves on by that count, and 0 ends it. Before init_text
 * the tables are zero, so any character decodes to U+FFFD.
 */
#include "platform/sdl/text.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>
#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstring>

#include "game/texts.h"

namespace {

constexpr uint32_t replacement_character = 0xFFFD;
constexpr int32_t font_size = 16;
constexpr const char* font_family = "Unifont-JP";

// One glyph: bit x of rows[y] is the pixel (x, y); width is the advance.
struct Glyph {
  // The lowest bit is the leftmost pixel: ink at x = 0 and x = 3 gives 0x0009.
  uint16_t rows[glyph_height];
  uint8_t width;
};

// Counts the unused slot 0, so 1023 glyphs fit.
constexpr int32_t glyph_room = 1024;
Glyph glyphs[glyph_room];
int32_t glyph_count = 1;  // slot 0 means "no glyph"
// Index into glyphs for each 16-bit code point. Zero leads to the empty slot 0, so a lookup needs
// no separate test for a missing glyph.
uint16_t glyph_slot[0x10000];

// Code points of Shift-JIS characters, 0 where a sequence is invalid. Lead
// bytes 0x81..0x9F and 0xE0..0xFC start a two-byte character.
uint16_t single_byte[256];
// One row per lead byte: 31 for 0x81..0x9F and 29 for 0xE0..0xFC make 60.
uint16_t double_byte[60][256];

bool is_lead_byte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Closes the gap between the two lead ranges: 0x9F gives row 30 and 0xE0 gives row 31. The
// argument must be a lead byte, otherwise the row can fall outside double_byte.
int32_t lead_row(uint8_t b) { return b <= 0x9F ? b - 0x81 : b - 0xE0 + 31; }

void set_error(char* error, std::size_t error_size, const char* what, const char* detail) {
  std::snprintf(error, error_size, "%s%s%s", what, detail[0] != '\0' ? ": " : "", detail);
}

// Converts one Shift-JIS sequence of 1 or 2 bytes; 0 when iconv refuses it.
uint16_t convert_one(iconv_t cd, const char* bytes, std::size_t size) {
  char in[2] = {bytes[0], size > 1 ? bytes[1] : '\0'};
  unsigned char out[4] = {};
  char* in_pointer = in;
  char* out_pointer = reinterpret_cast<char*>(out);
  std::size_t in_left = size, out_left = sizeof out;
  std::size_t result = iconv(cd, &in_pointer, &in_left, &out_pointer, &out_left);
  // Puts the converter back into its initial state, so a refused sequence cannot affect the next
  // one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // Requires that the input was used up and that exactly one four-byte code point came out.
  if (result == static_cast<std::size_t>(-1) || in_left != 0 || out_left != 0) return 0;
  // Assembled byte by byte, so the host's byte order does not matter: 0x82 0xA0 yields the bytes
  // 42 30 00 00, which is U+3042.
  uint32_t code = uint32_t{out[0]} | uint32_t{out[1]} << 8 | uint32_t{out[2]} << 16 |
                  uint32_t{out[3]} << 24;
  return code <= 0xFFFF ? static_cast<uint16_t>(code) : 0;
}

bool build_decoding_table(char* error, std::size_t error_size) {
  iconv_t cd = iconv_open("UTF-32LE", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-32LE", "SHIFT_JIS");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    set_error(error, error_size, "iconv cannot convert from Shift-JIS", std::strerror(errno));
    return false;
  }
  // Starts at 1 because 0 ends a text. Lead bytes keep 0 here, as they mean nothing alone.
  for (int32_t b = 1; b < 256; ++b) {
    if (is_lead_byte(static_cast<uint8_t>(b))) continue;
    char byte = static_cast<char>(b);
    single_byte[b] = convert_one(cd, &byte, 1);
  }
  for (int32_t lead = 0x81; lead <= 0xFC; ++lead) {
    if (!is_lead_byte(static_cast<uint8_t>(lead))) continue;
    for (int32_t trail = 0x40; trail <= 0xFC; ++trail) {
      char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      double_byte[lead_row(static_cast<uint8_t>(lead))][trail] = convert_one(cd, pair, 2);
    }
  }
  iconv_close(cd);
  return true;
}

// The file of the Japanese Unifont face, through a fontconfig configuration
// of its own that is gone again afterwards.
bool find_font_file(char* path, std::size_t path_size) {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return false;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(font_family));
  // fontconfig expects both substitutions to be applied to a pattern before it is matched.
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  bool found = false;
  FcChar8* family = nullptr;
  FcChar8* file = nullptr;
  // FcFontMatch returns the closest font even when the wanted family is not installed, so the
  // family name has to be compared.
  if (match != nullptr && FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
      std::strcmp(reinterpret_cast<const char*>(family), font_family) == 0 &&
      FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    // Copied now because the string belongs to `match`, destroyed below. snprintf returns the full
    // length, so a path that would be cut counts as not found.
    found = std::snprintf(path, path_size, "%s", reinterpret_cast<const char*>(file)) <
            static_cast<int>(path_size);
  }
  if (match != nullptr) FcPatternDestroy(match);
  FcConfigDestroy(config);
  return found;
}

void rasterise(TTF_Font* font, uint32_t code_point) {
  // Repeated characters end here, which lets the callers pass overlapping sets without using up
  // slots. A full table drops further glyphs silently.
  if (code_point > 0xFFFF || glyph_slot[code_point] != 0 || glyph_count == glyph_room) return;
  if (TTF_GlyphIsProvided32(font, code_point) == 0) return;
  // The solid mode gives an 8-bit picture in which 0 is background and any other value is ink.
  SDL_Surface* picture = TTF_RenderGlyph32_Solid(font, code_point, SDL_Color{255, 255, 255, 255});
  if (picture == nullptr) return;
  Glyph& glyph = glyphs[glyph_count];
  glyph = Glyph{};
  int32_t advance = 0;
  TTF_GlyphMetrics32(font, code_point, nullptr, nullptr, nullptr, nullptr, &advance);
  // Snaps the advance to a half or full cell: 8 stays 8, while 9 or more becomes 16.
  glyph.width = advance <= 8 ? 8 : 16;
  const int32_t width = picture->w < 16 ? picture->w : 16;
  const int32_t height = picture->h < glyph_height ? picture->h : glyph_height;
  const auto* pixels = static_cast<const uint8_t*>(picture->pixels);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      if (pixels[y * picture->pitch + x] != 0) {
        glyph.rows[y] = static_cast<uint16_t>(glyph.rows[y] | 1u << x);
      }
    }
  }
  SDL_FreeSurface(picture);
  // The slot is entered last, so a glyph that could not be rendered stays marked as missing.
  glyph_slot[code_point] = static_cast<uint16_t>(glyph_count++);
}

void rasterise_text(TTF_Font* font, const char* text) {
  uint32_t code_point = 0;
  for (int32_t n; (n = decode_shift_jis(text, code_point)) != 0; text += n) {
    rasterise(font, code_point);
  }
}

// Printable ASCII, the half-width katakana, the non-kanji rows of JIS X 0208
// (symbols, digits, Latin, kana, Greek, Cyrillic, box drawing) and every
// character of the game's texts: all of it fits glyph_room.
void rasterise_glyph_set(TTF_Font* font) {
  // The loops below ask for at most 95 + 63 + 4 * 189 = 914 glyphs, which leaves 109 of the 1023
  // slots for further characters in the texts.
  for (uint32_t c = 0x20; c <= 0x7E; ++c) rasterise(font, c);
  for (int32_t b = 0xA1; b <= 0xDF; ++b) rasterise(font, single_byte[b]);
  for (int32_t lead = 0x81; lead <= 0x84; ++lead) {
    for (int32_t trail = 0x40; trail <= 0xFC; ++trail) {
      if (double_byte[lead_row(static_cast<uint8_t>(lead))][trail] != 0) {
        rasterise(font, double_byte[lead_row(static_cast<uint8_t>(lead))][trail]);
      }
    }
  }
  // A new text with kanji must be added here; a character without a glyph is drawn as a blank gap.
  const char* const game_texts[] = {
      texts::normal_mode,   texts::invader_mode,      texts::versus_mode,
      texts::cleared,       texts::select_prompt,     texts::stage_over_prompt,
      texts::match_over_prompt, texts::dead_end,      texts::heroes_win,
      texts::invader_win,   texts::the_world,         texts::file_not_found_format,
  };
  for (const char* text : game_texts) rasterise_text(font, text);
}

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
  // Three bytes are enough because the decoding tables hold 16-bit values: U+3042 becomes E3 81
  // 82.
  out[0] = static_cast<char>(0xE0 | c >> 12);
  out[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
  out[2] = static_cast<char>(0x80 | (c & 0x3F));
  return 3;
}

// The font's advance for a prepared glyph; otherwise 8 for the half-width
// ranges and 16 for the rest.
int32_t advance_of(uint32_t c) {
  if (c <= 0xFFFF && glyph_slot[c] != 0) return glyphs[glyph_slot[c]].width;
  // 0xFF61..0xFF9F is the half-width katakana block.
  const bool half_width = c < 0x100 || (c >= 0xFF61 && c <= 0xFF9F);
  return half_width ? 8 : 16;
}

}  // namespace

bool init_text(char* error, std::size_t error_size) {
  // Glyphs from an earlier call mean the work is done. After a failure the count is still 1, so
  // another call tries again.
  if (glyph_count > 1) return true;
  if (!build_decoding_table(error, error_size)) return false;
  char path[4096];
  if (!find_font_file(path, sizeof path)) {
    set_error(error, error_size, "fontconfig finds no Unifont-JP face (package fonts-unifont)", "");
    return false;
  }
  if (TTF_Init() != 0) {
    set_error(error, error_size, "SDL_ttf cannot start", TTF_GetError());
    return false;
  }
  TTF_Font* font = TTF_OpenFont(path, font_size);
  if (font == nullptr) {
    set_error(error, error_size, "SDL_ttf cannot open the Unifont-JP face", TTF_GetError());
    TTF_Quit();
    return false;
  }
  // The bitmaps are copied into static storage here, so the font and SDL_ttf can be closed right
  // after.
  rasterise_glyph_set(font);
  TTF_CloseFont(font);
  TTF_Quit();
  return true;
}

int32_t decode_shift_jis(const char* text, uint32_t& code_point) {
  const auto first = static_cast<uint8_t>(text[0]);
  if (first == 0) return 0;
  if (!is_lead_byte(first)) {
    code_point = single_byte[first] != 0 ? single_byte[first] : replacement_character;
    return 1;
  }
  // Reading one byte further is fine at the end of a text: it is then the terminating zero, which
  // is no trail byte.
  const auto second = static_cast<uint8_t>(text[1]);
  const bool trail = second >= 0x40 && second <= 0xFC;
  const uint16_t decoded = trail ? double_byte[lead_row(first)][second] : 0;
  code_point = decoded != 0 ? decoded : replacement_character;
  // A lead byte without a valid trail takes one byte, so the following byte is decoded on its own
  // and a terminator is not skipped.
  return trail ? 2 : 1;
}

void write_text_utf8(std::FILE* file, const char* text) {
  uint32_t code_point = 0;
  char bytes[4];
  for (int32_t n; (n = decode_shift_jis(text, code_point)) != 0; text += n) {
    // encode_utf8 fills `bytes` while the arguments are evaluated, before fwrite reads them.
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
    // Keeps one byte for the terminator and never splits a character: with out_size 8, two 3-byte
    // characters fit, and a third would need 6 + 3 = 9.
    if (used + length >= out_size) break;
    std::memcpy(out + used, bytes, length);
    used += length;
  }
  out[used] = '\0';
}

bool has_glyph(uint32_t code_point) {
  return code_point <= 0xFFFF && glyph_slot[code_point] != 0;
}

void draw_glyphs(SDL_Surface* destination, int32_t x, int32_t y, const char* text, uint8_t colour) {
  auto* pixels = static_cast<uint8_t*>(destination->pixels);
  // 64 bits wide, so that a start near the int32_t limit cannot overflow as the pen advances.
  int64_t pen = x;
  uint32_t code_point = 0;
  for (int32_t n; (n = decode_shift_jis(text, code_point)) != 0; text += n) {
    const Glyph& glyph = glyphs[code_point <= 0xFFFF ? glyph_slot[code_point] : 0];
    for (int32_t row = 0; row < glyph_height; ++row) {
      const int64_t py = int64_t{y} + row;
      if (glyph.rows[row] == 0 || py < 0 || py >= destination->h) continue;
      uint8_t* line = pixels + py * destination->pitch;
      // Visits the set bits from left to right, and `bits & bits - 1` clears the lowest one:
      // 0x0009 colours pen + 0 and pen + 3, then the loop ends.
      for (uint32_t bits = glyph.rows[row]; bits != 0; bits &= bits - 1) {
        const int64_t px = pen + std::countr_zero(bits);
        if (px >= 0 && px < destination->w) line[px] = colour;
      }
    }
    pen += advance_of(code_point);
  }
}
