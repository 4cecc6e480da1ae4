// Asset loading for the SDL display: the palette and the two pictures.
//
// Every loader returns false on failure and writes the game's message
// "%s ファイルが見つかりません" (Shift-JIS, the file name as passed) into the
// caller's buffer; the caller decides how to end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "draw/draw.h"

// Reads the colour table of an 8-bit bitmap file into palette_entries and
// loads it into the display palette. A missing file and one that is short or
// not an 8-bit bitmap with a full colour table fail alike.
bool load_palette(const char* file_name, char* error, std::size_t error_size);

// Loads a bitmap file as a width x height picture (scaled by nearest neighbour
// when its size differs) and copies it to (x, y) of the surface. An 8-bit file
// whose colour table equals the display palette keeps its pixel indices; any
// other file has each colour matched to the nearest palette entry.
bool load_bitmap(Surface* surface, const char* file_name, int32_t x, int32_t y, int32_t width,
                 int32_t height, char* error, std::size_t error_size);

// The start-up sequence, after init_display: palette from GM2.bmp, colour key
// 1 on the sprite sheet, GM2.bmp into sprite_surface, cell111.bmp into
// backdrop_surface. The files are looked for in `asset_directory` (the
// working directory when it is empty or nullptr); the first failure stops it.
bool load_assets(const char* asset_directory, char* error, std::size_t error_size);
