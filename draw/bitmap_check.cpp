/*
 * Refuses a bitmap whose headers, colour table or pixel data contradict each other or the file's
 * length. The entry points for memory, an open file and a file name all end in check_bitmap, which
 * sees the bytes only through a ByteSource. It settles the header fields first, then fills the
 * layout, and only then reads pixels, because the two pixel walkers take sizes, depth and table
 * length from that layout. Pixels are read through a Cursor, and only for RLE streams and for
 * indexed pictures with a short table. A failed test leaves its reason in the layout's refusal.
 */
#include "draw/bitmap_check.h"

#include <cstring>

namespace {

constexpr uint32_t file_header_bytes = 14;
constexpr uint32_t core_header_bytes = 12;  // the first version: 16-bit sides, 3-byte colours
constexpr uint32_t compression_none = 0;
constexpr uint32_t compression_rle8 = 1;
constexpr uint32_t compression_rle4 = 2;
constexpr uint32_t compression_bit_fields = 3;

// Little-endian: starts at the last byte and shifts it up, so 28 00 00 00 (hex) gives 40. At most
// 4 bytes fit the result.
uint32_t le(const uint8_t* bytes, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

bool known_header_size(uint32_t size) {
  return size == core_header_bytes || size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// Returns false so that a failed test can refuse and return in one statement. Only the pointer is
// kept, so the reason must outlive the layout, as a literal does; the other fields stay as they
// were.
bool refuse(BitmapLayout& layout, const char* reason) {
  layout.refusal = reason;
  return false;
}

bool known_format(uint16_t bits, uint32_t compression) {
  switch (bits) {
    case 1: return compression == compression_none;
    case 4: return compression == compression_none || compression == compression_rle4;
    case 8: return compression == compression_none || compression == compression_rle8;
    case 16:
    case 32: return compression == compression_none || compression == compression_bit_fields;
    case 24: return compression == compression_none;
    default: return false;
  }
}

// Reads a byte range in order through a small window.
struct Cursor {
  const ByteSource* source;
  uint64_t position;
  // The window holds window_length bytes of the source from window_start on; position never falls
  // below window_start, so their difference cannot wrap.
  uint64_t window_start;
  std::size_t window_length;
  uint8_t window[4096];
};

void start_cursor(Cursor& cursor, const ByteSource& source, uint64_t position) {
  cursor.source = &source;
  cursor.position = position;
  cursor.window_start = position;
  // An empty window makes the first next_byte read from the source.
  cursor.window_length = 0;
}

bool next_byte(Cursor& cursor, uint8_t& byte) {
  if (cursor.position - cursor.window_start >= cursor.window_length) {
    if (cursor.position >= cursor.source->size) return false;
    const uint64_t left = cursor.source->size - cursor.position;
    cursor.window_start = cursor.position;
    cursor.window_length = left < sizeof cursor.window ? static_cast<std::size_t>(left) : sizeof cursor.window;
    if (!cursor.source->read(cursor.source->context, cursor.position, cursor.window, cursor.window_length)) {
      // A failed read may have filled part of the window; emptying it keeps those bytes from being
      // handed out by a later call.
      cursor.window_length = 0;
      return false;
    }
  }
  byte = cursor.window[cursor.position - cursor.window_start];
  ++cursor.position;
  return true;
}

// Every pixel of an uncompressed indexed picture names an entry of the table.
bool indices_in_table(const ByteSource& source, const BitmapLayout& layout, uint64_t stride) {
  Cursor cursor;
  // The depth is 1, 4 or 8 here, giving 8, 2 or 1 pixels a byte; check_bitmap keeps deeper
  // pictures away.
  const uint32_t per_byte = 8u / layout.bits;
  const uint8_t mask = static_cast<uint8_t>((1u << layout.bits) - 1);
  // Rounded up to whole bytes: 10 pixels at 1 bit take (10 + 7) / 8 = 2.
  const uint64_t used_bytes = (uint64_t{static_cast<uint32_t>(layout.width)} + per_byte - 1) / per_byte;
  for (int32_t row = 0; row < layout.height; ++row) {
    // Starting afresh at each row steps over the padding that ends the row before.
    start_cursor(cursor, source, layout.data_offset + stride * static_cast<uint64_t>(row));
    uint32_t x = 0;
    for (uint64_t i = 0; i < used_bytes; ++i) {
      uint8_t byte = 0;
      if (!next_byte(cursor, byte)) return false;
      // The test on x leaves the unused low bits of a row's last byte unchecked, as they are no
      // pixels.
      for (uint32_t p = 0; p < per_byte && x < static_cast<uint32_t>(layout.width); ++p, ++x) {
        // The leftmost pixel sits in the highest bits: at 4 bits the shifts are 4, then 0.
        const uint32_t shift = 8u - layout.bits * (p + 1);
        if (((byte >> shift) & mask) >= layout.colours) return false;
      }
    }
  }
  return true;
}

// The pixels of one RLE byte (two in RLE4, high nibble first) name table entries.
bool rle_values_in_table(uint8_t byte, uint32_t pixels, bool four_bit, uint32_t colours) {
  if (!four_bit) return byte < colours;
  return (byte >> 4) < colours && (pixels < 2 || (byte & 15u) < colours);
}

// Walks an RLE8 or RLE4 stream: every run, copy and move stays on the
// picture, every value names a table entry, and the end mark comes before the
// end of the file.
bool rle_stream_walk(const ByteSource& source, BitmapLayout& layout) {
  Cursor cursor;
  start_cursor(cursor, source, layout.data_offset);
  const bool four_bit = layout.compression == compression_rle4;
  const uint64_t width = static_cast<uint32_t>(layout.width);
  const uint64_t height = static_cast<uint32_t>(layout.height);
  // x may reach width and y may reach height, the places just past a full row and past the last
  // row; pixels are refused there, but an end mark may still follow.
  uint64_t x = 0;
  uint64_t y = 0;
  // Each turn consumes at least two bytes, so a finite source ends the loop even without an end
  // mark.
  for (;;) {
    uint8_t count = 0;
    uint8_t value = 0;
    if (!next_byte(cursor, count) || !next_byte(cursor, value)) return false;
    if (count > 0) {  // a run of `count` pixels
      // Runs do not wrap to the next row: with width 10 and x at 8, a run of 3 is refused.
      if (y >= height || x + count > width) return false;
      if (!rle_values_in_table(value, count, four_bit, layout.colours)) return false;
      x += count;
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        if (++y > height) return false;
        break;
      case 1:  // end of picture
        // The end mark's own two bytes are counted in.
        layout.data_bytes = cursor.position - layout.data_offset;
        return true;
      case 2: {             // move right and up
        uint8_t dx = 0;
        uint8_t dy = 0;
        if (!next_byte(cursor, dx) || !next_byte(cursor, dy)) return false;
        x += dx;
        y += dy;
        if (x > width || y > height) return false;
        break;
      }
      default: {  // `value` pixels copied as they are, padded to a 16-bit boundary
        if (y >= height || x + value > width) return false;
        const uint32_t bytes = four_bit ? (value + 1u) / 2u : value;
        for (uint32_t i = 0; i < bytes; ++i) {
          uint8_t byte = 0;
          if (!next_byte(cursor, byte)) return false;
          // Pixels still to come, this byte's included: a copy of 5 in RLE4 takes 3 bytes and
          // gives 5, 3, 1, so the last low nibble goes unchecked.
          const uint32_t pixels = four_bit ? value - 2 * i : 1;
          if (!rle_values_in_table(byte, pixels, four_bit, layout.colours)) return false;
        }
        uint8_t pad = 0;
        // The padding byte may hold anything but must be there, or the next pair would be read one
        // byte off.
        if (bytes % 2 == 1 && !next_byte(cursor, pad)) return false;
        x += value;
        break;
      }
    }
  }
}

bool rle_stream_fits(const ByteSource& source, BitmapLayout& layout) {
  if (rle_stream_walk(source, layout)) return true;
  return refuse(layout, "its RLE stream runs off the picture, names a colour past the table or has no end mark");
}

bool read_memory(void* context, uint64_t offset, uint8_t* out, std::size_t count) {
  // Has no bounds test of its own: check_bitmap compares the size before each header read, and
  // next_byte cuts its request to what is left.
  std::memcpy(out, static_cast<const uint8_t*>(context) + offset, count);
  return true;
}

bool read_file(void* context, uint64_t offset, uint8_t* out, std::size_t count) {
  auto* file = static_cast<std::FILE*>(context);
  // The offset fits a long because the size that bounds it came from ftell. A short read counts as
  // a failure.
  return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0 &&
         std::fread(out, 1, count, file) == count;
}

}  // namespace

bool check_bitmap(const ByteSource& source, BitmapLayout& layout) {
  layout.refusal = nullptr;
  uint8_t header[file_header_bytes + 40] = {};
  const uint64_t core_end = file_header_bytes + core_header_bytes;
  // Only the first 26 bytes are asked for, since a file with the 12-byte header may be shorter
  // than the 54 read below.
  if (source.size < core_end || !source.read(source.context, 0, header, core_end))
    return refuse(layout, "the file ends inside its headers");
  if (header[0] != 'B' || header[1] != 'M') return refuse(layout, "it is not a bitmap (no BM at its start)");
  const uint32_t data_offset = le(header + 10, 4);
  const uint32_t header_size = le(header + 14, 4);
  if (!known_header_size(header_size)) return refuse(layout, "its info header is of a size the game does not read");
  const bool core = header_size == core_header_bytes;
  if (!core && (source.size < sizeof header || !source.read(source.context, 0, header, sizeof header)))
    return refuse(layout, "the file ends inside its headers");
  // The 32-bit sides turn signed here, which is how a top-down height shows as negative; 16-bit
  // sides are widened with zeros and never do.
  const auto width = static_cast<int32_t>(core ? le(header + 18, 2) : le(header + 18, 4));
  const auto height = static_cast<int32_t>(core ? le(header + 20, 2) : le(header + 22, 4));
  const auto planes = static_cast<uint16_t>(le(header + (core ? 22 : 26), 2));
  const auto bits = static_cast<uint16_t>(le(header + (core ? 24 : 28), 2));
  const uint32_t compression = core ? compression_none : le(header + 30, 4);
  const uint32_t colours_used = core ? 0 : le(header + 46, 4);

  if (planes != 1) return refuse(layout, "it has more than one plane");
  if (!known_format(bits, compression) || (core && bits != 1 && bits != 4 && bits != 8 && bits != 24))
    return refuse(layout, "its bits per pixel and compression are not a format the game reads");
  if (width < 1 || width > bitmap_max_side) return refuse(layout, "its width is not from 1 to 4096");
  // Bounding the height on both sides also makes its negation below free of overflow.
  if (height == 0 || height < -bitmap_max_side || height > bitmap_max_side)
    return refuse(layout, "its height is not from 1 to 4096");
  const bool top_down = height < 0;
  if (top_down && compression != compression_none && compression != compression_bit_fields)
    return refuse(layout, "it is compressed and top-down");

  const uint32_t table_limit = bits <= 8 ? 1u << bits : 256u;
  if (colours_used > table_limit) return refuse(layout, "its colour table has more entries than its pixels can name");
  // Zero stands for a full table in an indexed picture, 16 entries at 4 bits, and for no table at
  // deeper pixels.
  const uint32_t colours = colours_used == 0 && bits <= 8 ? table_limit : colours_used;
  const uint32_t entry_bytes = core ? 3 : 4;
  // With a 40-byte header the three 4-byte masks follow it; longer headers hold them inside, so
  // nothing is added.
  const uint32_t masks = compression == compression_bit_fields && header_size == 40 ? 12 : 0;
  // For 8 bits, a 40-byte header and a full table: 14 + 40 + 256 * 4 = 1078. The 64-bit sum cannot
  // wrap.
  const uint64_t table_end = uint64_t{file_header_bytes} + header_size + masks + uint64_t{colours} * entry_bytes;
  // Must come before the pixel data test below, whose subtraction of data_offset from the size
  // would otherwise wrap.
  if (data_offset > source.size) return refuse(layout, "its pixel data starts past the end of the file");
  if (table_end > data_offset) return refuse(layout, "its colour table runs into its pixel data");

  layout = BitmapLayout{width, top_down ? -height : height, top_down, bits, compression, colours, data_offset,
                        static_cast<uint32_t>(table_end - file_header_bytes), 0, header_size, nullptr};
  if (compression == compression_rle8 || compression == compression_rle4) {
    return rle_stream_fits(source, layout);
  }
  // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 * 4 = 32 bytes.
  const uint64_t stride = (uint64_t{static_cast<uint32_t>(width)} * bits + 31) / 32 * 4;
  layout.data_bytes = stride * static_cast<uint64_t>(layout.height);
  if (layout.data_bytes > source.size - data_offset) return refuse(layout, "the file ends inside its pixel data");
  // With a full table no index can lie past it, so the pixels are read only when the table is
  // short, such as 10 colours at 4 bits.
  if (bits > 8 || colours == table_limit || indices_in_table(source, layout, stride)) return true;
  return refuse(layout, "a pixel names a colour past the table, or the file ends inside its pixel data");
}

bool check_bitmap_bytes(const uint8_t* bytes, std::size_t size, BitmapLayout& layout) {
  // The cast only fits the untyped context; read_memory takes the bytes as const again.
  ByteSource source{size, read_memory, const_cast<uint8_t*>(bytes)};
  return check_bitmap(source, layout);
}

bool check_bitmap_stream(std::FILE* file, BitmapLayout& layout) {
  // The size is found by seeking to the end, so a stream that cannot seek is refused.
  const long size = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
  if (size < 0) return refuse(layout, "it is not a file that can be read through");
  ByteSource source{static_cast<uint64_t>(size), read_file, file};
  return check_bitmap(source, layout);
}

BitmapCheck check_bitmap_file(const char* file_name, BitmapLayout& layout) {
  std::FILE* file = std::fopen(file_name, "rb");
  if (file == nullptr) {
    layout.refusal = "it cannot be opened";
    return BitmapCheck::cannot_open;
  }
  // The source borrows the open file, so it is closed only after the check; a file that opens but
  // cannot be read counts as malformed.
  const bool ok = check_bitmap_stream(file, layout);
  std::fclose(file);
  return ok ? BitmapCheck::ok : BitmapCheck::malformed;
}
