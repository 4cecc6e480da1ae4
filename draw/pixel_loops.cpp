#include "draw/pixel_loops.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__)
#include <immintrin.h>
#define MASKED_STORES 1
#endif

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
  } else if (width >= 8) {
    const uint64_t colour8 = colour * 0x0101010101010101ull;
    std::memcpy(to, &colour8, 8);
    std::memcpy(to + width - 8, &colour8, 8);
  } else if (width >= 4) {
    const uint32_t colour4 = colour * 0x01010101u;
    std::memcpy(to, &colour4, 4);
    std::memcpy(to + width - 4, &colour4, 4);
  } else {
    for (int32_t x = 0; x < width; ++x) to[x] = colour;
  }
}

#ifdef MASKED_STORES
// Where the processor has AVX-512 byte masks, every row is copied or filled
// in blocks whose stores leave out the key pixels and the pixels past the
// row's end: one load and one store a block, the destination never read. A
// row of up to 16 pixels (a shot, a bullet, a bunker bar) is one 16-byte
// block, of up to 32 one 32-byte block; narrower stores cost less.
#define MASKED_TARGET __attribute__((target("avx2,bmi2,avx512f,avx512bw,avx512vl")))

bool has_masked_stores() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
}

// The row's pixels before its last block, a multiple of 32, and the mask of
// the last block's pixels (1 to 32 of them).
struct RowBlocks {
  int32_t before_last;
  __mmask32 last;
};

MASKED_TARGET RowBlocks row_blocks(int32_t width) {
  const int32_t before_last = (width - 1) / 32 * 32;
  return RowBlocks{before_last, static_cast<__mmask32>(_bzhi_u32(~0u, static_cast<uint32_t>(width - before_last)))};
}

// A keyed copy of rows of up to 16 and up to 32 pixels.
MASKED_TARGET ALWAYS_INLINE void keyed_rows16(uint8_t* to, int32_t to_pitch, const uint8_t* from, int32_t from_pitch,
                                              int32_t height, __mmask16 row_mask, __m128i key16) {
  for (int32_t row = 0; row < height; ++row, to += to_pitch, from += from_pitch) {
    const __m128i in = _mm_maskz_loadu_epi8(row_mask, from);
    _mm_mask_storeu_epi8(to, _mm_mask_cmpneq_epi8_mask(row_mask, in, key16), in);
  }
}

MASKED_TARGET ALWAYS_INLINE void keyed_rows32(uint8_t* to, int32_t to_pitch, const uint8_t* from, int32_t from_pitch,
                                              int32_t height, __mmask32 row_mask, __m256i key32) {
  for (int32_t row = 0; row < height; ++row, to += to_pitch, from += from_pitch) {
    const __m256i in = _mm256_maskz_loadu_epi8(row_mask, from);
    _mm256_mask_storeu_epi8(to, _mm256_mask_cmpneq_epi8_mask(row_mask, in, key32), in);
  }
}

MASKED_TARGET void copy_keyed_masked(uint8_t* to, int32_t to_pitch, const uint8_t* from, int32_t from_pitch,
                                     int32_t width, int32_t height, uint8_t key) {
  if (width <= 16) {
    keyed_rows16(to, to_pitch, from, from_pitch, height,
                 static_cast<__mmask16>(_bzhi_u32(0xFFFFu, static_cast<uint32_t>(width))),
                 _mm_set1_epi8(static_cast<char>(key)));
    return;
  }
  if (width <= 32) {
    keyed_rows32(to, to_pitch, from, from_pitch, height, static_cast<__mmask32>(_bzhi_u32(~0u, static_cast<uint32_t>(width))),
                 _mm256_set1_epi8(static_cast<char>(key)));
    return;
  }
  // Wider rows in 64-pixel blocks: an invader's row is one.
  const __m512i key64 = _mm512_set1_epi8(static_cast<char>(key));
  const int32_t before_last = (width - 1) / 64 * 64;
  const __mmask64 last = _bzhi_u64(~uint64_t{0}, static_cast<uint32_t>(width - before_last));
  for (int32_t row = 0; row < height; ++row, to += to_pitch, from += from_pitch) {
    for (int32_t x = 0; x < before_last; x += 64) {
      const __m512i in = _mm512_loadu_si512(from + x);
      _mm512_mask_storeu_epi8(to + x, _mm512_cmpneq_epi8_mask(in, key64), in);
    }
    const __m512i in = _mm512_maskz_loadu_epi8(last, from + before_last);
    _mm512_mask_storeu_epi8(to + before_last, _mm512_mask_cmpneq_epi8_mask(last, in, key64), in);
  }
}

