#include "platform/sdl/desktop_present.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "platform/draw.h"

namespace {

int32_t largest_scale(int32_t output_width, int32_t output_height) {
  int32_t across = output_width / screen_width;
  int32_t down = output_height / screen_height;
  int32_t scale = across < down ? across : down;
  return scale < 1 ? 1 : scale;
}

// The index of two pixels side by side in ColourLookup::pairs: their two
// bytes read as one 16-bit number, in the machine's own byte order.
uint16_t pair_at(const uint8_t* pixels) {
  uint16_t pair = 0;
  std::memcpy(&pair, pixels, sizeof pair);
  return pair;
}

// Converts eight pixels, two at a time.
void convert_eight(const uint8_t* pixels, const ColourLookup& lookup, uint32_t* out) {
  for (int32_t k = 0; k < 4; ++k) std::memcpy(out + 2 * k, &lookup.pairs[pair_at(pixels + 2 * k)], 8);
}

void convert_row_pairs(const uint8_t* source, uint32_t* out, const ColourLookup& lookup) {
  for (int32_t x = 0; x < screen_width; x += 8) convert_eight(source + x, lookup, out + x);
}

#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__)
#define WIDE_CONVERSION 1
#define WIDE_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))

bool has_wide_conversion() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi");
}

// Byte `index` of a 256-byte table, for 64 indices at once: two permutes over
// its two halves of 128 bytes, the high bit of each index choosing between them.
WIDE_TARGET inline __m512i look_up_bytes(const __m512i (&table)[4], __m512i indices, __mmask64 high) {
  const __m512i low_half = _mm512_permutex2var_epi8(table[0], indices, table[1]);
  const __m512i high_half = _mm512_permutex2var_epi8(table[2], indices, table[3]);
  return _mm512_mask_blend_epi8(high, low_half, high_half);
}

// The unpacks below interleave within 128-bit lanes, so the indices are
// first reordered: the pixel at 16v + 4j + r goes to place 16j + 4v + r (v
// the output vector, j its lane, r the pixel in the lane).
struct alignas(64) WideOrder {
  uint8_t at[64];
};

constexpr WideOrder make_wide_order() {
  WideOrder order{};
  for (int32_t j = 0; j < 4; ++j)
    for (int32_t v = 0; v < 4; ++v)
      for (int32_t r = 0; r < 4; ++r) order.at[16 * j + 4 * v + r] = static_cast<uint8_t>(16 * v + 4 * j + r);
  return order;
}

constexpr WideOrder wide_order = make_wide_order();

// The channel tables in registers, and the reordering of the indices.
struct WideTables {
  __m512i reorder;
  __m512i channel[4][4];
};

WIDE_TARGET inline WideTables load_wide_tables(const ColourLookup& lookup) {
  WideTables t;
  t.reorder = _mm512_load_si512(wide_order.at);
  for (int32_t c = 0; c < 4; ++c)
    for (int32_t q = 0; q < 4; ++q) t.channel[c][q] = _mm512_loadu_si512(lookup.channels[c] + 64 * q);
  return t;
}

// Each of 64 pixels' four bytes looked up in its channel's table, then
// interleaved into pixels.
WIDE_TARGET inline void convert_block_wide(__m512i pixels, uint32_t* out, const WideTables& t) {
  const __m512i indices = _mm512_permutexvar_epi8(t.reorder, pixels);
  const __mmask64 high = _mm512_movepi8_mask(indices);
  const __m512i b0 = look_up_bytes(t.channel[0], indices, high), b1 = look_up_bytes(t.channel[1], indices, high);
  const __m512i b2 = look_up_bytes(t.channel[2], indices, high), b3 = look_up_bytes(t.channel[3], indices, high);
  const __m512i low01 = _mm512_unpacklo_epi8(b0, b1), high01 = _mm512_unpackhi_epi8(b0, b1);
  const __m512i low23 = _mm512_unpacklo_epi8(b2, b3), high23 = _mm512_unpackhi_epi8(b2, b3);
  _mm512_storeu_si512(out, _mm512_unpacklo_epi16(low01, low23));
  _mm512_storeu_si512(out + 16, _mm512_unpackhi_epi16(low01, low23));
  _mm512_storeu_si512(out + 32, _mm512_unpacklo_epi16(high01, high23));
  _mm512_storeu_si512(out + 48, _mm512_unpackhi_epi16(high01, high23));
}

