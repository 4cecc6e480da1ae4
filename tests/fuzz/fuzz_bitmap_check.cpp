// The bitmap check on any bytes: from memory, and from a file of the same
// bytes, with the same verdict; an accepted file's layout lies inside it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "draw/bitmap_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BitmapLayout from_memory;
  const bool accepted = check_bitmap_bytes(data, size, from_memory);
  if (accepted && (from_memory.data_offset + from_memory.data_bytes > size || from_memory.width < 1 ||
                   from_memory.width > bitmap_max_side || from_memory.height < 1 ||
                   from_memory.height > bitmap_max_side || from_memory.colours > 256)) {
    std::abort();
  }
  static int file = memfd_create("bitmap", 0);
  if (ftruncate(file, 0) != 0 || pwrite(file, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", file);
  BitmapLayout from_file;
  if ((check_bitmap_file(path, from_file) == BitmapCheck::ok) != accepted) std::abort();
  return 0;
}
