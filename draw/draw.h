// The drawing contract between the game core and a display.
//
// Every surface is 8 bits per pixel: a pixel is an index into the palette.
// The game draws only through these operations; each display (SDL, DirectDraw)
// defines the surfaces and the operations, and clips with draw/clip.h.
#pragma once

#include <cstdint>

// Opaque handles: each display defines what a surface and a palette are.
struct Surface;
struct Palette;

// front_surface is the picture on the screen, back_surface the one every frame
// is drawn into; flip_frame exchanges the two.
extern Surface* front_surface;
extern Surface* back_surface;
extern Surface* sprite_surface;    // 1000 x 640, the sheet in its top-left 640 x 480
extern Surface* backdrop_surface;  // 640 x 480, the title backdrop

constexpr int32_t screen_width = 640;
constexpr int32_t screen_height = 480;
constexpr int32_t sprite_surface_width = 1000;
constexpr int32_t sprite_surface_height = 640;

struct PaletteEntry {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t flags;
};

extern Palette* palette;
extern PaletteEntry palette_entries[256];

// Left and top inside, right and bottom outside.
struct Rect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

inline constexpr Rect clip_rect{0, 0, screen_width, screen_height};

// Copies the width x height rectangle at (source_x, source_y) of the source to
// (x, y) of the destination, clipped to clip_rect on the destination side.
// keyed 1 leaves out source pixels equal to the source's colour key.
void blit_sprite(Surface* destination, int32_t x, int32_t y, int32_t width, int32_t height,
                 Surface* source, int32_t source_x, int32_t source_y, uint8_t keyed);

// Copies the same rectangle of the source to `count` places of the
// destination, (x[i], y[i]) for each i in order, as that many calls of
// blit_sprite would: the shots of a frame, drawn together.
void blit_sprite_to_each(Surface* destination, const int32_t* x, const int32_t* y, int32_t count,
                         int32_t width, int32_t height, Surface* source, int32_t source_x, int32_t source_y,
                         uint8_t keyed);

// Fills the rectangle, clipped to clip_rect, with a palette index (low 8 bits).
void fill_rect(Surface* destination, int32_t x, int32_t y, int32_t width, int32_t height,
               int32_t colour);

// Fills the same size of rectangle at `count` places, (x[i], y[i]) for each i
// in order, as that many calls of fill_rect would: a row of bunker bars.
void fill_rect_each(Surface* destination, const int32_t* x, const int32_t* y, int32_t count, int32_t width,
                    int32_t height, int32_t colour);

// Draws zero-terminated Shift-JIS text with its top-left corner at (x, y) in the
// colour (r, g, b); only the glyphs' pixels change.
void draw_text(Surface* destination, int32_t x, int32_t y, const char* text,
               int32_t r, int32_t g, int32_t b);

// Shows back_surface; afterwards back_surface holds the frame shown before.
void flip_frame();

// Whether frames are drawn (true unless a program turns it off around a
// step). While it is false the core leaves out the picture of a play frame,
// still counting down what its drawing counts down, so that the World ends
// the same; a display may then draw nothing and leave the two buffers
// unflipped (the software surfaces do), so that front_surface and
// back_surface keep the last two pictures drawn.
inline bool drawing_on = true;
