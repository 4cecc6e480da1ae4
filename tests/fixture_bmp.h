// Writes small bitmap files for the tests: 8-bit with a 256-entry colour table,
// or 24-bit, bottom-up rows padded to 4 bytes, as the game's assets are.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "draw/draw.h"

namespace fixture {

struct Rgb {
  uint8_t red, green, blue;
};

inline void put_le(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline std::vector<uint8_t> headers(int32_t width, int32_t height, uint16_t bits, uint32_t table_bytes,
                                    uint32_t pixel_bytes) {
  std::vector<uint8_t> out{'B', 'M'};
  put_le(out, 54 + table_bytes + pixel_bytes, 4);
  put_le(out, 0, 4);
  put_le(out, 54 + table_bytes, 4);
  put_le(out, 40, 4);
  put_le(out, static_cast<uint32_t>(width), 4);
  put_le(out, static_cast<uint32_t>(height), 4);
  put_le(out, 1, 2);
  put_le(out, bits, 2);
  put_le(out, 0, 4);
  put_le(out, pixel_bytes, 4);
  put_le(out, 2835, 4);
  put_le(out, 2835, 4);
  put_le(out, bits == 8 ? 256 : 0, 4);
  put_le(out, 0, 4);
  return out;
}

inline bool save(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// index(x, y) gives each pixel's colour-table index.
template <typename Index>
bool write_bmp8(const std::string& path, int32_t width, int32_t height, const Rgb (&table)[256],
                Index index) {
  const auto row = static_cast<uint32_t>((width + 3) & ~3);
  auto out = headers(width, height, 8, 1024, row * static_cast<uint32_t>(height));
  for (const Rgb& c : table) out.insert(out.end(), {c.blue, c.green, c.red, 0});
  for (int32_t y = height - 1; y >= 0; --y) {
    for (int32_t x = 0; x < width; ++x) out.push_back(index(x, y));
    out.resize(out.size() + row - static_cast<uint32_t>(width), 0);
  }
  return save(path, out);
}

// colour(x, y) gives each pixel's Rgb.
template <typename Colour>
bool write_bmp24(const std::string& path, int32_t width, int32_t height, Colour colour) {
  const auto row = static_cast<uint32_t>((width * 3 + 3) & ~3);
  auto out = headers(width, height, 24, 0, row * static_cast<uint32_t>(height));
  for (int32_t y = height - 1; y >= 0; --y) {
    for (int32_t x = 0; x < width; ++x) {
      const Rgb c = colour(x, y);
      out.insert(out.end(), {c.blue, c.green, c.red});
    }
    out.resize(out.size() + row - static_cast<uint32_t>(width) * 3, 0);
  }
  return save(path, out);
}

// A colour table in which every entry differs: index 0 black, 1 magenta (the
// key), 252 yellow, 255 white, the rest spread over the colour cube.
inline void game_table(Rgb (&table)[256]) {
  for (int i = 0; i < 256; ++i) {
    table[i] = Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>((i * 37) % 256),
                   static_cast<uint8_t>(255 - i)};
  }
  table[0] = Rgb{0, 0, 0};
  table[1] = Rgb{255, 0, 255};
  table[252] = Rgb{255, 255, 0};
  table[255] = Rgb{255, 255, 255};
}

// GM2.bmp and cell111.bmp for a game: the sheet's pixel (x, y) is index
// (x + 3y) % 256, the backdrop's (x + y) % 200 + 2, both with game_table().
inline bool write_game_assets(const std::string& dir) {
  Rgb table[256];
  game_table(table);
  return write_bmp8(dir + "/GM2.bmp", 640, 480, table,
                    [](int32_t x, int32_t y) { return static_cast<uint8_t>((x + 3 * y) % 256); }) &&
         write_bmp8(dir + "/cell111.bmp", 640, 480, table,
                    [](int32_t x, int32_t y) { return static_cast<uint8_t>((x + y) % 200 + 2); });
}

// The temporary folder: the test's own ($TMPDIR, which the test runner
// sets), or the system's.
inline std::string temporary_root() {
  const char* own = std::getenv("TMPDIR");
  return own != nullptr && own[0] == '/' ? own : P_tmpdir;
}

// A fresh empty directory under the temporary folder.
inline std::string temporary_directory(const char* name) {
  std::string path = temporary_root() + "/grelmont-test-" + name + "-XXXXXX";
  std::vector<char> buffer(path.begin(), path.end());
  buffer.push_back('\0');
  return mkdtemp(buffer.data()) != nullptr ? std::string(buffer.data()) : std::string();
}

}  // namespace fixture
