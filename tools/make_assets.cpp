// Draws the game's two pictures into a directory:
//   GM2.bmp      the sprite sheet; its colour table is the display palette
//   cell111.bmp  the title backdrop, with the same colour table
//   grelmont.svg the desktop icon
// Both are uncompressed 8-bit Windows bitmaps of 640 x 480. Everything is drawn
// from shapes and small pixel maps in this directory's units; the output is
// the same on every run.
//
// Usage: make_assets OUTPUT_DIRECTORY

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/backdrop.h"
#include "tools/bmp_writer.h"
#include "tools/palette.h"
#include "tools/sprites.h"
#include "tools/svg_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_assets OUTPUT_DIRECTORY\n");
    return 2;
  }
  const std::string directory = std::string(argv[1]) + "/";
  const std::array<Rgb, 256> palette = make_palette();
  const struct {
    const char* name;
    Image picture;
  } outputs[] = {{"GM2.bmp", draw_sheet()}, {"cell111.bmp", draw_backdrop()}};
  for (const auto& o : outputs) {
    if (!write_file(directory + o.name, encode_bitmap(o.picture, palette))) {
      std::fprintf(stderr, "make_assets: cannot write %s%s\n", directory.c_str(), o.name);
      return 1;
    }
  }
  const std::string svg = encode_svg(draw_icon(), palette);
  if (!write_file(directory + "grelmont.svg", std::vector<uint8_t>(svg.begin(), svg.end()))) {
    std::fprintf(stderr, "make_assets: cannot write %sgrelmont.svg\n", directory.c_str());
    return 1;
  }
  return 0;
}

