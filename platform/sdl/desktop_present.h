// The arithmetic of presentation: where the picture goes in the output and how
// its 8-bit pixels become 32-bit XRGB ones.
#pragma once

#include <cstdint>

#include "platform/draw.h"
#include "platform/soft_display.h"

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

// The XRGB pixels of every palette index, and of every pair of indices as
// two pixels side by side in memory order, so that one lookup converts two
// (the pair's two bytes, read as one 16-bit number, are its index).
// `channels` holds byte k of each entry's pixel as it lies in memory, for
// the loops that look up 64 pixels at once.
struct ColourLookup {
  uint32_t single[256];
  uint64_t pairs[256 * 256];
  uint8_t channels[4][256];
};

// Fills the lookup from the XRGB colours of the 256 palette entries.
void prepare_colour_lookup(ColourLookup& lookup, const uint32_t xrgb[256]);

// Chooses how rows are compared and converted: 64 pixels at a time through
// byte permutes where the processor has them (AVX-512 VBMI), chosen when the
// program starts; otherwise whole rows two pixels at a time through the pair
// table and changed groups of eight one pixel at a time. Returns whether the
// wide conversion is in use.
bool use_wide_conversion(bool wanted);

// Columns from `first` up to `end` (outside); empty when first == end.
struct ColumnSpan {
  int16_t first;
  int16_t end;
};

// The last picture presented, as palette indices and as XRGB pixels, what
// was known of its rows, and which columns of each row the last update
// changed (whole groups of eight pixels).
struct ConvertedPicture {
  uint8_t indexed[screen_height][screen_width];
  uint32_t xrgb[screen_height][screen_width];
  KnownRow known[screen_height];
  ColumnSpan changed[screen_height];
  bool valid;  // false: nothing converted yet, or the lookup changed
};

// Rows from `first` up to `end` (outside); empty when first == end.
struct RowSpan {
  int32_t first;
  int32_t end;
};

// Brings `converted` up to the 640 x 480 picture of palette indices (rows
// `pitch` bytes apart), looking up only the groups of eight pixels that
// differ from the last picture; returns the span of rows that changed.
// `known`, when given, tells for each row which columns may differ from the
// colour the rest of the row has: where the last picture's row had the same
// colour, only the columns drawn on in either picture are read (none when
// neither row was drawn on).
RowSpan update_converted_picture(ConvertedPicture& converted, const uint8_t* pixels, int32_t pitch,
                                 const ColourLookup& lookup, const KnownRow* known = nullptr);
