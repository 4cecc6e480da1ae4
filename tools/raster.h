// Pictures of palette indices and the drawing operations the generator's
// sprites and backdrop are made of. Coordinates of shapes are pixel-centre
// coordinates: pixel (x, y) covers x to x + 1 and y to y + 1.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tools/palette.h"

// Both generated pictures are this size.
inline constexpr int32_t picture_width = 640;
inline constexpr int32_t picture_height = 480;
inline constexpr double pi = 3.14159265358979323846;

struct Image {
  int32_t width;
  int32_t height;
  std::vector<uint8_t> pixels;  // top row first
};

Image make_image(int32_t width, int32_t height, uint8_t ink);

// put leaves a pixel outside the picture alone; get reads it as ink_clear.
void put(Image& im, int32_t x, int32_t y, uint8_t ink);
uint8_t get(const Image& im, int32_t x, int32_t y);

// Copies the drawn (not transparent) pixels of `sprite` to (x, y) of `to`.
void stamp(Image& to, const Image& sprite, int32_t x, int32_t y);

// Like stamp, every pixel as a square of scale x scale.
void stamp_scaled(Image& to, const Image& sprite, int32_t x, int32_t y, int32_t scale);

// Surrounds the drawn shape with a one-pixel outline in `ink`, at its sides only.
void outline(Image& im, uint8_t ink);

void mirror_left_to_right(Image& im);

// A pixel map: one string per row, one symbol per pixel. '.' is left as it is;
// a symbol without an ink stops the generator.
struct Ink {
  char symbol;
  uint8_t index;
};

void draw_map(Image& im, int32_t x, int32_t y, const std::vector<std::string_view>& rows,
              const std::vector<Ink>& inks);

// A ramp level for a brightness from 0 to 1, ordered-dithered between levels.
int32_t dithered_level(double v, int32_t x, int32_t y);

// A level between lo and hi for a brightness from 0 to 1, in flat bands.
int32_t banded_level(double v, int32_t lo, int32_t hi);

uint32_t hash(int32_t a, int32_t b, int32_t c);

// A number from 0 to 1 that depends only on its arguments.
double noise(int32_t a, int32_t b, int32_t c);

// Smooth value noise over the plane, period `cell` pixels, from 0 to 1.
double smooth_noise(double x, double y, double cell, int32_t seed);

// Brightness of a dome lit from the upper left, for a point (u, v) of the unit disc.
double dome_light(double u, double v);

// Below 1 inside the ellipse, 1 on its edge.
double ellipse_distance(double x, double y, double cx, double cy, double rx, double ry);

// Fills an ellipse with a ramp shaded as a dome lit from the upper left.
void shaded_ellipse(Image& im, double cx, double cy, double rx, double ry, Ramp ramp, int32_t lo,
                    int32_t hi);

void fill_ellipse(Image& im, double cx, double cy, double rx, double ry, uint8_t ink);

// A line of single pixels from (x0, y0) to (x1, y1).
void draw_line(Image& im, double x0, double y0, double x1, double y1, uint8_t ink);

// The line and its mirror image across the middle of the picture.
void draw_line_pair(Image& im, double x0, double y0, double x1, double y1, uint8_t ink);

// Light: every pixel whose brightness is above a threshold takes a dithered
// shade of the ramp; the rest stays as it was.
template <typename Brightness>
void draw_light(Image& im, Ramp ramp, double threshold, Brightness brightness) {
  for (int32_t y = 0; y < im.height; ++y) {
    for (int32_t x = 0; x < im.width; ++x) {
      const double v = brightness(x + 0.5, y + 0.5);
      if (v > threshold) put(im, x, y, shade(ramp, dithered_level(v, x, y)));
    }
  }
}
