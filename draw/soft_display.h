// The drawing contract of draw/draw.h on 8-bit surfaces in memory: the
// four surfaces over static storage, the copy loops, the fills, text through
// the glyph table of draw/text_glyphs.h, the flip and the draw log.
// While drawing_on is false the operations and the flip do nothing (nor
// write the draw log).
// Every display that draws in software (the SDL display, the web page) uses
// it and adds its own palette, pictures and presentation.
#pragma once

#include <cstdint>
#include <cstdio>

#include "draw/draw.h"

struct SoftSurface {
  uint8_t* pixels;
  int32_t width;
  int32_t height;
  int32_t pitch;
  int32_t colour_key;  // -1: none
};

// Points the four surface handles at their storage, every pixel 0, no
// colour key, palette_entries black.
void init_soft_surfaces();

// Sets the four surface handles to null.
void release_soft_surfaces();

// The pixels behind a handle, or nullptr, for reading and writing: the
// display then no longer assumes anything about them (which rows were drawn
// on since the last whole clear, which sprites have margins of key pixels).
SoftSurface* soft_surface(Surface* surface);

// The pixels behind a handle, or nullptr, for reading only. Like
// soft_surface, it first draws what the display may still hold back (fills of
// one colour on the same rows gather, to be drawn together).
const SoftSurface* soft_surface_view(const Surface* surface);

// What is known of a row: every pixel outside the columns from `first` to
// `end` (outside) has the colour `colour`, the one the surface was last
// cleared to as a whole; first == end when nothing was drawn on the row since.
// colour -1: nothing is known.
struct KnownRow {
  int16_t colour;
  int16_t first;
  int16_t end;
};

KnownRow known_row(const Surface* surface, int32_t y);

// Tells the display that palette_entries changed, so that the text colour's
// palette index is found again.
void soft_palette_changed();

// Which of the four buffers a handle names (0 to 3), -1 for none; the flip
// exchanges the buffers of front_surface and back_surface.
int32_t soft_surface_index(const Surface* surface);

// Makes a palette index the source colour key of keyed copies from the surface.
void set_soft_colour_key(Surface* surface, uint8_t index);

// Nearest entry of palette_entries to an RGB colour; ties go to the lower index.
uint8_t nearest_palette_index(uint8_t red, uint8_t green, uint8_t blue);

// When set, every drawing operation writes one line to `log`, arguments as
// passed (before clipping); nullptr turns logging off. The lines are
// gathered and written in large pieces: they are all in the file once the
// log is set again (to nullptr or another file) or the surfaces released.
void set_draw_log(std::FILE* log);

// While set and a draw log is set, the operations and the flip write their
// lines and change no pixels: for frames whose pictures nobody reads, the
// log being of the calls, not of what they draw. Without a draw log it does
// nothing.
void set_draw_log_only(bool only);

// Writes the draw log's line "frame F" that comes before frame F's calls.
void write_draw_log_frame(uint32_t frame);
