// The SDL display: the drawing contract of platform/draw.h on 8-bit SDL surfaces.
//
// It needs no window and no video device: the surfaces live in memory. The
// desktop program presents front_surface through a texture; the headless
// runner writes it to pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/draw.h"

struct SDL_Surface;

// Creates the four surfaces and the palette (all entries black) and prepares
// the font's glyphs. On failure writes a message into `error` and returns false.
bool init_display(char* error, std::size_t error_size);

// Frees everything init_display made; harmless to call again.
void release_display();

// Loads palette_entries into the display palette (every surface shares it).
void apply_palette_entries();

// Makes a palette index the source colour key of keyed copies from the surface.
void set_colour_key(Surface* surface, uint8_t index);

// The SDL surface behind a handle.
SDL_Surface* sdl_surface(Surface* surface);

// Nearest palette entry to an RGB colour; ties go to the lower index.
uint8_t nearest_palette_index(uint8_t red, uint8_t green, uint8_t blue);

// When set, every drawing operation writes one line to `log`, arguments as
// passed (before clipping); nullptr turns logging off.
void set_draw_log(std::FILE* log);