WIDE_TARGET void convert_row_wide(const uint8_t* source, uint32_t* out, const ColourLookup& lookup) {
  const WideTables t = load_wide_tables(lookup);
  for (int32_t x = 0; x < screen_width; x += 64) convert_block_wide(_mm512_loadu_si512(source + x), out + x, t);
}

// Each block of 64 pixels of the first `width` (a multiple of 64) with a
// pixel that differs from the kept row is converted whole; the columns
// returned are those of the groups of eight that differ.
WIDE_TARGET ColumnSpan change_row_wide(const uint8_t* source, uint8_t* kept, uint32_t* out,
                                       const ColourLookup& lookup, int32_t width) {
  ColumnSpan changed{screen_width, 0};
  bool tables_loaded = false;
  WideTables t;
  for (int32_t x = 0; x < width; x += 64) {
    const __m512i now = _mm512_loadu_si512(source + x);
    const uint64_t differ = _mm512_cmpneq_epi8_mask(now, _mm512_loadu_si512(kept + x));
    if (differ == 0) continue;
    if (!tables_loaded) {
      t = load_wide_tables(lookup);
      tables_loaded = true;
    }
    _mm512_storeu_si512(kept + x, now);
    convert_block_wide(now, out + x, t);
    const int32_t first = x + std::countr_zero(differ) / 8 * 8;
    if (changed.first > first) changed.first = static_cast<int16_t>(first);
    changed.end = static_cast<int16_t>(x + (63 - std::countl_zero(differ)) / 8 * 8 + 8);
  }
  return changed.end != 0 ? changed : ColumnSpan{0, 0};
}
#endif

uint64_t group_at(const uint8_t* pixels) {
  uint64_t group = 0;
  std::memcpy(&group, pixels, sizeof group);
  return group;
}

// Converts the groups of eight pixels of the first `width` (a multiple of
// 32) that differ from the kept row and returns their columns. Blocks of 32
// pixels are compared first, so that a scattered change costs few
// mispredicted branches.
ColumnSpan change_row_pairs(const uint8_t* source, uint8_t* kept, uint32_t* out, const ColourLookup& lookup,
                            int32_t width) {
  constexpr int32_t block = 32;
  constexpr int32_t group = 8;
  ColumnSpan changed{screen_width, 0};
  if (std::memcmp(source, kept, static_cast<std::size_t>(width)) == 0) return {0, 0};
  for (int32_t x = 0; x < width; x += block) {
    if (std::memcmp(source + x, kept + x, block) == 0) continue;
    for (int32_t g = x; g < x + block; g += group) {
      const uint64_t now = group_at(source + g);
      if (now == group_at(kept + g)) continue;
      std::memcpy(kept + g, &now, sizeof now);
      // One pixel at a time through the small table: between two frames few
      // groups change, and the pair table would mostly miss the cache.
      for (int32_t k = 0; k < group; ++k) out[g + k] = lookup.single[source[g + k]];
      if (changed.first > g) changed.first = static_cast<int16_t>(g);
      changed.end = static_cast<int16_t>(g + group);
    }
  }
  return changed;
}

// How rows are converted: whole, and only where they differ from the kept row.
struct RowConversion {
  void (*whole)(const uint8_t* source, uint32_t* out, const ColourLookup& lookup);
  ColumnSpan (*changes)(const uint8_t* source, uint8_t* kept, uint32_t* out, const ColourLookup& lookup,
                        int32_t width);
};

constexpr RowConversion pair_conversion{convert_row_pairs, change_row_pairs};

RowConversion chosen_conversion(bool wide) {
#ifdef WIDE_CONVERSION
  if (wide && has_wide_conversion()) return RowConversion{convert_row_wide, change_row_wide};
#endif
  static_cast<void>(wide);
  return pair_conversion;
}

RowConversion row_conversion = chosen_conversion(true);

constexpr ColumnSpan whole_row{0, screen_width};

