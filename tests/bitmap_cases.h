// The table of bitmap files for the loaders: well-formed pictures of every
// kind the game accepts and malformed ones (cut short, lying headers, hostile
// claims, RLE streams that run off the picture). A well-formed 640 x 480 case
// shows one picture whatever its format, given as game palette indices of
// fixture::game_table() in `expected`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/fixture_bmp.h"

namespace bitmap_cases {

// Builds bitmap files in memory, byte by byte, for tests that need to know beforehand whether a
// file must be taken or refused. A Format describes a picture; picture() encodes its pixels with
// rows_uncompressed() or rows_rle() and hands them to make_file(), which puts the headers and
// colour table in front. Malformed cases mostly start from such a file and are then cut, or have
// one header field overwritten at a fixed byte offset, so those offsets depend on the order in
// which make_file() writes. The pixel writers and expected_picture() share file_index() and
// game_index(), which keeps the files and the expected answer in step.
struct Case {
  // The file test uses the name as a file name and the reason test finds its case by it, so names
  // must differ and hold no slash.
  std::string name;
  std::vector<uint8_t> bytes;
  bool accepted;
  std::vector<uint8_t> expected;  // 640 x 480 indices, empty when not compared
};

// The defaults make an uncompressed, bottom-up 8-bit picture with a full table. Compression 1 is
// RLE8, 2 is RLE4 and 3 adds colour masks. A header_size of 12 goes to make_core_file(), which
// writes neither compression nor top_down. For indexed pictures colours must not exceed 2 to the
// power of bits, or an index would spill into its neighbour's bits.
struct Format {
  int32_t width = 640;
  int32_t height = 480;
  uint16_t bits = 8;
  uint32_t compression = 0;
  uint32_t colours = 256;  // table entries written, for indexed pictures
  uint32_t header_size = 40;
  bool top_down = false;
};

// The picture: file index of pixel (x, y) in a table of n entries, and the
// game index that the entry's colour is.
inline uint32_t file_index(int32_t x, int32_t y, uint32_t n) {
  // Blocks of 4 x 4 pixels share an index, which rises by 1 per block rightwards and by 3 per
  // block downwards: pixel (8, 4) gives 2 + 3 = 5. The unequal steps make a swapped or flipped
  // axis show.
  return static_cast<uint32_t>(x / 4 + 3 * (y / 4)) % n;
}
inline uint8_t game_index(uint32_t index, uint32_t n) {
  // Short tables are scattered over the game palette, so a loader that passes file indices through
  // unmapped gives a wrong picture: entries 0, 1, 2 and 3 become 5, 102, 199 and 40. As 97 is odd,
  // different entries never meet on one game index.
  return static_cast<uint8_t>(n == 256 ? index : (index * 97 + 5) % 256);
}

inline void put(std::vector<uint8_t>& out, uint32_t value, int bytes) { fixture::put_le(out, value, bytes); }

// The table serves only direct colour, where pixels carry the colours of a full 256-entry picture;
// indexed pixels carry the bare index.
inline std::vector<uint8_t> rows_uncompressed(const Format& f, const fixture::Rgb (&table)[256]) {
  std::vector<uint8_t> out;
  // Rows are padded to whole 4-byte units: 33 pixels of 4 bits are 132 bits, (132 + 31) / 32 = 5
  // units, so 20 bytes.
  const uint32_t stride = (static_cast<uint32_t>(f.width) * f.bits + 31) / 32 * 4;
  for (int32_t r = 0; r < f.height; ++r) {
    // The picture's y counts from the top, while the file starts with the bottom row unless it is
    // top-down.
    const int32_t y = f.top_down ? r : f.height - 1 - r;
    std::vector<uint8_t> row(stride, 0);
    for (int32_t x = 0; x < f.width; ++x) {
      if (f.bits <= 8) {
        const uint32_t index = file_index(x, y, f.colours);
        const uint32_t bit = static_cast<uint32_t>(x) * f.bits;
        // The leftmost pixel takes the highest bits of a byte. With 4 bits, x = 0 shifts by 4 and
        // x = 1 by 0; the or keeps the pixels already packed, which is why the row starts as
        // zeros.
        row[bit / 8] |= static_cast<uint8_t>(index << (8 - f.bits - bit % 8));
        continue;
      }
      const fixture::Rgb c = table[file_index(x, y, 256)];
      const uint32_t pixel_bytes = f.bits / 8u;
      // Sixteen bits keep only the top 5 bits of each channel, so those cases have no exact
      // picture to compare. The wider forms come out low byte first as blue, green, red, and with
      // 32 bits a zero fourth byte.
      uint32_t value = f.bits == 16 ? (c.red >> 3u) << 10 | (c.green >> 3u) << 5 | (c.blue >> 3u)
                                    : uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue;
      for (uint32_t b = 0; b < pixel_bytes; ++b) row[static_cast<uint32_t>(x) * pixel_bytes + b] = static_cast<uint8_t>(value >> (8 * b));
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// RLE8 or RLE4 runs of equal pixels, an end of line after each row, the end mark last.
inline std::vector<uint8_t> rows_rle(const Format& f) {
  std::vector<uint8_t> out;
  for (int32_t y = f.height - 1; y >= 0; --y) {
    for (int32_t x = 0; x < f.width;) {
      const uint32_t index = file_index(x, y, f.colours);
      int32_t run = 1;
      while (x + run < f.width && run < 255 && file_index(x + run, y, f.colours) == index) ++run;
      out.push_back(static_cast<uint8_t>(run));
      // In RLE4 the two halves of the byte alternate along the run, so an even colour needs the
      // index in both: 5 becomes 0x55.
      out.push_back(static_cast<uint8_t>(f.bits == 4 ? index << 4 | index : index));
      x += run;
    }
    out.insert(out.end(), {0, 0});
  }
  out.insert(out.end(), {0, 1});
  return out;
}

// The first version's file: a 12-byte header with 16-bit sides and a table
// of 3-byte colours.
inline std::vector<uint8_t> make_core_file(const Format& f, const std::vector<uint8_t>& pixels) {
  fixture::Rgb game[256];
  fixture::game_table(game);
  const uint32_t table_entries = f.bits <= 8 ? f.colours : 0;
  // A full table puts the pixels at 14 + 12 + 768 = 794, and 16 entries put them at 74.
  const uint32_t data_offset = 14 + 12 + 3 * table_entries;
  std::vector<uint8_t> out{'B', 'M'};
  put(out, data_offset + static_cast<uint32_t>(pixels.size()), 4);
  put(out, 0, 4);
  put(out, data_offset, 4);
  put(out, 12, 4);
  put(out, static_cast<uint32_t>(f.width), 2);
  put(out, static_cast<uint32_t>(f.height), 2);
  put(out, 1, 2);
  put(out, f.bits, 2);
  for (uint32_t i = 0; i < table_entries; ++i) {
    const fixture::Rgb c = game[game_index(i, table_entries)];
    out.insert(out.end(), {c.blue, c.green, c.red});
  }
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

// The fields must stay in this order, because the case table patches them by position: data offset
// at 10, header size at 14, width at 18, height at 22, planes at 26, depth at 28, compression at
// 30 and colour count at 46.
inline std::vector<uint8_t> make_file(const Format& f, const std::vector<uint8_t>& pixels) {
  if (f.header_size == 12) return make_core_file(f, pixels);
  fixture::Rgb game[256];
  fixture::game_table(game);
  const uint32_t table_entries = f.bits <= 8 ? f.colours : 0;
  // Only the 40-byte header has its masks after it, where they push the table and pixels 12 bytes
  // on; longer headers hold them inside.
  const uint32_t masks = f.compression == 3 && f.header_size == 40 ? 12 : 0;
  const uint32_t data_offset = 14 + f.header_size + masks + 4 * table_entries;
  std::vector<uint8_t> out{'B', 'M'};
  put(out, data_offset + static_cast<uint32_t>(pixels.size()), 4);
  put(out, 0, 4);
  put(out, data_offset, 4);
  put(out, f.header_size, 4);
  put(out, static_cast<uint32_t>(f.width), 4);
  // A negative height marks a top-down file; the cast keeps its two's complement bits.
  put(out, static_cast<uint32_t>(f.top_down ? -f.height : f.height), 4);
  put(out, 1, 2);
  put(out, f.bits, 2);
  put(out, f.compression, 4);
  put(out, static_cast<uint32_t>(pixels.size()), 4);
  put(out, 2835, 4);
  put(out, 2835, 4);
  // A colour count of 0 stands for the full table of an 8-bit picture, so 256 is written that way.
  put(out, table_entries == 256 ? 0 : table_entries, 4);
  put(out, 0, 4);
  const uint32_t mask_values[3] = {f.bits == 16 ? 0x7C00u : 0xFF0000u, f.bits == 16 ? 0x03E0u : 0xFF00u,
                                   f.bits == 16 ? 0x001Fu : 0xFFu};
  if (f.header_size > 40) {
    for (uint32_t m : mask_values) put(out, f.compression == 3 ? m : 0, 4);
    // The rest of a longer header is zero; filling it to its full size makes the table start where
    // data_offset counted.
    out.resize(14 + f.header_size, 0);
  }
  if (masks != 0) {
    for (uint32_t m : mask_values) put(out, m, 4);
  }
  for (uint32_t i = 0; i < table_entries; ++i) {
    const fixture::Rgb c = game[game_index(i, table_entries)];
    out.insert(out.end(), {c.blue, c.green, c.red, 0});
  }
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

inline std::vector<uint8_t> picture(const Format& f) {
  fixture::Rgb game[256];
  fixture::game_table(game);
  return make_file(f, f.compression == 1 || f.compression == 2 ? rows_rle(f) : rows_uncompressed(f, game));
}

// Rows run from the top here, whatever the row order in the file.
inline std::vector<uint8_t> expected_picture(uint32_t colours) {
  std::vector<uint8_t> out(640 * 480);
  for (int32_t y = 0; y < 480; ++y) {
    for (int32_t x = 0; x < 640; ++x) out[static_cast<std::size_t>(y * 640 + x)] = game_index(file_index(x, y, colours), colours);
  }
  return out;
}

// The caller must keep at + count within the bytes, as the vector does not grow.
inline void set_le(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value, int count) {
  for (int i = 0; i < count; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// The vector comes by value, so the case table can cut the same good file many times.
inline std::vector<uint8_t> cut(std::vector<uint8_t> bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

inline std::vector<uint8_t> with(std::vector<uint8_t> bytes, std::size_t at, uint32_t value, int count) {
  set_le(bytes, at, value, count);
  return bytes;
}

// A small RLE8 picture (16 x 4, 256 colours) with the given stream.
inline std::vector<uint8_t> rle8(std::vector<uint8_t> stream, int32_t height = 4) {
  Format f;
  f.width = 16;
  f.height = height;
  f.compression = 1;
  return make_file(f, stream);
}

// The stream goes in as given, so a case can hold codes that rows_rle() would not write.
inline std::vector<uint8_t> rle4(std::vector<uint8_t> stream) {
  Format f;
  f.width = 16;
  f.height = 4;
  f.bits = 4;
  f.compression = 2;
  f.colours = 16;
  return make_file(f, stream);
}

inline std::vector<Case> all() {
  const Format plain;
  const std::vector<uint8_t> good = picture(plain);
  const std::vector<uint8_t> all_colours = expected_picture(256);
  auto format = [](auto change) {
    Format f;
    change(f);
    return f;
  };
  const Format four = format([](Format& f) { f.bits = 4; f.colours = 16; });
  const Format one = format([](Format& f) { f.bits = 1; f.colours = 2; });
  const Format small_table = format([](Format& f) { f.bits = 4; f.colours = 8; });
  // A 4-bit picture with 16 indices but a table of 8 entries.
  std::vector<uint8_t> index_past_table = picture(four);
  // Overwrites the colour count at byte 46 only. The pixels still use indices 8 to 15, which now
  // lie past the table; in small_table they are taken modulo 8 and stay inside.
  set_le(index_past_table, 46, 8, 4);

  // Many cases sit one step past a limit: 4097 wide against the accepted 4096, 17 colours for 4
  // bits, a run of 17 in a row of 16. An rle4 copy of 5 fits after 11 pixels but not after 12. In
  // core_header_lying the 40-byte header claims 12, so its sides are read as 16 bits each and the
  // height is the upper half of 640, which is 0. In huge_size 100000 x 100000 does not fit in 32
  // bits. An empty expected list marks refused files, other sizes and 16-bit colour.
  std::vector<Case> cases = {
      {"well_formed", good, true, all_colours},
      {"empty", {}, false, {}},
      {"few_bytes", {'B', 'M', 0x36}, false, {}},
      {"cut_file_header", cut(good, 10), false, {}},
      {"cut_info_header", cut(good, 30), false, {}},
      {"cut_colour_table", cut(good, 54 + 600), false, {}},
      {"cut_pixels", cut(good, good.size() / 2), false, {}},
      {"cut_last_byte", cut(good, good.size() - 1), false, {}},
      {"offset_past_end", with(good, 10, static_cast<uint32_t>(good.size()) + 16, 4), false, {}},
      {"offset_inside_table", with(good, 10, 200, 4), false, {}},
      {"zero_width", with(good, 18, 0, 4), false, {}},
      {"zero_height", with(good, 22, 0, 4), false, {}},
      {"negative_width", with(good, 18, static_cast<uint32_t>(-640), 4), false, {}},
      {"huge_size", with(with(cut(good, 5000), 18, 100000, 4), 22, 100000, 4), false, {}},
      {"too_wide", with(good, 18, 4097, 4), false, {}},
      {"most_negative_height", with(good, 22, 0x80000000u, 4), false, {}},
      {"huge_colour_count", with(good, 46, 131075, 4), false, {}},
      {"colour_count_past_depth", with(picture(four), 46, 17, 4), false, {}},
      {"not_a_bitmap", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}, false, {}},
      {"png_signature", with(good, 0, 0x474E5089u, 4), false, {}},
      {"core_header_lying", with(good, 14, 12, 4), false, {}},
      {"core_header", picture(format([](Format& f) { f.header_size = 12; })), true, all_colours},
      {"core_header_4_bit", picture(format([](Format& f) { f.header_size = 12; f.bits = 4; f.colours = 16; })), true,
       expected_picture(16)},
      {"core_header_24_bit", picture(format([](Format& f) { f.header_size = 12; f.bits = 24; })), true, all_colours},
      {"core_header_16_bit", picture(format([](Format& f) { f.header_size = 12; f.bits = 16; })), false, {}},
      {"core_header_cut_table", cut(picture(format([](Format& f) { f.header_size = 12; })), 26 + 500), false, {}},
      {"core_header_cut_pixels", cut(picture(format([](Format& f) { f.header_size = 12; })), 5000), false, {}},
      {"unknown_header_size", with(good, 14, 64, 4), false, {}},
      {"two_planes", with(good, 26, 2, 2), false, {}},
      {"two_bit", with(good, 28, 2, 2), false, {}},
      {"jpeg_compression", with(good, 30, 4, 4), false, {}},
      {"rle8_on_24_bit", with(picture(format([](Format& f) { f.bits = 24; })), 30, 1, 4), false, {}},
      {"index_past_table", index_past_table, false, {}},
      {"one_bit", picture(one), true, expected_picture(2)},
      {"four_bit", picture(four), true, expected_picture(16)},
      {"four_bit_small_table", picture(small_table), true, expected_picture(8)},
      {"sixteen_bit", picture(format([](Format& f) { f.bits = 16; })), true, {}},
      {"sixteen_bit_fields", picture(format([](Format& f) { f.bits = 16; f.compression = 3; })), true, {}},
      {"twenty_four_bit", picture(format([](Format& f) { f.bits = 24; })), true, all_colours},
      {"thirty_two_bit", picture(format([](Format& f) { f.bits = 32; })), true, all_colours},
      {"thirty_two_bit_fields", picture(format([](Format& f) { f.bits = 32; f.compression = 3; })), true,
       all_colours},
      {"v5_header", picture(format([](Format& f) { f.header_size = 124; })), true, all_colours},
      {"v4_header_24_bit", picture(format([](Format& f) { f.bits = 24; f.header_size = 108; })), true,
       all_colours},
      {"top_down", picture(format([](Format& f) { f.top_down = true; })), true, all_colours},
      {"top_down_24_bit", picture(format([](Format& f) { f.top_down = true; f.bits = 24; })), true,
       all_colours},
      {"half_size", picture(format([](Format& f) { f.width = 320; f.height = 240; })), true, {}},
      {"odd_size", picture(format([](Format& f) { f.width = 333; f.height = 77; })), true, {}},
      {"widest", picture(format([](Format& f) { f.width = 4096; f.height = 2; })), true, {}},
      {"one_pixel", picture(format([](Format& f) { f.width = 1; f.height = 1; })), true, {}},
      {"rle8", picture(format([](Format& f) { f.compression = 1; })), true, all_colours},
      {"rle4", picture(format([](Format& f) { f.bits = 4; f.colours = 16; f.compression = 2; })), true,
       expected_picture(16)},
      {"rle8_moves_and_copies", rle8({4, 7, 0, 2, 2, 1, 0, 3, 1, 2, 3, 0, 0, 0, 0, 1}), true, {}},
      {"rle8_run_off_the_right", rle8({17, 7, 0, 1}), false, {}},
      {"rle8_runs_past_a_line", rle8({10, 7, 10, 7, 0, 1}), false, {}},
      {"rle8_lines_past_the_top", rle8({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 7, 0, 1}), false, {}},
      {"rle8_move_off_the_picture", rle8({0, 2, 20, 0, 0, 1}), false, {}},
      {"rle8_move_past_the_top", rle8({0, 2, 0, 9, 0, 1}), false, {}},
      {"rle8_copy_off_the_right", rle8({14, 7, 0, 3, 1, 2, 3, 0, 0, 1}), false, {}},
      {"rle8_copy_cut_short", rle8({0, 8, 1, 2, 3}), false, {}},
      {"rle8_no_end_mark", rle8({16, 7, 0, 0}), false, {}},
      {"rle8_top_down", with(rle8({16, 7, 0, 1}), 22, static_cast<uint32_t>(-4), 4), false, {}},
      {"rle4_run_off_the_right", rle4({17, 0x12, 0, 1}), false, {}},
      {"rle4_copy_off_the_right", rle4({12, 0x12, 0, 5, 0x12, 0x34, 0x50, 0, 0, 1}), false, {}},
      {"rle4_copy", rle4({11, 0x12, 0, 5, 0x12, 0x34, 0x50, 0, 0, 1}), true, {}},
  };
  return cases;
}

}  // namespace bitmap_cases
