// The palette file reader on a file of any bytes: an accepted file fills all
// 256 entries with flags 1, a refused one leaves them as they were.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "draw/palette_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int file = memfd_create("palette", 0);
  if (ftruncate(file, 0) != 0 || pwrite(file, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", file);
  PaletteEntry entries[256];
  std::memset(entries, 7, sizeof entries);
  const PaletteFileResult result = read_palette_file(path, entries);
  for (const PaletteEntry& e : entries) {
    if (result == PaletteFileResult::ok ? e.flags != 1 : e.flags != 7) std::abort();
  }
  return 0;
}