// Converts the row whole when `all`, else where it differs from the kept
// row; returns the columns converted.
ColumnSpan update_row(const uint8_t* source, uint8_t* kept, uint32_t* out, const ColourLookup& lookup,
                      bool all) {
  if (!all) return row_conversion.changes(source, kept, out, lookup, screen_width);
  std::memcpy(kept, source, screen_width);
  row_conversion.whole(source, out, lookup);
  return whole_row;
}

// Converts where the row differs from the kept row between columns `first`
// and `end`, widened to whole blocks of 64; returns the columns converted.
ColumnSpan update_columns(const uint8_t* source, uint8_t* kept, uint32_t* out, const ColourLookup& lookup,
                          int32_t first, int32_t end) {
  static_assert(screen_width % 64 == 0);
  const int32_t from = first / 64 * 64;
  const int32_t to = std::min((end + 63) / 64 * 64, screen_width);
  const ColumnSpan changed = row_conversion.changes(source + from, kept + from, out + from, lookup, to - from);
  if (changed.first == changed.end) return changed;
  return {static_cast<int16_t>(changed.first + from), static_cast<int16_t>(changed.end + from)};
}

bool nothing_drawn(const KnownRow& row) { return row.colour >= 0 && row.first == row.end; }

}  // namespace

PictureRect picture_rect(int32_t output_width, int32_t output_height, int32_t scale) {
  int32_t fits = largest_scale(output_width, output_height);
  int32_t factor = scale >= 1 && scale <= fits ? scale : fits;
  int32_t width = screen_width * factor;
  int32_t height = screen_height * factor;
  return {(output_width - width) / 2, (output_height - height) / 2, width, height};
}

bool use_wide_conversion(bool wanted) {
  row_conversion = chosen_conversion(wanted);
  return row_conversion.whole != pair_conversion.whole;
}

void prepare_colour_lookup(ColourLookup& lookup, const uint32_t xrgb[256]) {
  std::memcpy(lookup.single, xrgb, sizeof lookup.single);
  for (uint32_t i = 0; i < 256; ++i) {
    uint8_t bytes[4];
    std::memcpy(bytes, &xrgb[i], sizeof bytes);
    for (int32_t k = 0; k < 4; ++k) lookup.channels[k][i] = bytes[k];
  }
  for (uint32_t first = 0; first < 256; ++first) {
    for (uint32_t second = 0; second < 256; ++second) {
      const uint8_t indices[2] = {static_cast<uint8_t>(first), static_cast<uint8_t>(second)};
      const uint32_t two[2] = {xrgb[first], xrgb[second]};
      std::memcpy(&lookup.pairs[pair_at(indices)], two, sizeof two);
    }
  }
}

RowSpan update_converted_picture(ConvertedPicture& converted, const uint8_t* pixels, int32_t pitch,
                                 const ColourLookup& lookup, const KnownRow* known) {
  RowSpan changed{screen_height, 0};
  for (int32_t y = 0; y < screen_height; ++y) {
    const uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
    const KnownRow now = known != nullptr ? known[y] : KnownRow{-1, 0, 0};
    const KnownRow& last = converted.known[y];
    const bool same_colour = converted.valid && now.colour >= 0 && last.colour == now.colour;
    ColumnSpan columns{0, 0};
    if (nothing_drawn(now)) {
      if (!same_colour || !nothing_drawn(last)) {
        std::memset(converted.indexed[y], now.colour, screen_width);
        std::fill_n(converted.xrgb[y], screen_width, lookup.single[now.colour]);
        columns = whole_row;
      }
    } else if (same_colour) {
      // Outside the columns drawn on in this picture and the last, both rows have that colour.
      const int32_t first = nothing_drawn(last) ? now.first : std::min(now.first, last.first);
      const int32_t end = nothing_drawn(last) ? now.end : std::max(now.end, last.end);
      columns = update_columns(row, converted.indexed[y], converted.xrgb[y], lookup, first, end);
    } else {
      columns = update_row(row, converted.indexed[y], converted.xrgb[y], lookup, !converted.valid);
    }
    converted.known[y] = now;
    converted.changed[y] = columns;
    if (columns.first == columns.end) continue;
    if (changed.first > y) changed.first = y;
    changed.end = y + 1;
  }
  converted.valid = true;
  if (changed.end == 0) changed.first = 0;
  return changed;
}
