// The lifecycle every display shares, declared once. Each display keeps its
// own init_display, since what it needs to start differs (a window, a list
// of texts); after that the platform's start-up and exit use these alike.
#pragma once

#include <cstdint>

#include "draw/draw.h"

// Releases every object of the display that exists; harmless to call again.
void release_display();

// Loads palette_entries into the display palette.
void apply_palette_entries();

// Makes a palette index the source colour key of keyed copies from the surface.
void set_colour_key(Surface* surface, uint8_t index);
