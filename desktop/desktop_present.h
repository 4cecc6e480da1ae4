// The arithmetic of presentation: where the picture goes in the output and how
// its 8-bit pixels become 32-bit XRGB ones.
#pragma once

#include <cstdint>

#include "draw/draw.h"
#include "draw/soft_display.h"

struct PictureRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// The 640 x 480 picture scaled by a whole factor and centred in an output of
// the given size: `scale` when it fits (0 asks for the largest that fits),
// else the largest that fits, and never below 1.
PictureRect picture_rect(int32_t output_width, int32_t output_height, int32_t scale);

// The XRGB8888 pixel of a colour.
constexpr uint32_t xrgb_of(uint8_t red, uint8_t green, uint8_t blue) {
  return (uint32_t{red} << 16) | (uint32_t{green} << 8) | uint32_t{blue};
}

// The XRGB pixels of every pair of palette indices as two pixels side by
// side in memory order, so that one lookup converts two (the pair's two
// bytes, read as one 16-bit number, are its index). `channels` holds byte k
// of each entry's pixel as it lies in memory, for the loops that look up 64
// pixels at once.
struct ColourLookup {
  uint64_t pairs[256 * 256];
  uint8_t channels[4][256];
};

// Fills the lookup from the XRGB colours of the 256 palette entries.
void prepare_colour_lookup(ColourLookup& lookup, const uint32_t xrgb[256]);

// Chooses how rows are compared and converted: 64 pixels at a time where
// the processor allows (AVX-512 VBMI's byte permutes), chosen when the
// program starts; otherwise groups of eight pixels, two at a time through
// the pair table. Returns whether the wide way is in use.
bool use_wide_conversion(bool wanted);

// Columns from `first` up to `end` (outside); empty when first == end.
struct ColumnSpan {
  int16_t first;
  int16_t end;
};

// The last picture presented, as palette indices, what was known of its
// rows, and which columns of each row the last update changed (whole groups
// of eight pixels).
struct KeptPicture {
  uint8_t indexed[screen_height][screen_width];
  KnownRow known[screen_height];
  ColumnSpan changed[screen_height];
  bool valid;  // false: nothing kept yet, or everything must be converted again (a new lookup)
};

// Rows from `first` up to `end` (outside); empty when first == end.
struct RowSpan {
  int32_t first;
  int32_t end;
};

// Brings `kept` up to the 640 x 480 picture of palette indices (rows `pitch`
// bytes apart) and notes which groups of eight pixels of each row differ
// from the last picture (every row when `kept` was not valid); returns the
// span of rows that changed. `known`, when given, tells for each row which
// columns may differ from the colour the rest of the row has: where the last
// picture's row had the same colour, only the columns drawn on in either
// picture are read (none when neither row was drawn on).
RowSpan update_kept_picture(KeptPicture& kept, const uint8_t* pixels, int32_t pitch,
                            const KnownRow* known = nullptr);

// The next rectangle to convert after the last update, from row `from` on: a
// run of changed rows, from the first to the last column that changed in any
// of them, ended where a further row would make it convert much more than
// what changed; height 0 when no row from `from` on changed.
PictureRect next_changed_rect(const KeptPicture& kept, int32_t from);

// Converts a rectangle of the kept picture (its columns multiples of eight)
// through the lookup into XRGB pixels at `out`, rows `out_pitch` bytes apart,
// writing every pixel of it.
void convert_kept_rect(const KeptPicture& kept, const PictureRect& rect, const ColourLookup& lookup, void* out,
                       int32_t out_pitch);
