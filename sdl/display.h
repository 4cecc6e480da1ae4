// The SDL display: the drawing contract on the shared software surfaces of
// draw/soft_display.h, with an SDL palette and an SDL surface over each
// buffer for loading pictures, presenting and writing pictures.
//
// It needs no window and no video device: the surfaces live in memory. The
// desktop program presents front_surface through a texture; the headless
// runner writes it to pictures.
#pragma once

#include <cstddef>
#include <cstdint>

#include "draw/display.h"
#include "draw/soft_display.h"

struct SDL_Surface;

// Creates the four surfaces and the palette (all entries black) and prepares
// the glyphs of the font for the `count` texts the game draws (and common
// characters besides). On failure writes a message into `error` and returns
// false.
bool init_display(const char* const* texts, std::size_t count, char* error, std::size_t error_size);

// The SDL surface over the pixels behind a handle, for reading and writing
// them (see soft_surface); it follows the buffer, so after a flip
// sdl_surface(front_surface) is the other one.
SDL_Surface* sdl_surface(Surface* surface);

// The same, for reading only.
const SDL_Surface* sdl_surface_view(const Surface* surface);
