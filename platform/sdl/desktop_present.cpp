#include "platform/sdl/desktop_present.h"

#include <bit>
#include <cstring>

#include "platform/draw.h"

namespace {

int32_t largest_scale(int32_t output_width, int32_t output_height) {
  int32_t across = output_width / screen_width;
  int32_t down = output_height / screen_height;
  int32_t scale = across < down ? across : down;
  return scale < 1 ? 1 : scale;
}

// Byte k of a 64-bit load is the pixel at offset k.
constexpr int32_t shift_of(int32_t k) {
  return std::endian::native == std::endian::little ? 8 * k : 56 - 8 * k;
}

// Looks up eight pixels, taken in one 64-bit load, one by one: about four
// times faster here than the emulated vector gathers that the compiler makes
// of a plain loop.
void convert_eight(uint64_t eight, const uint32_t lookup[256], uint32_t* out) {
  uint32_t converted[8];
  for (int32_t k = 0; k < 8; ++k) converted[k] = lookup[(eight >> shift_of(k)) & 0xFF];
  std::memcpy(out, converted, sizeof converted);
}

// Converts the groups of eight pixels of a row that differ from the kept
// row (every group when `all`); returns whether any did.
bool update_row(const uint8_t* source, uint8_t* kept, uint32_t* out, const uint32_t lookup[256],
                bool all) {
  if (!all && std::memcmp(source, kept, screen_width) == 0) return false;
  bool changed = false;
  for (int32_t x = 0; x < screen_width; x += 8) {
    uint64_t now = 0;
    uint64_t before = 0;
    std::memcpy(&now, source + x, sizeof now);
    std::memcpy(&before, kept + x, sizeof before);
    if (!all && now == before) continue;
    std::memcpy(kept + x, &now, sizeof now);
    convert_eight(now, lookup, out + x);
    changed = true;
  }
  return changed;
}

}  // namespace

PictureRect picture_rect(int32_t output_width, int32_t output_height, int32_t scale) {
  int32_t fits = largest_scale(output_width, output_height);
  int32_t factor = scale >= 1 && scale <= fits ? scale : fits;
  int32_t width = screen_width * factor;
  int32_t height = screen_height * factor;
  return {(output_width - width) / 2, (output_height - height) / 2, width, height};
}

RowSpan update_converted_picture(ConvertedPicture& converted, const uint8_t* pixels, int32_t pitch,
                                 const uint32_t lookup[256]) {
  RowSpan changed{screen_height, 0};
  for (int32_t y = 0; y < screen_height; ++y) {
    const uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
    if (!update_row(row, converted.indexed[y], converted.xrgb[y], lookup, !converted.valid)) continue;
    if (changed.first > y) changed.first = y;
    changed.end = y + 1;
  }
  converted.valid = true;
  if (changed.end == 0) changed.first = 0;
  return changed;
}
