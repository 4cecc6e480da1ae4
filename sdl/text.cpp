/*
 * Fills the decoding and glyph tables once, so that drawing text later needs no font library.
 * init_text builds the Shift-JIS table with iconv, finds the font file, maps it and turns each
 * needed character into a 16-pixel-wide bitmap. The decoding table must come first, because the
 * glyph set and the given texts are read through it. The font, its mapping and SDL_ttf are
 * released before init_text returns.
 */
#include "sdl/text.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <iconv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t font_size = 16;
// find_font_file compares this name exactly with the family fontconfig reports.
constexpr const char* font_family = "Unifont-JP";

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
  // Returns the converter to its initial state, so that a refused sequence cannot affect the next
  // one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // Exactly one 4-byte code point must come out and the whole input must be used; anything else
  // counts as no character.
  if (result == static_cast<std::size_t>(-1) || in_left != 0 || out_left != 0) return 0;
  // Puts the little-endian bytes together: 0x82 0xA0 converts to 42 30 00 00, which is 0x3042.
  // Codes above 0xFFFF do not fit the 16-bit result and become 0.
  uint32_t code = uint32_t{out[0]} | uint32_t{out[1]} << 8 | uint32_t{out[2]} << 16 |
                  uint32_t{out[3]} << 24;
  return code <= 0xFFFF ? static_cast<uint16_t>(code) : 0;
}

bool build_decoding_table(char* error, std::size_t error_size) {
  iconv_t cd = iconv_open("UTF-32LE", "CP932");
  // The second name is tried only where iconv does not know CP932.
  if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-32LE", "SHIFT_JIS");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    set_error(error, error_size, "iconv cannot convert from Shift-JIS", std::strerror(errno));
    return false;
  }
  // Starts at 1 because byte 0 ends a string. Lead bytes are skipped, as they are no character on
  // their own.
  for (int32_t b = 1; b < 256; ++b) {
    if (is_shift_jis_lead_byte(static_cast<uint8_t>(b))) continue;
    char byte = static_cast<char>(b);
    set_single_byte_code(static_cast<uint8_t>(b), convert_one(cd, &byte, 1));
  }
  for (int32_t lead = 0x81; lead <= 0xFC; ++lead) {
    if (!is_shift_jis_lead_byte(static_cast<uint8_t>(lead))) continue;
    // Runs over the whole trail range without sorting out the gaps: pairs that iconv refuses, such
    // as those ending in 0x7F, are stored as 0.
    for (int32_t trail = 0x40; trail <= 0xFC; ++trail) {
      char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      set_double_byte_code(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail), convert_one(cd, pair, 2));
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
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // fontconfig answers with the closest font it has, even when the family is not installed, hence
  // the comparison of the family name below.
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  bool found = false;
  FcChar8* family = nullptr;
  FcChar8* file = nullptr;
  if (match != nullptr && FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
      std::strcmp(reinterpret_cast<const char*>(family), font_family) == 0 &&
      FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    // A path that does not fit counts as not found. It is copied here because the string belongs
    // to the match, which is destroyed next.
    found = std::snprintf(path, path_size, "%s", reinterpret_cast<const char*>(file)) <
            static_cast<int>(path_size);
  }
  if (match != nullptr) FcPatternDestroy(match);
  FcConfigDestroy(config);
  return found;
}

// The face's file mapped into memory. Through a file the font library would
// seek and read for each glyph, tens of thousands of calls at start-up; read
// whole, the 5 MB would cost several milliseconds of page faults. Mapped,
// only the pages of the glyphs rendered are read, and nothing is copied.
struct MappedFile {
  void* bytes;
  std::size_t size;
};

bool map_file(const char* path, MappedFile& file, char* error, std::size_t error_size) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) {
    set_error(error, error_size, path, std::strerror(errno));
    if (fd >= 0) close(fd);
    return false;
  }
  // An empty file cannot be mapped, and the upper limit keeps the size within the int that
  // init_text passes to SDL.
  if (info.st_size <= 0 || info.st_size > INT32_MAX) {
    set_error(error, error_size, path, info.st_size <= 0 ? "empty, not a font" : "too large for a font");
    close(fd);
    return false;
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  void* bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // Saved before close, which may change errno. The mapping itself stays valid once the descriptor
  // is closed.
  const int mapping_error = errno;
  close(fd);
  if (bytes == MAP_FAILED) {
    set_error(error, error_size, path, std::strerror(mapping_error));
    return false;
  }
  file = MappedFile{bytes, size};
  return true;
}

