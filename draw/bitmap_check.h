// Checks a Windows bitmap file before any picture loader sees it, so that a
// cut-short, lying or hostile file is refused instead of crashing a loader or
// making it allocate what the header claims.
//
// Accepted: the signature "BM"; an info header of 40, 52, 56, 108 or 124 bytes,
// or the first version's 12 bytes (16-bit sides, 1, 4, 8 or 24 bits
// uncompressed, a full table of 3-byte colours);
// width 1 to 4096 and height 1 to 4096 (top-down rows for uncompressed files);
// one plane; 1, 4 or 8 bits per pixel uncompressed, 4 bits in RLE4, 8 bits in
// RLE8, 16 or 32 bits uncompressed or with bit-field masks, 24 bits
// uncompressed; at most 256 colour-table entries (at most 2^bits for indexed
// pictures); the colour table and the pixel data inside the file, before and
// after the data offset; in indexed pictures no pixel whose index is past the
// colour table; in RLE streams no run, copy or move off the picture and an
// end-of-picture mark inside the file.
//
// Memory: a fixed few kilobytes whatever the file claims; the file is read in
// pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

inline constexpr int32_t bitmap_max_side = 4096;

enum class BitmapCheck { ok, cannot_open, malformed };

// What the check learnt of an accepted file.
struct BitmapLayout {
  int32_t width = 0;
  int32_t height = 0;  // rows, positive
  bool top_down = false;
  uint16_t bits = 0;
  uint32_t compression = 0;  // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
  uint32_t colours = 0;      // colour-table entries
  uint32_t data_offset = 0;
  uint32_t info_bytes = 0;   // info header, bit-field masks and colour table, from byte 14
  uint64_t data_bytes = 0;   // pixel data: rows, or the RLE stream up to its end mark
  uint32_t header_bytes = 0;  // the info header's size: 12 for 3-byte colours, else 40 or more
  const char* refusal = nullptr;  // why a file was refused, as "its width is not from 1 to 4096"
};

// Where the bytes come from: `read` copies `count` bytes at `offset` into
// `out` and returns false when they are not all there.
struct ByteSource {
  uint64_t size;
  bool (*read)(void* context, uint64_t offset, uint8_t* out, std::size_t count);
  void* context;
};

// Checks the bytes of a source; fills `layout` when it returns true, and its
// `refusal` with the reason when it returns false.
bool check_bitmap(const ByteSource& source, BitmapLayout& layout);

// Checks bytes in memory.
bool check_bitmap_bytes(const uint8_t* bytes, std::size_t size, BitmapLayout& layout);

// Checks an open file from its start; the file position is left anywhere.
bool check_bitmap_stream(std::FILE* file, BitmapLayout& layout);

// Opens and checks a file.
BitmapCheck check_bitmap_file(const char* file_name, BitmapLayout& layout);
