// The drawing contract of platform/draw.h on 8-bit surfaces in memory: the
// four surfaces over static storage, the copy loops, the fills, text through
// the glyph table of platform/text_glyphs.h, the flip and the draw log.
// Every display that draws in software (the SDL display, the web page) uses
// it and adds its own palette, pictures and presentation.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/draw.h"

struct SoftSurface {
  uint8_t* pixels;
  int32_t width;
  int32_t height;
  int32_t pitch;
  int32_t colour_key;  // -1: none
};

// Points the four surface handles at their storage, every pixel 0, no
// colour key, palette_entries black.
void init_soft_surfaces();

// Sets the four surface handles to null.
void release_soft_surfaces();

// The pixels behind a handle, or nullptr.
SoftSurface* soft_surface(Surface* surface);

// Which of the four buffers a handle names (0 to 3), -1 for none; the flip
// exchanges the buffers of front_surface and back_surface.
int32_t soft_surface_index(const Surface* surface);

// Makes a palette index the source colour key of keyed copies from the surface.
void set_soft_colour_key(Surface* surface, uint8_t index);

// Nearest entry of palette_entries to an RGB colour; ties go to the lower index.
uint8_t nearest_palette_index(uint8_t red, uint8_t green, uint8_t blue);

// When set, every drawing operation writes one line to `log`, arguments as
// passed (before clipping); nullptr turns logging off.
void set_draw_log(std::FILE* log);