MASKED_TARGET void copy_opaque_masked(uint8_t* to, int32_t to_pitch, const uint8_t* from, int32_t from_pitch,
                                      int32_t width, int32_t height) {
  if (width <= 16) {
    const auto row_mask = static_cast<__mmask16>(_bzhi_u32(0xFFFFu, static_cast<uint32_t>(width)));
    for (int32_t row = 0; row < height; ++row, to += to_pitch, from += from_pitch) {
      _mm_mask_storeu_epi8(to, row_mask, _mm_maskz_loadu_epi8(row_mask, from));
    }
    return;
  }
  const RowBlocks blocks = row_blocks(width);
  for (int32_t row = 0; row < height; ++row, to += to_pitch, from += from_pitch) {
    for (int32_t x = 0; x < blocks.before_last; x += 32) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + x)));
    }
    _mm256_mask_storeu_epi8(to + blocks.before_last, blocks.last,
                            _mm256_maskz_loadu_epi8(blocks.last, from + blocks.before_last));
  }
}

MASKED_TARGET void fill_masked(uint8_t* to, int32_t pitch, int32_t width, int32_t height, uint8_t colour) {
  if (width <= 16) {
    const __m128i colour16 = _mm_set1_epi8(static_cast<char>(colour));
    const auto row_mask = static_cast<__mmask16>(_bzhi_u32(0xFFFFu, static_cast<uint32_t>(width)));
    for (int32_t row = 0; row < height; ++row, to += pitch) _mm_mask_storeu_epi8(to, row_mask, colour16);
    return;
  }
  const __m256i colour32 = _mm256_set1_epi8(static_cast<char>(colour));
  const RowBlocks blocks = row_blocks(width);
  for (int32_t row = 0; row < height; ++row, to += pitch) {
    for (int32_t x = 0; x < blocks.before_last; x += 32) _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x), colour32);
    _mm256_mask_storeu_epi8(to + blocks.before_last, blocks.last, colour32);
  }
}

// The keyed copy's loops with their set-up (the key, the masks, the choice
// by width) done once for all places.
MASKED_TARGET void copy_keyed_to_each_masked(uint8_t* pixels, int32_t pitch, const int32_t* x, const int32_t* y,
                                             int32_t count, const uint8_t* from, int32_t from_pitch, int32_t width,
                                             int32_t height, uint8_t key) {
  if (width <= 16) {
    const __m128i key16 = _mm_set1_epi8(static_cast<char>(key));
    const auto row_mask = static_cast<__mmask16>(_bzhi_u32(0xFFFFu, static_cast<uint32_t>(width)));
    for (int32_t i = 0; i < count; ++i)
      keyed_rows16(pixels + static_cast<std::ptrdiff_t>(y[i]) * pitch + x[i], pitch, from, from_pitch, height, row_mask, key16);
    return;
  }
  if (width <= 32) {
    const __m256i key32 = _mm256_set1_epi8(static_cast<char>(key));
    const auto row_mask = static_cast<__mmask32>(_bzhi_u32(~0u, static_cast<uint32_t>(width)));
    for (int32_t i = 0; i < count; ++i)
      keyed_rows32(pixels + static_cast<std::ptrdiff_t>(y[i]) * pitch + x[i], pitch, from, from_pitch, height, row_mask, key32);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    copy_keyed_masked(pixels + static_cast<std::ptrdiff_t>(y[i]) * pitch + x[i], pitch, from, from_pitch, width,
                      height, key);
  }
}

