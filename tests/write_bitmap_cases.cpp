// Writes the bitmap case table into a directory for the program tests:
// NAME.bmp for each case, NAME.expected (640 x 480 game palette indices) for
// each well-formed 640 x 480 case, and cases.txt with one line per case,
// "NAME BACKDROP SHEET": whether the file loads as the backdrop, and as the
// sprite sheet (which also gives the palette: 8 bits, a 40-byte header and a
// full colour table).
#include <cstdio>
#include <string>

#include "tests/bitmap_cases.h"

namespace {

bool loads_as_sheet(const bitmap_cases::Case& c) {
  auto le = [&](std::size_t at, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | c.bytes[at + static_cast<std::size_t>(i)];
    return value;
  };
  return c.accepted && le(14, 4) == 40 && le(28, 2) == 8 && (le(46, 4) == 0 || le(46, 4) == 256);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_bitmap_cases DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::FILE* list = std::fopen((dir + "/cases.txt").c_str(), "w");
  if (list == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  for (const bitmap_cases::Case& c : bitmap_cases::all()) {
    if (!fixture::save(dir + "/" + c.name + ".bmp", c.bytes)) {
      std::perror(c.name.c_str());
      return 1;
    }
    if (!c.expected.empty() && !fixture::save(dir + "/" + c.name + ".expected", c.expected)) {
      std::perror(c.name.c_str());
      return 1;
    }
    std::fprintf(list, "%s %s %s\n", c.name.c_str(), c.accepted ? "loads" : "refused",
                 loads_as_sheet(c) ? "loads" : "refused");
  }
  return std::fclose(list) == 0 ? 0 : 1;
}
