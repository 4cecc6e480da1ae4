#include "desktop/desktop_present.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "draw/draw.h"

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

// Converts columns `first` to `end` (multiples of eight) of `height` rows,
// 64 pixels at a time; the pixels of a block only partly inside go through
// a block of their own first.
WIDE_TARGET void convert_rect_wide(const uint8_t* source, int32_t source_pitch, int32_t first, int32_t end,
                                   int32_t height, const ColourLookup& lookup, uint8_t* out, int32_t out_pitch) {
  const WideTables t = load_wide_tables(lookup);
  alignas(64) uint32_t part[64];
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = source + static_cast<std::ptrdiff_t>(y) * source_pitch;
    uint32_t* out_row = reinterpret_cast<uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * out_pitch);
    for (int32_t x = first / 64 * 64; x < end; x += 64) {
      const __m512i pixels = _mm512_loadu_si512(row + x);
      const int32_t from = std::max(x, first);
      const int32_t to = std::min(x + 64, end);
      if (to - from == 64) {
        convert_block_wide(pixels, out_row + (x - first), t);
        continue;
      }
      convert_block_wide(pixels, part, t);
      std::memcpy(out_row + (from - first), part + (from - x), static_cast<std::size_t>(to - from) * 4);
    }
  }
}

// Keeps each block of 64 pixels of the first `width` (a multiple of 64) that
// differs from the kept row; returns the columns of the groups of eight that
// differ.
WIDE_TARGET ColumnSpan change_columns_wide(const uint8_t* source, uint8_t* kept, int32_t width) {
  ColumnSpan changed{screen_width, 0};
  for (int32_t x = 0; x < width; x += 64) {
    const __m512i now = _mm512_loadu_si512(source + x);
    const uint64_t differ = _mm512_cmpneq_epi8_mask(now, _mm512_loadu_si512(kept + x));
    if (differ == 0) continue;
    _mm512_storeu_si512(kept + x, now);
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

void convert_rect_pairs(const uint8_t* source, int32_t source_pitch, int32_t first, int32_t end, int32_t height,
                        const ColourLookup& lookup, uint8_t* out, int32_t out_pitch) {
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = source + static_cast<std::ptrdiff_t>(y) * source_pitch;
    uint32_t* out_row = reinterpret_cast<uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * out_pitch);
    for (int32_t x = first; x < end; x += 8) convert_eight(row + x, lookup, out_row + (x - first));
  }
}

// Keeps the groups of eight pixels of the first `width` (a multiple of 32)
// that differ from the kept row and returns their columns. Blocks of 32
// pixels are compared first, so that a scattered change costs few
// mispredicted branches.
ColumnSpan change_columns_pairs(const uint8_t* source, uint8_t* kept, int32_t width) {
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
      if (changed.first > g) changed.first = static_cast<int16_t>(g);
      changed.end = static_cast<int16_t>(g + group);
    }
  }
  return changed;
}

// How rows are compared with the kept ones and rectangles converted.
struct RowConversion {
  ColumnSpan (*changes)(const uint8_t* source, uint8_t* kept, int32_t width);
  void (*convert)(const uint8_t* source, int32_t source_pitch, int32_t first, int32_t end, int32_t height,
                  const ColourLookup& lookup, uint8_t* out, int32_t out_pitch);
};

constexpr RowConversion pair_conversion{change_columns_pairs, convert_rect_pairs};

RowConversion chosen_conversion(bool wide) {
#ifdef WIDE_CONVERSION
  if (wide && has_wide_conversion()) return RowConversion{change_columns_wide, convert_rect_wide};
#endif
  static_cast<void>(wide);
  return pair_conversion;
}

RowConversion row_conversion = chosen_conversion(true);

constexpr ColumnSpan whole_row{0, screen_width};

// Keeps the row whole when `all`, else where it differs from the kept row;
// returns the columns that changed.
ColumnSpan update_row(const uint8_t* source, uint8_t* kept, bool all) {
  if (!all) return row_conversion.changes(source, kept, screen_width);
  std::memcpy(kept, source, screen_width);
  return whole_row;
}

