// Text for the SDL display: fills the shared decoding and glyph tables of
// draw/text_glyphs.h once, from iconv and the Japanese Unifont face.
#pragma once

#include <cstddef>

#include "draw/text_glyphs.h"

// Builds the Shift-JIS decoding table with iconv, finds the Japanese Unifont
// face through fontconfig and rasterises printable ASCII, the half-width
// katakana, the non-kanji rows of JIS X 0208 and every character of the
// `count` given texts. On failure writes a message into `error` and returns
// false. Harmless to call again.
bool init_text(const char* const* texts, std::size_t count, char* error, std::size_t error_size);
