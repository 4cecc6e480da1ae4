#include "platform/pixel_loops.h"

#include <cstring>

// The 32-byte vectors below never cross a function boundary: every helper
// that takes or returns one is always inlined, so GCC's note on their
// calling convention does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace {

// Sixteen and thirty-two pixels at a time in vectors the compiler keeps in
// registers (two for the wider one where the processor has no 32-byte ones).
typedef uint8_t Pixels16 __attribute__((vector_size(16)));
typedef uint8_t Pixels32 __attribute__((vector_size(32)));
typedef uint8_t Pixels8 __attribute__((vector_size(8)));

// On x86-64 Linux the keyed copy is also built for AVX2, chosen at load time.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__)
#define WIDE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define WIDE_VECTOR_CLONES
#endif

#define ALWAYS_INLINE inline __attribute__((always_inline))

ALWAYS_INLINE Pixels16 load16(const uint8_t* p) {
  Pixels16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

ALWAYS_INLINE void store16(uint8_t* p, Pixels16 v) { std::memcpy(p, &v, sizeof v); }

ALWAYS_INLINE Pixels32 load32(const uint8_t* p) {
  Pixels32 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

ALWAYS_INLINE void store32(uint8_t* p, Pixels32 v) { std::memcpy(p, &v, sizeof v); }

// The source's pixels where they differ from the key, the destination's elsewhere.
ALWAYS_INLINE Pixels16 keyed16(const uint8_t* to, const uint8_t* from, Pixels16 key) {
  const Pixels16 in = load16(from);
  const Pixels16 keep = reinterpret_cast<Pixels16>(in == key);
  return (load16(to) & keep) | (in & ~keep);
}

ALWAYS_INLINE Pixels32 keyed32(const uint8_t* to, const uint8_t* from, Pixels32 key) {
  const Pixels32 in = load32(from);
  const Pixels32 keep = reinterpret_cast<Pixels32>(in == key);
  return (load32(to) & keep) | (in & ~keep);
}

// The same on eight pixels.
ALWAYS_INLINE Pixels8 keyed8(const uint8_t* to, const uint8_t* from, Pixels8 key) {
  Pixels8 in, out;
  std::memcpy(&in, from, sizeof in);
  std::memcpy(&out, to, sizeof out);
  const Pixels8 keep = reinterpret_cast<Pixels8>(in == key);
  return (out & keep) | (in & ~keep);
}

// One row of a keyed copy. The last block may overlap the one before: a
// pixel handled twice comes out the same, since a kept key pixel still holds
// the destination's value. The last block is computed before any store, so
// that no load waits for an overlapping store.
ALWAYS_INLINE void keyed_row(uint8_t* to, const uint8_t* from, int32_t width, uint8_t key) {
  if (width >= 32) {
    const Pixels32 key32 = Pixels32{} + key;
    const Pixels32 last = keyed32(to + width - 32, from + width - 32, key32);
    for (int32_t x = 0; x + 32 < width; x += 32) store32(to + x, keyed32(to + x, from + x, key32));
    store32(to + width - 32, last);
  } else if (width >= 16) {
    const Pixels16 key16 = Pixels16{} + key;
    const Pixels16 last = keyed16(to + width - 16, from + width - 16, key16);
    store16(to, keyed16(to, from, key16));
    store16(to + width - 16, last);
  } else if (width >= 8) {
    const Pixels8 key8 = Pixels8{} + key;
    const Pixels8 first = keyed8(to, from, key8);
    const Pixels8 last = keyed8(to + width - 8, from + width - 8, key8);
    std::memcpy(to, &first, 8);
    std::memcpy(to + width - 8, &last, 8);
  } else {
    for (int32_t x = 0; x < width; ++x) to[x] = from[x] != key ? from[x] : to[x];
  }
}

// Copies or fills a row of 4 to 16 pixels in two overlapping blocks.
inline void copy_short_row(uint8_t* to, const uint8_t* from, int32_t width) {
  if (width >= 8) {
    uint64_t a = 0, b = 0;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + width - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + width - 8, &b, 8);
  } else {
    uint32_t a = 0, b = 0;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + width - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + width - 4, &b, 4);
  }
}

// Fills one row of `width` pixels, the last block overlapping the one before.
ALWAYS_INLINE void fill_row(uint8_t* to, int32_t width, uint8_t colour) {
  if (width >= 32) {
    const Pixels32 colour32 = Pixels32{} + colour;
    for (int32_t x = 0; x + 32 < width; x += 32) store32(to + x, colour32);
    store32(to + width - 32, colour32);
  } else if (width >= 16) {
    const Pixels16 colour16 = Pixels16{} + colour;
    store16(to, colour16);
    store16(to + width - 16, colour16);
  } else if (width >= 4) {
    fill_pixels(to, 0, width, 1, colour);
  } else {
    for (int32_t x = 0; x < width; ++x) to[x] = colour;
  }
}

}  // namespace

void copy_pixels_opaque(uint8_t* to, int32_t to_pitch, const uint8_t* from, int32_t from_pitch,
                        int32_t width, int32_t height) {
  if (width >= 4 && width <= 16) {
    for (int32_t row = 0; row < height; ++row, to += to_pitch, from += from_pitch) {
      copy_short_row(to, from, width);
    }
    return;
  }
  for (int32_t row = 0; row < height; ++row, to += to_pitch, from += from_pitch) {
    std::memcpy(to, from, static_cast<std::size_t>(width));
  }
}

WIDE_VECTOR_CLONES
void copy_pixels_keyed(uint8_t* to, int32_t to_pitch, const uint8_t* from, int32_t from_pitch,
                       int32_t width, int32_t height, uint8_t key) {
  for (int32_t row = 0; row < height; ++row, to += to_pitch, from += from_pitch) {
    keyed_row(to, from, width, key);
  }
}

void fill_wide_pixels(uint8_t* to, int32_t pitch, int32_t width, int32_t height, uint8_t colour) {
  if (pitch == width) {
    std::memset(to, colour, static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    return;
  }
  for (int32_t row = 0; row < height; ++row, to += pitch) fill_row(to, width, colour);
}

void reset_written_rows(WrittenRows& rows, int32_t height, int32_t colour) {
  const bool tracked = height <= most_tracked_rows;
  rows.height = tracked ? height : 0;
  rows.cleared_to = tracked ? colour : -1;
  rows.top = INT32_MAX;
  rows.bottom = 0;
  for (int16_t& left : rows.left) left = INT16_MAX;
  std::memset(rows.right, 0, sizeof rows.right);
}

WIDE_VECTOR_CLONES
void clear_whole(WrittenRows& rows, uint8_t* pixels, int32_t pitch, int32_t width, int32_t height,
                 uint8_t colour) {
  if (rows.cleared_to != colour || rows.height != height) {
    fill_wide_pixels(pixels, pitch, width, height, colour);
    reset_written_rows(rows, height, colour);
    return;
  }
  uint8_t* line = pixels + static_cast<std::ptrdiff_t>(rows.top) * pitch;
  for (int32_t y = rows.top; y < rows.bottom; ++y, line += pitch) {
    if (rows.right[y] == 0) continue;
    fill_row(line + rows.left[y], rows.right[y] - rows.left[y], colour);
    rows.left[y] = INT16_MAX;
    rows.right[y] = 0;
  }
  rows.top = INT32_MAX;
  rows.bottom = 0;
}
