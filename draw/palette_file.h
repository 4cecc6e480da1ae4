// Reads the colour table of an 8-bit Windows bitmap file into palette entries.
#pragma once

#include "draw/draw.h"

enum class PaletteFileResult { ok, cannot_open, not_a_palette_bitmap };

// Entry i takes red, green and blue of the file's colour-table entry i (stored
// blue, green, red, reserved from byte 54 on) and flags 1. The file must be an
// 8-bit bitmap with a 40-byte info header and a full 256-entry colour table;
// anything else (a short file included) is refused and `entries` is left as it was.
PaletteFileResult read_palette_file(const char* file_name, PaletteEntry entries[256]);
