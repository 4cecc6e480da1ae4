/*
 * Draws shapes, lines, pixel maps and sprite copies into pictures of palette indices, and computes
 * the brightness and noise that shade them. After make_image has filled a picture, drawing goes
 * through put, so shapes may hang over the edges. For a shaded ellipse, dome_light gives a
 * brightness, banded_level turns it into a level and shade into an index. No state is kept between
 * calls, so equal arguments give equal results.
 */
#include "tools/raster.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace {

bool inside(const Image& im, int32_t x, int32_t y) {
  return x >= 0 && y >= 0 && x < im.width && y < im.height;
}

constexpr int32_t bayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// The offsets run from 1/32 to 31/32, never 0 or 1, so brightness 0 stays level 0 and brightness 1
// stays level 15 in every cell.
double bayer(int32_t x, int32_t y) { return (bayer4[y & 3][x & 3] + 0.5) / 16.0; }

}  // namespace

Image make_image(int32_t width, int32_t height, uint8_t ink) {
  return Image{width, height, std::vector<uint8_t>(static_cast<std::size_t>(width * height), ink)};
}

void put(Image& im, int32_t x, int32_t y, uint8_t ink) {
  if (inside(im, x, y)) im.pixels[static_cast<std::size_t>(y * im.width + x)] = ink;
}

uint8_t get(const Image& im, int32_t x, int32_t y) {
  return inside(im, x, y) ? im.pixels[static_cast<std::size_t>(y * im.width + x)] : ink_clear;
}

void stamp(Image& to, const Image& sprite, int32_t x, int32_t y) {
  for (int32_t sy = 0; sy < sprite.height; ++sy) {
    for (int32_t sx = 0; sx < sprite.width; ++sx) {
      const uint8_t ink = get(sprite, sx, sy);
      // Clear pixels are skipped, so a stamp can cover what is there but never erase it.
      if (ink != ink_clear) put(to, x + sx, y + sy, ink);
    }
  }
}

void stamp_scaled(Image& to, const Image& sprite, int32_t x, int32_t y, int32_t scale) {
  for (int32_t sy = 0; sy < sprite.height * scale; ++sy) {
    for (int32_t sx = 0; sx < sprite.width * scale; ++sx) {
      const uint8_t ink = get(sprite, sx / scale, sy / scale);
      if (ink != ink_clear) put(to, x + sx, y + sy, ink);
    }
  }
}

void outline(Image& im, uint8_t ink) {
  // Neighbours are read from this copy. In the picture itself, fresh outline pixels would count as
  // drawn and the outline would spread right and down.
  const Image before = im;
  for (int32_t y = 0; y < im.height; ++y) {
    for (int32_t x = 0; x < im.width; ++x) {
      if (get(before, x, y) != ink_clear) continue;
      if (get(before, x - 1, y) != ink_clear || get(before, x + 1, y) != ink_clear ||
          get(before, x, y - 1) != ink_clear || get(before, x, y + 1) != ink_clear) {
        put(im, x, y, ink);
      }
    }
  }
}

void mirror_left_to_right(Image& im) {
  for (int32_t y = 0; y < im.height; ++y) {
    // Clear pixels are copied too, replacing whatever the right half held. With an odd width the
    // middle column stays as it is.
    for (int32_t x = 0; x < im.width / 2; ++x) put(im, im.width - 1 - x, y, get(im, x, y));
  }
}

void draw_map(Image& im, int32_t x, int32_t y, const std::vector<std::string_view>& rows,
              const std::vector<Ink>& inks) {
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const char symbol = rows[r][c];
      if (symbol == '.') continue;
      const auto found = std::find_if(inks.begin(), inks.end(),
                                      [symbol](const Ink& i) { return i.symbol == symbol; });
      if (found == inks.end()) {
        std::fprintf(stderr, "make_assets: pixel map symbol '%c' has no ink\n", symbol);
        std::abort();
      }
      put(im, x + static_cast<int32_t>(c), y + static_cast<int32_t>(r), found->index);
    }
  }
}

int32_t dithered_level(double v, int32_t x, int32_t y) {
  // At v = 0.5 the sum is 7.5 plus the offset: the eight cells with offsets above a half give
  // level 8, the other eight 7. The clamp matters because callers may pass brightness above 1.
  return std::clamp(static_cast<int32_t>(std::floor(v * 15.0 + bayer(x, y))), 0, 15);
}

int32_t banded_level(double v, int32_t lo, int32_t hi) {
  // From 4 to 13, v = 0.5 gives 4 + lround(4.5) = 9. Rounding makes the two end bands half as wide
  // as the inner ones.
  return lo + static_cast<int32_t>(std::lround(std::clamp(v, 0.0, 1.0) * (hi - lo)));
}