// Leaves the table alone for a code above 0xFFFF, one that already has a glyph, one the font lacks
// or one that fails to render. Repeated characters therefore cost only a lookup.
void rasterise(TTF_Font* font, uint32_t code_point) {
  if (code_point > 0xFFFF || has_glyph(code_point)) return;
  if (TTF_GlyphIsProvided32(font, code_point) == 0) return;
  SDL_Surface* picture = TTF_RenderGlyph32_Solid(font, code_point, SDL_Color{255, 255, 255, 255});
  if (picture == nullptr) return;
  Glyph glyph{};
  int32_t advance = 0;
  TTF_GlyphMetrics32(font, code_point, nullptr, nullptr, nullptr, nullptr, &advance);
  // Glyphs come in two widths: an advance of 8 or less gives a half-width cell, anything more a
  // full one of 16.
  glyph.width = advance <= 8 ? 8 : 16;
  // The picture is cut to 16 columns and glyph_height rows, so the shifts and row indices below
  // stay in range.
  const int32_t width = picture->w < 16 ? picture->w : 16;
  const int32_t height = picture->h < glyph_height ? picture->h : glyph_height;
  const auto* pixels = static_cast<const uint8_t*>(picture->pixels);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      if (pixels[y * picture->pitch + x] != 0) {
        // Bit x stands for column x, with the leftmost pixel in the lowest bit: pixels at columns
        // 0 and 3 give 1 + 8 = 9.
        glyph.rows[y] = static_cast<uint16_t>(glyph.rows[y] | 1u << x);
      }
    }
  }
  SDL_FreeSurface(picture);
  add_glyph(code_point, glyph);
}

void rasterise_text(TTF_Font* font, const char* text) {
  uint32_t code_point = 0;
  // The decoder returns the number of bytes it used, which moves the text on; 0 ends the loop.
  for (int32_t n; (n = decode_shift_jis(text, code_point)) != 0; text += n) {
    rasterise(font, code_point);
  }
}

// Printable ASCII, the half-width katakana, the non-kanji rows of JIS X 0208
// (symbols, digits, Latin, kana, Greek, Cyrillic, box drawing) and every
// character of the given texts: all of it fits the glyph table.
void rasterise_glyph_set(TTF_Font* font, const char* const* texts, std::size_t count) {
  for (uint32_t c = 0x20; c <= 0x7E; ++c) rasterise(font, c);
  for (int32_t b = 0xA1; b <= 0xDF; ++b) rasterise(font, single_byte_code(static_cast<uint8_t>(b)));
  // Each lead byte covers two rows of 94 characters, so these four cover rows 1 to 8.
  for (int32_t lead = 0x81; lead <= 0x84; ++lead) {
    for (int32_t trail = 0x40; trail <= 0xFC; ++trail) {
      const uint16_t code = double_byte_code(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail));
      if (code != 0) rasterise(font, code);
    }
  }
  for (std::size_t i = 0; i < count; ++i) rasterise_text(font, texts[i]);
}

}  // namespace

bool init_text(const char* const* texts, std::size_t count, char* error, std::size_t error_size) {
  // Once the glyphs are ready the arguments are not looked at, so a later call adds no characters
  // for new texts.
  if (glyphs_ready()) return true;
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
  MappedFile file{};
  if (!map_file(path, file, error, error_size)) {
    TTF_Quit();
    return false;
  }
  // The stream reads straight from the mapping, which must therefore outlast the font. The 1 makes
  // SDL_ttf close the stream, also when opening fails.
  TTF_Font* font = TTF_OpenFontRW(SDL_RWFromConstMem(file.bytes, static_cast<int>(file.size)), 1, font_size);
  if (font == nullptr) {
    set_error(error, error_size, "SDL_ttf cannot open the Unifont-JP face", TTF_GetError());
    munmap(file.bytes, file.size);
    TTF_Quit();
    return false;
  }
  rasterise_glyph_set(font, texts, count);
  TTF_CloseFont(font);
  // Only after the font is closed, since it reads its glyphs from these pages.
  munmap(file.bytes, file.size);
  TTF_Quit();
  return true;
}