// Keeps where the row differs from the kept row between columns `first`
// and `end`, widened to whole blocks of 64; returns the columns that changed.
ColumnSpan update_columns(const uint8_t* source, uint8_t* kept, int32_t first, int32_t end) {
  static_assert(screen_width % 64 == 0);
  const int32_t from = first / 64 * 64;
  const int32_t to = std::min((end + 63) / 64 * 64, screen_width);
  const ColumnSpan changed = row_conversion.changes(source + from, kept + from, to - from);
  if (changed.first == changed.end) return changed;
  return {static_cast<int16_t>(changed.first + from), static_cast<int16_t>(changed.end + from)};
}

bool row_changed(const KeptPicture& kept, int32_t y) { return kept.changed[y].first != kept.changed[y].end; }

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
  return row_conversion.convert != pair_conversion.convert;
}

void prepare_colour_lookup(ColourLookup& lookup, const uint32_t xrgb[256]) {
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

RowSpan update_kept_picture(KeptPicture& kept, const uint8_t* pixels, int32_t pitch, const KnownRow* known) {
  RowSpan changed{screen_height, 0};
  for (int32_t y = 0; y < screen_height; ++y) {
    const uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
    const KnownRow now = known != nullptr ? known[y] : KnownRow{-1, 0, 0};
    const KnownRow& last = kept.known[y];
    const bool same_colour = kept.valid && now.colour >= 0 && last.colour == now.colour;
    ColumnSpan columns{0, 0};
    if (nothing_drawn(now)) {
      if (!same_colour || !nothing_drawn(last)) {
        std::memset(kept.indexed[y], now.colour, screen_width);
        columns = whole_row;
      }
    } else if (same_colour) {
      // Outside the columns drawn on in this picture and the last, both rows have that colour.
      const int32_t first = nothing_drawn(last) ? now.first : std::min(now.first, last.first);
      const int32_t end = nothing_drawn(last) ? now.end : std::max(now.end, last.end);
      columns = update_columns(row, kept.indexed[y], first, end);
    } else {
      columns = update_row(row, kept.indexed[y], !kept.valid);
    }
    kept.known[y] = now;
    kept.changed[y] = columns;
    if (columns.first == columns.end) continue;
    if (changed.first > y) changed.first = y;
    changed.end = y + 1;
  }
  kept.valid = true;
  if (changed.end == 0) changed.first = 0;
  return changed;
}

PictureRect next_changed_rect(const KeptPicture& kept, int32_t from) {
  int32_t y = from;
  while (y < screen_height && !row_changed(kept, y)) ++y;
  if (y == screen_height) return {0, screen_height, 0, 0};
  int32_t left = kept.changed[y].first;
  int32_t right = kept.changed[y].end;
  int32_t changed_pixels = right - left;
  int32_t end = y + 1;
  for (; end < screen_height && row_changed(kept, end); ++end) {
    const ColumnSpan row = kept.changed[end];
    const int32_t wider_left = std::min<int32_t>(left, row.first);
    const int32_t wider_right = std::max<int32_t>(right, row.end);
    const int32_t changed_with_row = changed_pixels + row.end - row.first;
    const int32_t rows = end + 1 - y;
    // The rectangle grows while it converts at most a quarter more than what
    // changed, or a cache line of pixels more a row.
    const int32_t most = std::max(changed_with_row + changed_with_row / 4, changed_with_row + 16 * rows);
    if ((wider_right - wider_left) * rows > most) break;
    left = wider_left;
    right = wider_right;
    changed_pixels = changed_with_row;
  }
  return {left, y, right - left, end - y};
}

void convert_kept_rect(const KeptPicture& kept, const PictureRect& rect, const ColourLookup& lookup, void* out,
                       int32_t out_pitch) {
  row_conversion.convert(&kept.indexed[rect.y][0], screen_width, rect.x, rect.x + rect.width, rect.height, lookup,
                         static_cast<uint8_t*>(out), out_pitch);
}
