/*
 * Turns an indexed picture and its palette into the bytes of a bitmap in memory, and separately
 * writes such bytes to disk. Numbers go out low byte first whatever the machine's own order.
 */
#include "tools/bmp_writer.h"

#include <cstdio>

namespace {

void put_u16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  put_u16(out, v & 0xffffu);
  put_u16(out, v >> 16);
}

}  // namespace

std::vector<uint8_t> encode_bitmap(const Image& im, const std::array<Rgb, 256>& palette) {
  // Rows are padded to a multiple of four bytes: a width of 641 gives 644.
  const auto row_bytes = static_cast<uint32_t>((im.width + 3) / 4 * 4);
  const uint32_t pixel_bytes = row_bytes * static_cast<uint32_t>(im.height);
  // The pixels start at byte 1078, after both headers and the colour table.
  const uint32_t offset = 14 + 40 + 256 * 4;
  std::vector<uint8_t> out;
  out.reserve(offset + pixel_bytes);
  out.push_back('B');
  out.push_back('M');
  put_u32(out, offset + pixel_bytes);
  put_u32(out, 0);
  put_u32(out, offset);
  put_u32(out, 40);
  put_u32(out, static_cast<uint32_t>(im.width));
  // A positive height declares rows stored bottom up, which the pixel loop must follow.
  put_u32(out, static_cast<uint32_t>(im.height));
  put_u16(out, 1);  // planes
  put_u16(out, 8);  // bits per pixel
  put_u32(out, 0);  // no compression
  put_u32(out, pixel_bytes);
  put_u32(out, 2835);  // 72 dots per inch
  put_u32(out, 2835);
  put_u32(out, 256);  // colours used
  put_u32(out, 0);    // all of them important
  for (const Rgb& c : palette) {
    out.push_back(c.b);
    out.push_back(c.g);
    out.push_back(c.r);
    out.push_back(0);
  }
  for (int32_t y = im.height - 1; y >= 0; --y) {
    for (int32_t x = 0; x < im.width; ++x) out.push_back(get(im, x, y));
    for (int32_t x = im.width; x < static_cast<int32_t>(row_bytes); ++x) out.push_back(0);
  }
  return out;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing comes first so that the file is closed even after a short write; buffered bytes can
  // still fail here.
  return std::fclose(file) == 0 && written;
}
