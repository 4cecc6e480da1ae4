/*
 * Turns an indexed picture into SVG text by scanning it row by row and writing one rectangle per
 * run of equal ink, coloured through the palette.
 */
#include "tools/svg_writer.h"

#include <cstdio>

std::string encode_svg(const Image& im, const std::array<Rgb, 256>& palette) {
  // Holds one tag at a time; snprintf cuts longer text short, so a longer format must still fit.
  char line[160];
  std::snprintf(line, sizeof line,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                "viewBox=\"0 0 %d %d\" shape-rendering=\"crispEdges\">\n",
                im.width, im.height, im.width, im.height);
  std::string svg = line;
  for (int32_t y = 0; y < im.height; ++y) {
    for (int32_t x = 0; x < im.width;) {
      const uint8_t ink = get(im, x, y);
      // Starting past x means each pass advances, even for a single pixel.
      int32_t end = x + 1;
      while (end < im.width && get(im, end, y) == ink) ++end;
      // Red, red, clear, blue gives rectangles at x 0 (width 2) and x 3 (width 1).
      if (ink != ink_clear) {
        const Rgb& c = palette[ink];
        std::snprintf(line, sizeof line,
                      "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"1\" fill=\"#%02x%02x%02x\"/>\n", x, y,
                      end - x, c.r, c.g, c.b);
        svg += line;
      }
      x = end;
    }
  }
  svg += "</svg>\n";
  return svg;
}