uint32_t hash(int32_t a, int32_t b, int32_t c) {
  uint32_t h = static_cast<uint32_t>(a) * 0x8da6b343u ^ static_cast<uint32_t>(b) * 0xd8163841u ^
               static_cast<uint32_t>(c) * 0xcb1ab31fu;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  h *= 0x297a2d39u;
  h ^= h >> 15;
  return h;
}

double noise(int32_t a, int32_t b, int32_t c) { return (hash(a, b, c) & 0xffffu) / 65535.0; }

double smooth_noise(double x, double y, double cell, int32_t seed) {
  const double fx = x / cell;
  const double fy = y / cell;
  // floor, unlike a cast, also rounds down below zero, which keeps tx and ty from 0 up to 1 there.
  const double x0 = std::floor(fx);
  const double y0 = std::floor(fy);
  const double tx = fx - x0;
  const double ty = fy - y0;
  // This weight is flat at both ends, so neighbouring cells join without a visible crease; tx =
  // 0.25 becomes 0.15625.
  const double sx = tx * tx * (3 - 2 * tx);
  const double sy = ty * ty * (3 - 2 * ty);
  const auto ix = static_cast<int32_t>(x0);
  const auto iy = static_cast<int32_t>(y0);
  const double a = noise(ix, iy, seed);
  const double b = noise(ix + 1, iy, seed);
  const double c = noise(ix, iy + 1, seed);
  const double d = noise(ix + 1, iy + 1, seed);
  const double top = a + (b - a) * sx;
  const double bottom = c + (d - c) * sx;
  return top + (bottom - top) * sy;
}

double dome_light(double u, double v) {
  // The height of the unit dome above (u, v); the max keeps the root defined outside the disc.
  const double z = std::sqrt(std::max(0.0, 1.0 - u * u - v * v));
  const double lx = -0.42;
  const double ly = -0.62;
  const double lz = 0.66;
  return std::clamp(0.15 + 0.85 * (u * lx + v * ly + z * lz), 0.0, 1.0);
}

// The result is the square of the relative distance: halfway to the edge it is 0.25. Neither
// radius may be zero.
double ellipse_distance(double x, double y, double cx, double cy, double rx, double ry) {
  const double u = (x - cx) / rx;
  const double v = (y - cy) / ry;
  return u * u + v * v;
}

void shaded_ellipse(Image& im, double cx, double cy, double rx, double ry, Ramp ramp, int32_t lo,
                    int32_t hi) {
  for (int32_t y = 0; y < im.height; ++y) {
    for (int32_t x = 0; x < im.width; ++x) {
      const double u = (x + 0.5 - cx) / rx;
      const double v = (y + 0.5 - cy) / ry;
      if (u * u + v * v < 1.0) put(im, x, y, shade(ramp, banded_level(dome_light(u, v), lo, hi)));
    }
  }
}

void fill_ellipse(Image& im, double cx, double cy, double rx, double ry, uint8_t ink) {
  for (int32_t y = 0; y < im.height; ++y) {
    for (int32_t x = 0; x < im.width; ++x) {
      if (ellipse_distance(x + 0.5, y + 0.5, cx, cy, rx, ry) < 1.0) put(im, x, y, ink);
    }
  }
}

void draw_line(Image& im, double x0, double y0, double x1, double y1, uint8_t ink) {
  const double length = std::max(std::fabs(x1 - x0), std::fabs(y1 - y0));
  // One step per pixel of the longer axis, rounded up, leaves no gaps: a length of 2.7 takes 3
  // steps and 4 points.
  const auto steps = static_cast<int32_t>(std::ceil(length));
  for (int32_t i = 0; i <= steps; ++i) {
    // A line of no length still draws its one pixel, without dividing by zero.
    const double t = steps == 0 ? 0.0 : static_cast<double>(i) / steps;
    put(im, static_cast<int32_t>(std::floor(x0 + (x1 - x0) * t)),
        static_cast<int32_t>(std::floor(y0 + (y1 - y0) * t)), ink);
  }
}

void draw_line_pair(Image& im, double x0, double y0, double x1, double y1, uint8_t ink) {
  draw_line(im, x0, y0, x1, y1, ink);
  // Points mirror as width - x, where pixel indices mirror as width - 1 - x: at width 40, 17.5
  // becomes 22.5, so pixel 17 pairs with 22.
  draw_line(im, im.width - x0, y0, im.width - x1, y1, ink);
}

// Light: every pixel whose brightness is above a threshold takes a dithered