// One masked store a row: the stores never read the destination, so places
// a few pixels apart (a row of shots) do not wait on each other.
MASKED_TARGET void copy_rows_to_each_masked(uint8_t* pixels, int32_t pitch, const int32_t* x, const int32_t* y,
                                            int32_t count, int32_t width, int32_t height,
                                            const uint8_t (*rows)[narrow_copy_width]) {
  const auto row_mask = static_cast<__mmask16>(_bzhi_u32(0xFFFFu, static_cast<uint32_t>(width)));
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y[i]) * pitch + x[i];
    for (int32_t r = 0; r < height; ++r, row += pitch)
      _mm_mask_storeu_epi8(row, row_mask, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[r])));
  }
}

MASKED_TARGET void set_cell_masked(uint8_t* cell, int32_t pitch, const uint16_t* bits, int32_t rows,
                                   uint8_t colour) {
  const __m128i colour16 = _mm_set1_epi8(static_cast<char>(colour));
  for (int32_t row = 0; row < rows; ++row, cell += pitch) _mm_mask_storeu_epi8(cell, bits[row], colour16);
}
#endif

void copy_opaque_plain(uint8_t* to, int32_t to_pitch, const uint8_t* from, int32_t from_pitch, int32_t width,
                       int32_t height) {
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
void copy_keyed_plain(uint8_t* to, int32_t to_pitch, const uint8_t* from, int32_t from_pitch, int32_t width,
                      int32_t height, uint8_t key) {
  for (int32_t row = 0; row < height; ++row, to += to_pitch, from += from_pitch) {
    keyed_row(to, from, width, key);
  }
}

void fill_plain(uint8_t* to, int32_t pitch, int32_t width, int32_t height, uint8_t colour) {
  for (int32_t row = 0; row < height; ++row, to += pitch) fill_row(to, width, colour);
}

void set_cell_plain(uint8_t* cell, int32_t pitch, const uint16_t* bits, int32_t rows, uint8_t colour) {
  for (int32_t row = 0; row < rows; ++row, cell += pitch) set_sixteen_bit_pixels(cell, bits[row], colour);
}

WIDE_VECTOR_CLONES
void fill_group_plain(uint8_t* first_row, int32_t pitch, uint64_t bits, int32_t width, uint8_t colour) {
  for (; bits != 0; bits &= bits - 1) {
    fill_row(first_row + static_cast<std::ptrdiff_t>(std::countr_zero(bits)) * pitch, width, colour);
  }
}

#ifdef MASKED_STORES
// Each row in whole 64-byte lines between masked stores of the part before
// the first line and after the last: the clear writes about as fast as memset.
MASKED_TARGET void fill_group_lines(uint8_t* first_row, int32_t pitch, uint64_t bits, int32_t width,
                                    uint8_t colour) {
  const __m512i colour64 = _mm512_set1_epi8(static_cast<char>(colour));
  for (; bits != 0; bits &= bits - 1) {
    uint8_t* row = first_row + static_cast<std::ptrdiff_t>(std::countr_zero(bits)) * pitch;
    const auto before_line = static_cast<int32_t>((0 - reinterpret_cast<uintptr_t>(row)) & 63);
    if (width <= before_line) {
      _mm512_mask_storeu_epi8(row, _bzhi_u64(~uint64_t{0}, static_cast<uint32_t>(width)), colour64);
      continue;
    }
    _mm512_mask_storeu_epi8(row, _bzhi_u64(~uint64_t{0}, static_cast<uint32_t>(before_line)), colour64);
    uint8_t* line = row + before_line;
    int32_t left = width - before_line;
    for (; left >= 64; left -= 64, line += 64) _mm512_store_si512(line, colour64);
    _mm512_mask_storeu_epi8(line, _bzhi_u64(~uint64_t{0}, static_cast<uint32_t>(left)), colour64);
  }
}
#endif

// Writes the `Width` pixels of each row to each place, with stores of that
// width: no pixel of the destination is read, so places a few pixels apart
// (a row of shots) do not wait on each other's stores.
template <int32_t Width>
void write_rows_to_each(uint8_t* pixels, int32_t pitch, const int32_t* x, const int32_t* y, int32_t count,
                        int32_t height, const uint8_t (*rows)[narrow_copy_width]) {
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y[i]) * pitch + x[i];
    for (int32_t r = 0; r < height; ++r, row += pitch) std::memcpy(row, rows[r], Width);
  }
}

