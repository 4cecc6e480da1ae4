// Writing a picture as a Windows bitmap file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/palette.h"
#include "tools/raster.h"

// An uncompressed 8-bit bitmap: file header, 40-byte info header, a full
// 256-entry colour table at byte 54, rows from the bottom up.
std::vector<uint8_t> encode_bitmap(const Image& im, const std::array<Rgb, 256>& palette);

// False when the file cannot be written completely.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);
