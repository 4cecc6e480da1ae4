// Asset loading for the DirectDraw display: the palette and the two pictures.
#pragma once

#include "draw/draw.h"

// Palette from GM2.bmp, colour key 1 on the sprites, GM2.bmp into the sprite
// surface and cell111.bmp into the backdrop. A file that cannot be loaded ends
// the program with a message naming it.
void load_assets();

// Reads the palette file into palette_entries and the display palette.
void load_palette(const char* file_name);

// Copies the width x height picture of the bitmap file to (x, y) of the
// surface; false, with the surface untouched, when the file is missing or
// fails the bitmap check.
bool load_bitmap_file(Surface* surface, const char* file_name, int x, int y, int width, int height);

// load_bitmap_file, ending the program with a message naming the file when it fails.
void load_bitmap(Surface* surface, const char* file_name, int x, int y, int width, int height);
