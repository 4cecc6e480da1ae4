/*
 * Loads a bitmap's colour table by way of local buffers, writing the first palette entry only
 * after both reads and the header check have succeeded.
 */
#include "draw/palette_file.h"

#include <cstdio>

namespace {

constexpr long colour_table_offset = 54;
constexpr int header_bytes = 54;
constexpr int table_bytes = 256 * 4;

uint32_t read_le(const unsigned char* bytes, int count) {
  uint32_t value = 0;
  // Goes from the last byte down, so 40, 0, 0, 0 gives 40 whatever the machine's byte order.
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

bool is_palette_bitmap(const unsigned char* header) {
  // Info header fields: its size at byte 14, bits per pixel at 28, colours used at 46, where 0
  // means all 256.
  return header[0] == 'B' && header[1] == 'M' && read_le(header + 14, 4) == 40 &&
         read_le(header + 28, 2) == 8 &&
         (read_le(header + 46, 4) == 0 || read_le(header + 46, 4) == 256);
}

}  // namespace

PaletteFileResult read_palette_file(const char* file_name, PaletteEntry entries[256]) {
  std::FILE* file = std::fopen(file_name, "rb");
  if (file == nullptr) return PaletteFileResult::cannot_open;
  unsigned char header[header_bytes];
  unsigned char table[table_bytes];
  // The header check comes last, so it never looks at a partly read buffer.
  bool ok = std::fread(header, 1, header_bytes, file) == header_bytes &&
            std::fseek(file, colour_table_offset, SEEK_SET) == 0 &&
            std::fread(table, 1, table_bytes, file) == table_bytes && is_palette_bitmap(header);
  std::fclose(file);
  if (!ok) return PaletteFileResult::not_a_palette_bitmap;
  for (int i = 0; i < 256; ++i) {
    entries[i] = PaletteEntry{table[4 * i + 2], table[4 * i + 1], table[4 * i], 1};
  }
  return PaletteFileResult::ok;
}
