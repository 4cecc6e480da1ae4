// What the web build has instead of files and a font: the palette and the
// pictures as the SDL display loads them, the SDL display's Shift-JIS
// decoding table and glyphs, and the samples of the sound effects. Written at
// build time by tools/make_web_data.
#pragma once

#include <cstdint>

#include "draw/draw.h"
#include "common/sound_events.h"
#include "draw/text_glyphs.h"

struct WebGlyph {
  uint16_t code_point;
  Glyph glyph;
};

extern const PaletteEntry web_palette_entries[256];
// 640 x 480 palette indices, row after row.
extern const uint8_t web_sprite_sheet[screen_width * screen_height];
extern const uint8_t web_backdrop[screen_width * screen_height];

// Code points of Shift-JIS characters, 0 where a sequence is invalid: single
// bytes, and pairs by lead byte (0x81..0x9F, then 0xE0..0xFC) and trail byte.
extern const uint16_t web_single_byte[256];
extern const uint16_t web_double_byte[60][256];

extern const WebGlyph web_glyphs[];
extern const int32_t web_glyph_count;

// An effect's file as 16-bit mono samples at sound_rate; none for stop_loop.
struct WebSound {
  const int16_t* samples;
  int32_t length;
};

extern const WebSound web_sounds[sound_event_count];
