#include "platform/sdl/desktop_present.h"

#include <cstring>

#include "platform/draw.h"

namespace {

int32_t largest_scale(int32_t output_width, int32_t output_height) {
  int32_t across = output_width / screen_width;
  int32_t down = output_height / screen_height;
  int32_t scale = across < down ? across : down;
  return scale < 1 ? 1 : scale;
}

}  // namespace

PictureRect picture_rect(int32_t output_width, int32_t output_height, int32_t scale) {
  int32_t fits = largest_scale(output_width, output_height);
  int32_t factor = scale >= 1 && scale <= fits ? scale : fits;
  int32_t width = screen_width * factor;
  int32_t height = screen_height * factor;
  return {(output_width - width) / 2, (output_height - height) / 2, width, height};
}

void convert_picture(const uint8_t* pixels, int32_t pitch, const uint32_t lookup[256],
                     uint8_t* out, int32_t out_pitch) {
  uint32_t row[screen_width];
  for (int32_t y = 0; y < screen_height; ++y) {
    const uint8_t* source = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
    for (int32_t x = 0; x < screen_width; ++x) row[x] = lookup[source[x]];
    std::memcpy(out + static_cast<std::ptrdiff_t>(y) * out_pitch, row, sizeof row);
  }
}
