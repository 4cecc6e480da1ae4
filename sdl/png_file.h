// PNG files written with every write and the close checked: a full disk or a
// file-size limit is a failure, never a short file reported as saved.
#pragma once

#include <SDL.h>

#include <cstddef>

// Writes the surface as a PNG file at `path` (created, or emptied; with
// `fresh`, only created: a file already there is an error). On failure the
// partial file is removed and the reason is in `error`.
bool write_png_file(SDL_Surface* surface, const char* path, bool fresh, char* error, std::size_t error_size);