using RowsToEach = void (*)(uint8_t*, int32_t, const int32_t*, const int32_t*, int32_t, int32_t,
                            const uint8_t (*)[narrow_copy_width]);
constexpr RowsToEach rows_to_each_of_width[narrow_copy_width + 1] = {
    nullptr,
    write_rows_to_each<1>,
    write_rows_to_each<2>,
    write_rows_to_each<3>,
    write_rows_to_each<4>,
    write_rows_to_each<5>,
    write_rows_to_each<6>,
    write_rows_to_each<7>,
    write_rows_to_each<8>};
static_assert(narrow_copy_width == 8);

void copy_rows_to_each_plain(uint8_t* pixels, int32_t pitch, const int32_t* x, const int32_t* y, int32_t count,
                             int32_t width, int32_t height, const uint8_t (*rows)[narrow_copy_width]) {
  rows_to_each_of_width[width](pixels, pitch, x, y, count, height, rows);
}

void copy_keyed_to_each_plain(uint8_t* pixels, int32_t pitch, const int32_t* x, const int32_t* y, int32_t count,
                              const uint8_t* from, int32_t from_pitch, int32_t width, int32_t height, uint8_t key) {
  for (int32_t i = 0; i < count; ++i) {
    copy_keyed_plain(pixels + static_cast<std::ptrdiff_t>(y[i]) * pitch + x[i], pitch, from, from_pitch, width,
                     height, key);
  }
}

constexpr PixelLoops plain_loops{copy_opaque_plain, copy_keyed_plain,  fill_plain,
                                 set_cell_plain,    fill_group_plain, copy_keyed_to_each_plain,
                                 copy_rows_to_each_plain};

PixelLoops chosen_loops(bool masked) {
#ifdef MASKED_STORES
  if (masked && has_masked_stores()) {
    return PixelLoops{copy_opaque_masked, copy_keyed_masked, fill_masked,
                      set_cell_masked,    fill_group_lines,  copy_keyed_to_each_masked,
                      copy_rows_to_each_masked};
  }
#endif
  static_cast<void>(masked);
  return plain_loops;
}

}  // namespace

// The plain loops until the masked ones are chosen at start-up, so that the
// table is never empty, whatever runs first.
PixelLoops pixel_loops = plain_loops;

bool use_masked_stores(bool wanted) {
  pixel_loops = chosen_loops(wanted);
  return pixel_loops.copy_keyed != plain_loops.copy_keyed;
}

namespace {

[[maybe_unused]] const bool masked_at_start = use_masked_stores(true);

}  // namespace

void reset_written_rows(WrittenRows& rows, int32_t height, int32_t colour) {
  const bool tracked = height <= most_tracked_rows;
  rows.height = tracked ? height : 0;
  rows.cleared_to = tracked ? colour : -1;
  rows.first_group = INT32_MAX;
  rows.end_group = 0;
  std::memset(rows.row_bits, 0, sizeof rows.row_bits);
  for (int16_t& left : rows.left) left = INT16_MAX;
  std::memset(rows.right, 0, sizeof rows.right);
}

void clear_whole(WrittenRows& rows, uint8_t* pixels, int32_t pitch, int32_t width, int32_t height,
                 uint8_t colour) {
  if (rows.cleared_to != colour || rows.height != height) {
    fill_pixels(pixels, pitch, width, height, colour);
    reset_written_rows(rows, height, colour);
    return;
  }
  constexpr int32_t groups_per_word = 64 / rows_per_group;
  constexpr uint64_t group_rows = (uint64_t{1} << rows_per_group) - 1;
  for (int32_t g = rows.first_group; g < rows.end_group; ++g) {
    if (rows.right[g] == 0) continue;
    uint64_t& word = rows.row_bits[g / groups_per_word];
    const int32_t shift = g % groups_per_word * rows_per_group;
    uint8_t* first_row = pixels + static_cast<std::ptrdiff_t>(g) * rows_per_group * pitch + rows.left[g];
    pixel_loops.fill_group(first_row, pitch, word >> shift & group_rows, rows.right[g] - rows.left[g], colour);
    word &= ~(group_rows << shift);
    rows.left[g] = INT16_MAX;
    rows.right[g] = 0;
  }
  rows.first_group = INT32_MAX;
  rows.end_group = 0;
}
