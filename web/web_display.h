// The web display: the drawing contract on the shared software surfaces of
// draw/soft_display.h, filled from the packed pictures and glyphs, shown
// as RGBA pixels that the page puts on its canvas.
#pragma once

#include <cstdint>

#include "draw/display.h"
#include "draw/soft_display.h"

// Creates the surfaces and loads the palette, the sprite sheet (colour key 1),
// the backdrop, the decoding table and the glyphs from the packed data.
void init_display();

// front_surface through the palette: 640 x 480 pixels of red, green, blue and
// alpha bytes, row after row.
void present_rgba(uint8_t* out);

// The same for a 640 x 480 picture of palette indices, rows `pitch` bytes apart.
void present_rgba_pixels(const uint8_t* pixels, int32_t pitch, uint8_t* out);
