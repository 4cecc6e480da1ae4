// Draws the game's two pictures into a directory:
//   GM2.bmp      the sprite sheet; its colour table is the display palette
//   cell111.bmp  the title backdrop, with the same colour table
// Both are uncompressed 8-bit Windows bitmaps of 640 x 480. Everything is drawn
// from shapes and small pixel maps in this file; the output is the same on
// every run.
//
// Usage: make_assets OUTPUT_DIRECTORY

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "game/sprite_sheet.h"

namespace {

constexpr int32_t picture_width = 640;
constexpr int32_t picture_height = 480;
constexpr int32_t column_width = sprite_sheet::animation_column_width;
constexpr int32_t frame_count = sprite_sheet::animation_frames;
constexpr double pi = 3.14159265358979323846;

// ---------------------------------------------------------------- palette

struct Rgb {
  uint8_t r;
  uint8_t g;
  uint8_t b;
};

// Indices with a fixed meaning for the game.
constexpr uint8_t ink_black = 0;  // the cleared play screen
constexpr uint8_t ink_clear = 1;  // left out by keyed blits
constexpr uint8_t ink_bunker = 252;
constexpr uint8_t ink_white = 255;

// Ramps of 16 shades, dark to light, from index 2 on.
enum Ramp : int32_t {
  grey,
  red,
  heat,
  gold,
  green,
  cyan,
  blue,
  violet,
  pink,
  steel,
  night,
  plasma,
  earth,
  dusk,
  mint,
  ramp_count
};
constexpr int32_t ramp_size = 16;
constexpr int32_t first_ramp_index = 2;

// Each ramp passes through four colours, at levels 0, 5, 10 and 15.
constexpr Rgb ramp_stops[ramp_count][4] = {
    {{14, 14, 18}, {90, 90, 98}, {170, 170, 178}, {240, 240, 244}},   // grey
    {{40, 0, 6}, {150, 0, 10}, {255, 0, 0}, {255, 200, 190}},         // red: pure red at 10
    {{36, 0, 0}, {190, 30, 0}, {255, 170, 20}, {255, 255, 230}},      // heat
    {{40, 22, 0}, {170, 100, 0}, {250, 200, 40}, {255, 250, 210}},    // gold
    {{0, 30, 8}, {30, 130, 30}, {130, 230, 60}, {225, 255, 190}},     // green
    {{0, 28, 36}, {0, 120, 140}, {40, 220, 230}, {210, 255, 255}},    // cyan
    {{0, 4, 44}, {20, 60, 180}, {90, 150, 255}, {215, 230, 255}},     // blue
    {{24, 0, 44}, {100, 30, 170}, {180, 100, 250}, {240, 215, 255}},  // violet
    {{44, 0, 22}, {170, 20, 90}, {255, 90, 170}, {255, 215, 235}},    // pink
    {{16, 20, 32}, {70, 84, 110}, {150, 166, 190}, {240, 246, 255}},  // steel
    {{2, 3, 12}, {10, 16, 46}, {30, 40, 96}, {70, 70, 140}},          // night
    {{0, 8, 40}, {0, 80, 200}, {60, 200, 255}, {230, 255, 255}},      // plasma
    {{10, 6, 10}, {60, 34, 36}, {140, 90, 70}, {220, 180, 140}},      // earth
    {{14, 4, 28}, {80, 20, 80}, {200, 70, 100}, {255, 180, 140}},     // dusk
    {{0, 26, 18}, {0, 130, 90}, {60, 230, 160}, {210, 255, 235}},     // mint
};

// The entries after the ramps: plain colours for nearest-colour matching.
constexpr Rgb extra_colours[] = {
    {255, 255, 0}, {0, 255, 0},     {0, 0, 255},     {0, 255, 255}, {255, 128, 0},
    {128, 0, 255}, {255, 255, 128}, {128, 128, 128}, {64, 64, 64},  {192, 192, 192},
};
constexpr Rgb bunker_colour{60, 220, 90};
// Two more greens beside it, at 253 and 254.
constexpr Rgb bunker_dark{20, 90, 40};
constexpr Rgb bunker_light{170, 255, 180};

uint8_t shade(Ramp ramp, int32_t level) {
  level = std::clamp(level, 0, ramp_size - 1);
  return static_cast<uint8_t>(first_ramp_index + ramp * ramp_size + level);
}

uint8_t mix(uint8_t a, uint8_t b, int32_t step, int32_t steps) {
  return static_cast<uint8_t>((a * (steps - step) + b * step + steps / 2) / steps);
}

std::array<Rgb, 256> make_palette() {
  std::array<Rgb, 256> p{};
  p[ink_black] = {0, 0, 0};
  p[ink_clear] = {255, 0, 255};
  for (int32_t r = 0; r < ramp_count; ++r) {
    for (int32_t level = 0; level < ramp_size; ++level) {
      const int32_t stop = std::min(level / 5, 2);
      const Rgb& a = ramp_stops[r][stop];
      const Rgb& b = ramp_stops[r][stop + 1];
      const int32_t step = level - 5 * stop;
      p[shade(static_cast<Ramp>(r), level)] = {mix(a.r, b.r, step, 5), mix(a.g, b.g, step, 5),
                                               mix(a.b, b.b, step, 5)};
    }
  }
  std::size_t next = first_ramp_index + ramp_count * ramp_size;
  for (const Rgb& c : extra_colours) p[next++] = c;
  p[ink_bunker] = bunker_colour;
  p[253] = bunker_dark;
  p[254] = bunker_light;
  p[ink_white] = {255, 255, 255};
  return p;
}

// ---------------------------------------------------------------- images

struct Image {
  int32_t width;
  int32_t height;
  std::vector<uint8_t> pixels;  // top row first
};

Image make_image(int32_t width, int32_t height, uint8_t ink) {
  return Image{width, height, std::vector<uint8_t>(static_cast<std::size_t>(width * height), ink)};
}

bool inside(const Image& im, int32_t x, int32_t y) {
  return x >= 0 && y >= 0 && x < im.width && y < im.height;
}

void put(Image& im, int32_t x, int32_t y, uint8_t ink) {
  if (inside(im, x, y)) im.pixels[static_cast<std::size_t>(y * im.width + x)] = ink;
}

uint8_t get(const Image& im, int32_t x, int32_t y) {
  return inside(im, x, y) ? im.pixels[static_cast<std::size_t>(y * im.width + x)] : ink_clear;
}

// Copies the drawn (not transparent) pixels of `sprite` to (x, y) of `to`.
void stamp(Image& to, const Image& sprite, int32_t x, int32_t y) {
  for (int32_t sy = 0; sy < sprite.height; ++sy) {
    for (int32_t sx = 0; sx < sprite.width; ++sx) {
      const uint8_t ink = get(sprite, sx, sy);
      if (ink != ink_clear) put(to, x + sx, y + sy, ink);
    }
  }
}

// Like stamp, every pixel as a square of scale x scale.
void stamp_scaled(Image& to, const Image& sprite, int32_t x, int32_t y, int32_t scale) {
  for (int32_t sy = 0; sy < sprite.height * scale; ++sy) {
    for (int32_t sx = 0; sx < sprite.width * scale; ++sx) {
      const uint8_t ink = get(sprite, sx / scale, sy / scale);
      if (ink != ink_clear) put(to, x + sx, y + sy, ink);
    }
  }
}

// Surrounds the drawn shape with a one-pixel outline in `ink`, at its sides only.
void outline(Image& im, uint8_t ink) {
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
    for (int32_t x = 0; x < im.width / 2; ++x) put(im, im.width - 1 - x, y, get(im, x, y));
  }
}

// A pixel map: one string per row, one symbol per pixel. '.' is left as it is.
struct Ink {
  char symbol;
  uint8_t index;
};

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

// ---------------------------------------------------------------- shading helpers

constexpr int32_t bayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

double bayer(int32_t x, int32_t y) { return (bayer4[y & 3][x & 3] + 0.5) / 16.0; }

// A ramp level for a brightness from 0 to 1, ordered-dithered between levels.
int32_t dithered_level(double v, int32_t x, int32_t y) {
  return std::clamp(static_cast<int32_t>(std::floor(v * 15.0 + bayer(x, y))), 0, 15);
}

// A level between lo and hi for a brightness from 0 to 1, in flat bands.
int32_t banded_level(double v, int32_t lo, int32_t hi) {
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

// A number from 0 to 1 that depends only on its arguments.
double noise(int32_t a, int32_t b, int32_t c) { return (hash(a, b, c) & 0xffffu) / 65535.0; }

// Smooth value noise over the plane, period `cell` pixels, from 0 to 1.
double smooth_noise(double x, double y, double cell, int32_t seed) {
  const double fx = x / cell;
  const double fy = y / cell;
  const double x0 = std::floor(fx);
  const double y0 = std::floor(fy);
  const double tx = fx - x0;
  const double ty = fy - y0;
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

// Brightness of a dome lit from the upper left, for a point (u, v) of the unit disc.
double dome_light(double u, double v) {
  const double z = std::sqrt(std::max(0.0, 1.0 - u * u - v * v));
  const double lx = -0.42;
  const double ly = -0.62;
  const double lz = 0.66;
  return std::clamp(0.15 + 0.85 * (u * lx + v * ly + z * lz), 0.0, 1.0);
}

double ellipse_distance(double x, double y, double cx, double cy, double rx, double ry) {
  const double u = (x - cx) / rx;
  const double v = (y - cy) / ry;
  return u * u + v * v;
}

// Fills an ellipse given in pixel-centre coordinates with a shaded ramp.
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

// A line of single pixels from (x0, y0) to (x1, y1), pixel-centre coordinates.
void draw_line(Image& im, double x0, double y0, double x1, double y1, uint8_t ink) {
  const double length = std::max(std::fabs(x1 - x0), std::fabs(y1 - y0));
  const auto steps = static_cast<int32_t>(std::ceil(length));
  for (int32_t i = 0; i <= steps; ++i) {
    const double t = steps == 0 ? 0.0 : static_cast<double>(i) / steps;
    put(im, static_cast<int32_t>(std::floor(x0 + (x1 - x0) * t)),
        static_cast<int32_t>(std::floor(y0 + (y1 - y0) * t)), ink);
  }
}

// The line and its mirror image across the middle of the picture.
void draw_line_pair(Image& im, double x0, double y0, double x1, double y1, uint8_t ink) {
  draw_line(im, x0, y0, x1, y1, ink);
  draw_line(im, im.width - x0, y0, im.width - x1, y1, ink);
}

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

// ---------------------------------------------------------------- invaders

// Kind 0, 30 x 30: a one-eyed jelly whose bell pulses and whose tentacles swim.
Image draw_jelly(int32_t frame) {
  Image im = make_image(30, 30, ink_clear);
  const double phase = 2 * pi * frame / frame_count;
  const double cx = 15.0;

  // Tentacles behind the bell, each a wave running out to its tip.
  for (int32_t t = 0; t < 5; ++t) {
    const double root = 7.0 + 4.0 * t;
    const double spread = (root - cx) / 8.0;
    for (int32_t y = 16; y <= 24; ++y) {
      const double s = (y - 16) / 8.0;
      const double sway = std::sin(phase - 3.2 * s + 1.3 * t) * 2.0 * s;
      const auto x = static_cast<int32_t>(std::floor(root + spread * 2.5 * s + sway));
      const uint8_t ink = shade(pink, 12 - static_cast<int32_t>(7 * s));
      put(im, x, y, ink);
      if (s < 0.45) put(im, x - 1, y, shade(pink, 7));
    }
  }

  // The bell: a dome with a scalloped rim, wider as it opens.
  const double rx = 11.0 + 0.6 * std::sin(phase);
  const double ry = 10.0 - 0.4 * std::sin(phase);
  const double cy = 13.0;
  for (int32_t y = 0; y < 30; ++y) {
    for (int32_t x = 0; x < 30; ++x) {
      const double px = x + 0.5;
      const double py = y + 0.5;
      const double rim = 15.5 + 1.6 * std::fabs(std::sin((px - cx) * pi / 4.4));
      const double u = (px - cx) / rx;
      const double v = (py - cy) / ry;
      if (u * u + v * v >= 1.0 || py > rim + 1.0) continue;
      if (py > rim - 1.0) {
        put(im, x, y, shade(pink, 9 + (x + frame) % 2 * 2));
      } else {
        put(im, x, y, shade(violet, banded_level(dome_light(u, v), 4, 13)));
      }
    }
  }

  // Antennae with blinking tips.
  for (int32_t side = -1; side <= 1; side += 2) {
    const double base = cx + side * 5.5;
    draw_line(im, base, 4.5, base + side * 2.0, 1.5, shade(violet, 8));
    put(im, static_cast<int32_t>(std::floor(base + side * 2.0)), 1,
        frame == 1 ? shade(mint, 14) : shade(mint, 9));
  }

  // The eye: lit white above, shaded below, a gold iris and a glint.
  for (int32_t y = 0; y < 30; ++y) {
    for (int32_t x = 0; x < 30; ++x) {
      if (ellipse_distance(x + 0.5, y + 0.5, cx, 10.5, 4.6, 4.2) < 1.0) {
        put(im, x, y, shade(grey, y <= 11 ? 15 : 11));
      }
    }
  }
  fill_ellipse(im, cx, 10.5, 2.8, 2.8, shade(gold, 10));
  fill_ellipse(im, cx, 10.0, 2.4, 1.8, shade(gold, 12));
  fill_ellipse(im, cx, 10.5, 1.4, 1.5, ink_black);
  put(im, 13, 9, ink_white);
  return im;
}

// Kind 1, 38 x 36: a gold shell beetle walking on six legs, pincers working.
Image draw_beetle(int32_t frame) {
  Image im = make_image(38, 36, ink_clear);
  const double cx = 19.0;

  // Legs: three a side, stepping in a tripod gait.
  constexpr double leg_roots[3] = {9.0, 14.0, 19.0};
  constexpr double step_offsets[3] = {-2.0, 0.0, 2.0};
  for (int32_t side = -1; side <= 1; side += 2) {
    for (int32_t leg = 0; leg < 3; ++leg) {
      const int32_t phase = (leg + frame + (side > 0 ? 1 : 0)) % 3;
      const double step = step_offsets[phase];
      const double root_x = cx + side * 10.5;
      const double root_y = leg_roots[leg];
      const double knee_x = cx + side * 14.5;
      const double knee_y = root_y - 2.0 + step * 0.5 + (leg - 1) * 1.0;
      const double foot_x = cx + side * 17.5;
      const double foot_y = knee_y + 4.0 + step * 0.5 + (leg - 1) * 1.5;
      draw_line(im, root_x, root_y, knee_x, knee_y, shade(earth, 8));
      draw_line(im, knee_x, knee_y, foot_x, foot_y, shade(earth, 10));
      put(im, static_cast<int32_t>(std::floor(foot_x)), static_cast<int32_t>(std::floor(foot_y)),
          shade(gold, 9));
    }
  }

  // Pincers, opening and closing.
  const double open = frame == 0 ? 2.0 : frame == 1 ? 1.0 : 0.0;
  const double bx = cx - 2.5;
  draw_line_pair(im, bx, 25.5, bx - 1.5 - open, 27.5, shade(gold, 8));
  draw_line_pair(im, bx - 1.5 - open, 27.5, bx + 0.5 - open, 29.5, shade(gold, 11));

  // Head and neck plate.
  shaded_ellipse(im, cx, 23.5, 5.5, 3.6, earth, 3, 8);
  shaded_ellipse(im, cx, 20.0, 8.0, 3.2, earth, 4, 10);
  for (int32_t ex : {16, 21}) {
    put(im, ex, 23, shade(red, 12));
    put(im, ex, 24, shade(red, 8));
  }

  // Shell: two wing cases with a dark seam and spots.
  for (int32_t y = 0; y < 36; ++y) {
    for (int32_t x = 0; x < 38; ++x) {
      const double px = x + 0.5;
      const double py = y + 0.5;
      const double u = (px - cx) / 11.5;
      const double v = (py - 12.0) / 9.0;
      if (u * u + v * v >= 1.0) continue;
      put(im, x, y, shade(gold, banded_level(dome_light(u, v), 4, 13)));
    }
  }
  for (int32_t y = 4; y <= 20; ++y) {
    put(im, 18, y, shade(earth, 4));
    put(im, 19, y, shade(earth, 4));
  }
  constexpr double spots[3][2] = {{13.5, 8.5}, {10.5, 14.0}, {15.0, 16.5}};
  for (const auto& s : spots) {
    fill_ellipse(im, s[0], s[1], 2.5, 2.1, shade(earth, 2));
    fill_ellipse(im, 2 * cx - s[0], s[1], 2.5, 2.1, shade(earth, 2));
  }
  put(im, 14, 6, shade(gold, 15));
  put(im, 15, 6, shade(gold, 15));
  put(im, 13, 7, shade(gold, 14));
  return im;
}

// Kind 2, 40 x 36: a manta with glowing eyes, beating its wings.
Image draw_manta(int32_t frame) {
  Image im = make_image(40, 36, ink_clear);
  const double cx = 20.0;
  constexpr double tip_heights[3] = {6.0, 13.0, 20.0};
  const double tip_y = tip_heights[frame];
  const double shoulder_y = 10.0;
  const double hip_y = 21.0;
  const double body_edge = 15.5;
  const double tip_x = 2.5;

  // The left wing; the right one is its mirror image.
  for (int32_t y = 0; y < 36; ++y) {
    for (int32_t x = 0; x < 20; ++x) {
      const double px = x + 0.5;
      const double py = y + 0.5;
      if (px < tip_x - 0.5 || px > body_edge + 1.0) continue;
      const double t = std::clamp((body_edge - px) / (body_edge - tip_x), 0.0, 1.0);
      const double top = shoulder_y + (tip_y - shoulder_y) * t - 2.5 * std::sin(pi * t);
      const double scallop = 2.2 * std::fabs(std::sin(pi * t * 3.0));
      const double bottom = hip_y + (tip_y + 2.0 - hip_y) * t - scallop;
      if (py < top || py > bottom) continue;
      int32_t level = 4 + static_cast<int32_t>(4 * (1.0 - t));
      if (py < top + 1.3) level = 13;              // leading edge
      for (int32_t bone = 1; bone <= 2; ++bone) {  // finger bones
        const double bt = bone / 3.0;
        const double start_y = shoulder_y + 2.0;
        const double end_y = hip_y + (tip_y + 2.0 - hip_y) * bt;
        if (t <= bt && std::fabs(py - (start_y + (end_y - start_y) * t / bt)) < 0.6) level = 10;
      }
      put(im, x, y, shade(cyan, level));
    }
  }
  mirror_left_to_right(im);

  // Body, horns, tail and eyes.
  const double tail_sway = frame == 0 ? -0.8 : frame == 1 ? 0.0 : 0.8;
  for (int32_t y = 22; y <= 27; ++y) {
    const double s = (y - 22) / 5.0;
    const auto x = static_cast<int32_t>(std::floor(cx - 0.5 + tail_sway * s * 2.0));
    put(im, x, y, shade(blue, 9 - static_cast<int32_t>(4 * s)));
    if (s < 0.4) put(im, x + 1, y, shade(blue, 6));
  }
  put(im, static_cast<int32_t>(std::floor(cx - 0.5 + tail_sway * 2.0)), 28, shade(pink, 12));
  draw_line_pair(im, cx - 2.5, 7.5, cx - 4.5, 3.5, shade(blue, 10));
  shaded_ellipse(im, cx, 14.5, 5.0, 8.5, blue, 3, 12);
  for (int32_t side = -1; side <= 1; side += 2) {
    const int32_t ex = side < 0 ? 17 : 22;
    put(im, ex, 11, shade(heat, 15));
    put(im, ex + side, 11, shade(heat, 11));
    put(im, ex, 12, shade(heat, 9));
  }
  // Gill slits on the belly, lit in turn.
  for (int32_t g = 0; g < 3; ++g) {
    const uint8_t ink = g == frame ? shade(mint, 13) : shade(mint, 7);
    put(im, 19, 15 + 2 * g, ink);
    put(im, 20, 15 + 2 * g, ink);
  }
  return im;
}

// ---------------------------------------------------------------- hero and shots

// The hero cannon, 34 x 20. The muzzle stands over x 15 to 18, where shots leave.
Image draw_hero() {
  Image im = make_image(34, 20, ink_clear);
  // The left half; the right half is its mirror image.
  // clang-format off
  draw_map(im, 0, 0,
           {
               "...............45",
               "...............35",
               "...............35",
               "..............235",
               "..............235",
               ".............1245",
               "...........123445",
               "..........1234cCW",
               "..........1234CCC",
               ".....11223344cccc",
               "...12344555555555",
               ".1234555555555555",
               "RR34BBBBBBBBBBBBB",
               "Rr3bbbbbbbbbbbbbb",
               "r2333333333333333",
               ".1222222222222222",
               "..111111111111111",
               "...1oO1....1oO1..",
               "....OY......OY...",
               "....o.......o....",
           },
           {{'1', shade(steel, 3)},
            {'2', shade(steel, 6)},
            {'3', shade(steel, 9)},
            {'4', shade(steel, 12)},
            {'5', shade(steel, 14)},
            {'c', shade(cyan, 7)},
            {'C', shade(cyan, 11)},
            {'W', shade(cyan, 15)},
            {'b', shade(blue, 7)},
            {'B', shade(blue, 11)},
            {'r', shade(red, 7)},
            {'R', shade(red, 11)},
            {'o', shade(heat, 7)},
            {'O', shade(heat, 11)},
            {'Y', shade(heat, 14)}});
  // clang-format on
  mirror_left_to_right(im);
  return im;
}

// The hero shot, 5 x 15, copied opaque: every pixel is drawn, a bright bolt
// with a white core that fades towards its tail.
Image draw_shot(int32_t frame) {
  Image im = make_image(5, 15, ink_black);
  for (int32_t y = 0; y < 15; ++y) {
    const double t = y / 14.0;
    const int32_t fade = static_cast<int32_t>(6 * t);
    const bool spark = (y + 2 * frame) % 5 == 0;
    put(im, 0, y, shade(plasma, 4 - fade / 2));
    put(im, 4, y, shade(plasma, 4 - fade / 2));
    put(im, 1, y, shade(plasma, (spark ? 14 : 11) - fade));
    put(im, 3, y, shade(plasma, (spark ? 14 : 11) - fade));
    put(im, 2, y, y < 10 ? ink_white : shade(plasma, 15 - (y - 9)));
  }
  put(im, 0, 0, shade(plasma, 1));
  put(im, 4, 0, shade(plasma, 1));
  put(im, 1, 0, shade(plasma, 9));
  put(im, 3, 0, shade(plasma, 9));
  return im;
}

// The invaders' bullet, 6 x 10: a falling drop of red plasma whose tail
// wriggles behind it.
Image draw_bullet(int32_t frame) {
  Image im = make_image(6, 10, ink_clear);
  constexpr std::string_view tails[3][5] = {
      {"..a...", ".ab...", ".bA...", "..Ab..", "..bWa."},
      {"...a..", "..ba..", "..Ab..", "..bA..", "..aWb."},
      {"....a.", "...ba.", "...Ab.", "..bA..", "..AWa."},
  };
  std::vector<std::string_view> rows(std::begin(tails[frame]), std::end(tails[frame]));
  for (std::string_view head : {".bWWA.", "aAWwWb", "bWwwWA", "aAWWAa", ".abba."})
    rows.push_back(head);
  draw_map(im, 0, 0, rows,
           {{'a', shade(pink, 5)},
            {'b', shade(pink, 8)},
            {'A', shade(pink, 11)},
            {'W', shade(pink, 14)},
            {'w', ink_white}});
  return im;
}

// ---------------------------------------------------------------- UFO

// The UFO, 57 x 35: a saucer with a pilot under its glass dome and a ring of
// lights running round it.
Image draw_ufo(int32_t frame) {
  Image im = make_image(57, 35, ink_clear);
  const double cx = 28.5;

  // Glow of the drive under the saucer.
  draw_light(im, plasma, 0.1, [frame, cx](double x, double y) {
    if (y < 22.0) return 0.0;
    const double d = ellipse_distance(x, y, cx, 24.0, 12.0 + frame, 7.0 + frame);
    return (1.0 - d) * (0.55 + 0.1 * frame);
  });
  shaded_ellipse(im, cx, 22.0, 13.0, 3.5, steel, 2, 8);
  for (int32_t e = -1; e <= 1; ++e) {
    put(im, 28 + 7 * e, 24, shade(plasma, 13 + (e + 1 == frame ? 2 : 0)));
  }

  // The disc: a bright upper face, a dark band for the lights, a shadowed rim.
  for (int32_t y = 0; y < 35; ++y) {
    for (int32_t x = 0; x < 57; ++x) {
      const double px = x + 0.5;
      const double py = y + 0.5;
      const double u = (px - cx) / 28.4;
      const double v = (py - 17.5) / 5.6;
      if (u * u + v * v >= 1.0) continue;
      uint8_t ink;
      if (py < 16.0) {
        ink = shade(steel, banded_level(dome_light(u, v * 0.6), 6, 14));
      } else if (py < 20.0) {
        ink = shade(red, py < 17.0 ? 5 : 3);
      } else {
        ink = shade(steel, banded_level(1.0 - std::fabs(u), 2, 6));
      }
      put(im, x, y, ink);
    }
  }

  // The dome with its pilot.
  for (int32_t y = 0; y < 14; ++y) {
    for (int32_t x = 0; x < 57; ++x) {
      const double u = (x + 0.5 - cx) / 10.5;
      const double v = (y + 0.5 - 14.0) / 9.5;
      if (u * u + v * v < 1.0) put(im, x, y, shade(cyan, banded_level(dome_light(u, v), 2, 8)));
    }
  }
  shaded_ellipse(im, cx, 13.5, 5.0, 2.0, green, 3, 6);
  shaded_ellipse(im, cx, 9.5, 3.5, 3.2, green, 6, 12);
  put(im, 26, 9, ink_black);
  put(im, 30, 9, ink_black);
  put(im, 26, 10, shade(red, 10));
  put(im, 30, 10, shade(red, 10));
  put(im, 22, 7, shade(cyan, 15));
  put(im, 23, 6, shade(cyan, 15));
  put(im, 21, 9, shade(cyan, 13));

  // Lights along the band, chasing round.
  for (int32_t i = 0; i < 9; ++i) {
    const int32_t x = 4 + 6 * i;
    const bool lit = (i + frame) % 3 == 0;
    put(im, x, 17, lit ? shade(heat, 15) : shade(red, 8));
    put(im, x + 1, 17, lit ? shade(heat, 13) : shade(red, 7));
    put(im, x, 18, lit ? shade(heat, 12) : shade(red, 6));
    put(im, x + 1, 18, lit ? shade(heat, 10) : shade(red, 5));
  }
  return im;
}

// ---------------------------------------------------------------- explosions

// Brightness of a fiery burst with ragged edges, centred at (cx, cy).
double burst(double x, double y, double cx, double cy, double radius, double hollow, int32_t seed) {
  const double dx = x - cx;
  const double dy = y - cy;
  const double d = std::hypot(dx, dy);
  if (d < 0.01) return 1.0 - hollow;
  const double rag = smooth_noise(dx / d * 3.0 + 10.0, dy / d * 3.0 + 10.0, 1.0, seed);
  const double edge = radius * (0.72 + 0.5 * rag);
  if (d > edge) return 0.0;
  const double r = d / edge;
  const double body = 1.0 - r * r;
  const double ring = 1.0 - std::fabs(r - 0.72) * 2.5;
  const double fire = (1.0 - hollow) * body + hollow * ring;
  return fire * (0.75 + 0.35 * smooth_noise(x, y, 4.0, seed + 7));
}

// The explosion of an invader or of the hit hero, 40 x 40: a fireball that
// bursts, thins to a ring and scatters embers.
Image draw_explosion(int32_t frame) {
  Image im = make_image(40, 40, ink_clear);
  constexpr double radii[3] = {9.5, 13.0, 15.5};
  constexpr double hollows[3] = {0.0, 0.55, 0.9};
  const double radius = radii[frame];
  const double hollow = hollows[frame];
  draw_light(im, heat, 0.16, [&](double x, double y) {
    double v = burst(x, y, 20.0, 20.0, radius, hollow, 11 + frame);
    // Shards flying out.
    const double a = std::atan2(y - 20.0, x - 20.0);
    const double d = std::hypot(x - 20.0, y - 20.0);
    for (int32_t i = 0; i < 8; ++i) {
      const double ray = 2 * pi * i / 8 + 0.4 * noise(i, 0, 5) + 0.3 * frame;
      const double off = std::fabs(std::remainder(a - ray, 2 * pi)) * d;
      const double reach = std::min(radius * (1.0 + 0.35 * noise(i, frame, 6)), 19.0);
      if (off < 1.0 && d < reach) v = std::max(v, 0.9 - 0.5 * d / reach);
    }
    return v;
  });
  // Embers.
  for (int32_t i = 0; i < 10 + 6 * frame; ++i) {
    const double a = 2 * pi * noise(i, frame, 21);
    const double d = radius * (0.7 + 0.5 * noise(i, frame, 22));
    put(im, static_cast<int32_t>(20.0 + std::cos(a) * d),
        static_cast<int32_t>(20.0 + std::sin(a) * d),
        shade(heat, 9 + static_cast<int32_t>(6 * noise(i, frame, 23))));
  }
  return im;
}

// The UFO's explosion, which is also the beam that falls on the hero,
// 100 x 100: a burst of light with turning rays, and a wide shaft of alien
// light shining down from it in rippling bands.
Image draw_burst_and_beam(int32_t frame) {
  Image im = make_image(100, 100, ink_clear);
  const double cx = 50.0;
  const double cy = 22.0;
  const double turn = 2 * pi / 8 * frame / frame_count;
  for (int32_t y = 0; y < 100; ++y) {
    for (int32_t x = 0; x < 100; ++x) {
      const double px = x + 0.5;
      const double py = y + 0.5;
      const double d = std::hypot(px - cx, py - cy);
      const double a = std::atan2(py - cy, px - cx);
      // The burst: a core and eight rays, broad at the root and sharp at the tip.
      const double core = 1.2 - d / 17.0;
      const double spoke = std::pow(std::max(0.0, std::cos(4.0 * (a - turn))), 2.0 + d * 0.5);
      const double light = std::max(core, spoke * (1.1 - d / 40.0));
      // The shaft: widening downwards and brightest on its axis, with rings
      // of light that run down it from frame to frame.
      double beam = 0.0;
      if (py > cy) {
        const double depth = (py - cy) / (100.0 - cy);
        const double half_width = 9.0 + 38.0 * depth;
        const double across = 1.0 - std::fabs(px - cx) / half_width;
        if (across > 0.0) {
          beam = (0.1 + 0.75 * across * across) * (1.15 - 0.4 * depth);
          for (int32_t k = -1; k < 5; ++k) {
            const double ring_y = cy + 16.0 + 20.0 * k + 20.0 * frame / frame_count;
            const double ring = ellipse_distance(px, py, cx, ring_y, half_width, 2.0 + 3.0 * depth);
            if (ring_y > cy + 6.0 && std::fabs(ring - 1.0) < 0.35 && py > ring_y) {
              beam = std::max(beam, 0.35 + 0.6 * std::sqrt(across));
            }
          }
        }
      }
      if (light > 0.16 && light >= beam) {
        put(im, x, y, shade(heat, dithered_level(light, x, y)));
      } else if (beam > 0.16) {
        put(im, x, y, shade(violet, dithered_level(beam, x, y)));
      }
    }
  }
  // Motes of light falling in the shaft.
  for (int32_t i = 0; i < 14; ++i) {
    const double depth = std::fmod(noise(i, 0, 31) + frame / 9.0, 1.0);
    const double y = cy + 8.0 + depth * (92.0 - cy);
    const double x = cx + (noise(i, 1, 31) - 0.5) * (14.0 + 60.0 * depth);
    put(im, static_cast<int32_t>(x), static_cast<int32_t>(y), ink_white);
  }
  return im;
}

// The hero's big bomb, 100 x 160: a great rising fireball in a flickering
// corona, trailing a plume of flame, with sparks flying off it. It stays off
// its left column, which the star body's rectangle shares.
Image draw_big_bomb(int32_t frame) {
  Image im = make_image(100, 160, ink_clear);
  const double cx = 50.0;
  const double cy = 62.0;
  draw_light(im, heat, 0.12, [&](double x, double y) {
    const double ball = burst(x, y, cx, cy, 36.0, 0.0, 40 + frame);
    const double dx = x - cx;
    const double dy = y - cy;
    const double d = std::max(std::hypot(dx, dy), 0.01);
    const double flame = smooth_noise(dx / d * 4.0 + 20.0 + frame, dy / d * 4.0 + 20.0, 1.0, 44);
    const double corona = 0.6 * (1.0 - (d - 26.0) / (14.0 + 14.0 * flame));
    double plume = 0.0;
    if (y > cy + 10.0) {
      const double depth = (y - cy - 10.0) / (155.0 - cy - 10.0);
      const double half_width = 24.0 * (1.0 - depth) + 3.0;
      const double across = 1.0 - std::fabs(dx) / half_width;
      const double flicker = 0.6 + 0.5 * smooth_noise(x, y - 12.0 * frame, 6.0, 50);
      if (across > 0.0) plume = across * (1.0 - depth) * flicker;
    }
    return std::max({ball * 1.15, d > 26.0 ? corona : 0.6, plume});
  });
  for (int32_t i = 0; i < 30; ++i) {
    const double a = 2 * pi * noise(i, frame, 61);
    const double d = 42.0 + 12.0 * noise(i, frame, 62);
    put(im, static_cast<int32_t>(cx + std::cos(a) * d), static_cast<int32_t>(cy + std::sin(a) * d),
        shade(heat, 10 + static_cast<int32_t>(5 * noise(i, frame, 63))));
  }
  return im;
}

// ---------------------------------------------------------------- the star

// The star's body, 10 x 20: a twinkling spark. Its right column is also the
// big bomb's left column, so neither picture reaches it.
Image draw_star_body(int32_t frame) {
  Image im = make_image(10, 20, ink_clear);
  constexpr double arms[3][2] = {{7.5, 3.0}, {9.5, 4.0}, {6.0, 2.5}};
  const double cx = 4.5;
  const double cy = 10.0;
  draw_light(im, gold, 0.2, [&](double x, double y) {
    const double dx = std::fabs(x - cx);
    const double dy = std::fabs(y - cy);
    const double core = 1.1 - std::hypot(dx, dy) / 3.0;
    const double vertical = dx < 0.6 ? 1.0 - dy / arms[frame][0] : 0.0;
    const double horizontal = dy < 0.6 ? 1.0 - dx / arms[frame][1] : 0.0;
    return std::max({core, vertical, horizontal});
  });
  put(im, 4, 10, ink_white);
  return im;
}

// Whether (x, y) lies inside a five-pointed star at (cx, cy), one point at `angle`.
bool in_star(double x, double y, double cx, double cy, double outer, double inner, double angle) {
  const double dx = x - cx;
  const double dy = y - cy;
  const double r = std::hypot(dx, dy);
  if (r < 1e-9) return true;
  const double sector = 2 * pi / 5;
  double phi = std::fmod(std::atan2(dy, dx) - angle + 4 * pi, sector);
  if (phi > sector / 2) phi = sector - phi;
  const double ax = outer;
  const double bx = inner * std::cos(sector / 2);
  const double by = inner * std::sin(sector / 2);
  const double ex = bx - ax;
  const double ey = by;
  const double reach = (ax * ey) / (std::cos(phi) * ey - std::sin(phi) * ex);
  return r < reach;
}

// A star heading, width x height: a spinning five-pointed star that leads in
// the direction (dx, dy) and draws a tail of fire behind it.
Image draw_comet(int32_t width, int32_t height, double dx, double dy, int32_t frame) {
  Image im = make_image(width, height, ink_clear);
  const double length = std::hypot(dx, dy);
  const double ux = dx / length;
  const double uy = dy / length;
  const double lead = std::min(width, height) / 2.0 - 11.0;
  const double hx = width / 2.0 + ux * lead;
  const double hy = height / 2.0 + uy * lead;
  constexpr double tail_length = 44.0;
  draw_light(im, heat, 0.16, [&](double x, double y) {
    const double bx = hx - x;
    const double by = hy - y;
    const double behind = bx * ux + by * uy;
    const double aside = std::fabs(bx * uy - by * ux);
    const double glow = 0.9 - std::hypot(bx, by) / 13.0;
    double tail = 0.0;
    if (behind > 0.0 && behind < tail_length) {
      const double half_width = 3.0 + behind * 0.2;
      const double across = 1.0 - aside / half_width;
      const double flicker =
          0.55 + 0.55 * smooth_noise(x + 5.0 * frame * ux, y + 5.0 * frame * uy, 3.0, 70 + frame);
      if (across > 0.0) tail = across * (1.0 - behind / tail_length) * flicker;
    }
    return std::max(glow, tail);
  });
  const double spin = std::atan2(uy, ux) + (2 * pi / 5) * frame / frame_count;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const double px = x + 0.5;
      const double py = y + 0.5;
      if (in_star(px, py, hx, hy, 9.5, 4.2, spin)) {
        const double d = std::hypot(px - hx, py - hy);
        put(im, x, y, d < 2.5 ? ink_white : shade(gold, 15 - static_cast<int32_t>(d * 0.6)));
      }
    }
  }
  return im;
}

// ---------------------------------------------------------------- the sheet

// The direction each heading flies, screen y downwards.
constexpr double star_heading_steps[6][2] = {{0, 3}, {2, 1}, {2, -1}, {0, -3}, {-2, -1}, {-2, 1}};

Image draw_invader(int32_t kind, int32_t frame) {
  return kind == 0 ? draw_jelly(frame) : kind == 1 ? draw_beetle(frame) : draw_manta(frame);
}

void stamp_at(Image& sheet, const Image& sprite, const Sprite& place, int32_t frame) {
  stamp(sheet, sprite, place.sheet_x + column_width * frame, place.sheet_y);
}

Image draw_sheet() {
  Image sheet = make_image(picture_width, picture_height, ink_clear);
  for (int32_t frame = 0; frame < frame_count; ++frame) {
    stamp_at(sheet, draw_star_body(frame), sprite_sheet::star_body, frame);
    for (int32_t h = 0; h < 6; ++h) {
      const Sprite& p = sprite_sheet::star_headings[h];
      stamp_at(
          sheet,
          draw_comet(p.width, p.height, star_heading_steps[h][0], star_heading_steps[h][1], frame),
          p, frame);
    }
    for (int32_t kind = 0; kind < 3; ++kind) {
      stamp_at(sheet, draw_invader(kind, frame), sprite_sheet::invaders[kind], frame);
    }
    stamp_at(sheet, draw_explosion(frame), sprite_sheet::explosion, frame);
    stamp_at(sheet, draw_bullet(frame), sprite_sheet::invader_bullet, frame);
    stamp_at(sheet, draw_ufo(frame), sprite_sheet::ufo, frame);
    stamp_at(sheet, draw_burst_and_beam(frame), sprite_sheet::ufo_burst_and_beam, frame);
    stamp_at(sheet, draw_shot(frame), sprite_sheet::hero_shot, frame);
    stamp_at(sheet, draw_big_bomb(frame), sprite_sheet::big_bomb, frame);
  }
  stamp_at(sheet, draw_hero(), sprite_sheet::hero, 0);
  return sheet;
}

// ---------------------------------------------------------------- the backdrop

// Letters of the title as strokes on a grid 10 units high; each stroke is a
// polyline, drawn two units thick.
struct Glyph {
  char letter;
  double advance;
  std::vector<std::vector<std::array<double, 2>>> strokes;
};

const std::vector<Glyph>& title_glyphs() {
  static const std::vector<Glyph> glyphs = {
      {'G', 6.0, {{{5, 2.5}, {5, 1}, {1, 1}, {1, 9}, {5, 9}, {5, 5}, {3, 5}}}},
      {'R', 6.0, {{{1, 9}, {1, 1}, {5, 1}, {5, 5}, {1, 5}}, {{3, 5}, {5, 9}}}},
      {'E', 6.0, {{{5, 1}, {1, 1}, {1, 9}, {5, 9}}, {{1, 5}, {4, 5}}}},
      {'L', 6.0, {{{1, 1}, {1, 9}, {5, 9}}}},
      {'M', 7.0, {{{1, 9}, {1, 1}, {3.5, 6}, {6, 1}, {6, 9}}}},
      {'O', 6.0, {{{2, 1}, {4, 1}, {5, 2}, {5, 8}, {4, 9}, {2, 9}, {1, 8}, {1, 2}, {2, 1}}}},
      {'N', 6.0, {{{1, 9}, {1, 1}, {5, 9}, {5, 1}}}},
      {'T', 6.0, {{{0.5, 1}, {5.5, 1}}, {{3, 1}, {3, 9}}}},
  };
  return glyphs;
}

const Glyph& find_glyph(char letter) {
  for (const Glyph& g : title_glyphs()) {
    if (g.letter == letter) return g;
  }
  std::fprintf(stderr, "make_assets: no title letter '%c'\n", letter);
  std::abort();
}

double segment_distance(double px, double py, const std::array<double, 2>& a,
                        const std::array<double, 2>& b) {
  const double ex = b[0] - a[0];
  const double ey = b[1] - a[1];
  const double t =
      std::clamp(((px - a[0]) * ex + (py - a[1]) * ey) / (ex * ex + ey * ey), 0.0, 1.0);
  return std::hypot(px - a[0] - ex * t, py - a[1] - ey * t);
}

// Screen areas where the title screen writes its texts and draws its cursor;
// the backdrop keeps them dark and plain.
struct Band {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

constexpr Band text_bands[] = {
    {140, 0, 390, 20},    // "SELECT AND PRESS SHOT BUTTON" at (150, 0)
    {36, 242, 624, 306},  // the mode labels at y 250 and the cursor at y 280
};

bool in_text_band(int32_t x, int32_t y) {
  for (const Band& b : text_bands) {
    if (x >= b.left && x < b.right && y >= b.top && y < b.bottom) return true;
  }
  return false;
}

// The title in bevelled gold letters with a drop shadow and a dark outline;
// `unit` is the size of a grid unit of the letters in pixels.
Image draw_title(std::string_view text, int32_t unit) {
  constexpr double gap = 1.5;
  constexpr double half_stroke = 1.0;
  double width_units = -gap;
  for (char c : text) width_units += find_glyph(c).advance + gap;
  const auto text_width = static_cast<int32_t>(std::ceil(width_units * unit));
  const int32_t text_height = 10 * unit;
  const int32_t shadow = 5;
  const int32_t bevel = 3;
  const int32_t margin = 1;

  // Which pixels the letters cover.
  std::vector<uint8_t> cover(static_cast<std::size_t>(text_width * text_height), 0);
  double left = 0.0;
  for (char c : text) {
    const Glyph& g = find_glyph(c);
    for (int32_t y = 0; y < text_height; ++y) {
      for (int32_t x = 0; x < text_width; ++x) {
        const double ux = (x + 0.5) / unit - left;
        const double uy = (y + 0.5) / unit;
        for (const auto& stroke : g.strokes) {
          for (std::size_t i = 0; i + 1 < stroke.size(); ++i) {
            if (segment_distance(ux, uy, stroke[i], stroke[i + 1]) < half_stroke) {
              cover[static_cast<std::size_t>(y * text_width + x)] = 1;
            }
          }
        }
      }
    }
    left += g.advance + gap;
  }
  auto covered = [&](int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < text_width && y < text_height &&
           cover[static_cast<std::size_t>(y * text_width + x)] != 0;
  };

  Image im =
      make_image(text_width + shadow + 2 * margin, text_height + shadow + 2 * margin, ink_clear);
  for (int32_t y = 0; y < text_height; ++y) {
    for (int32_t x = 0; x < text_width; ++x) {
      if (covered(x, y)) put(im, x + margin + shadow, y + margin + shadow, shade(violet, 3));
    }
  }
  for (int32_t y = 0; y < text_height; ++y) {
    for (int32_t x = 0; x < text_width; ++x) {
      if (!covered(x, y)) continue;
      // Gold above the middle, fiery below, like polished metal.
      const double t = static_cast<double>(y) / text_height;
      uint8_t ink = t < 0.5 ? shade(gold, 15 - static_cast<int32_t>(t * 8.0))
                            : shade(heat, 13 - static_cast<int32_t>((t - 0.5) * 8.0));
      if (!covered(x - bevel, y - bevel)) {
        ink = t < 0.5 ? shade(gold, 15) : shade(heat, 14);
      } else if (!covered(x + bevel, y + bevel)) {
        ink = shade(heat, 5);
      }
      put(im, x + margin, y + margin, ink);
    }
  }
  outline(im, shade(night, 0));
  return im;
}

// Height of a mountain ridge at x: a sum of waves and noise.
double ridge(double x, double base, double height, int32_t seed) {
  return base -
         height * (0.45 * std::sin(x / 53.0 + seed) + 0.3 * std::sin(x / 23.0 + 2.0 * seed) +
                   0.6 * smooth_noise(x, 0.0, 31.0, seed) + 0.2 * smooth_noise(x, 3.0, 9.0, seed));
}

Image draw_backdrop() {
  Image im = make_image(picture_width, picture_height, ink_black);

  // Night sky, darkest at the top.
  for (int32_t y = 0; y < picture_height; ++y) {
    for (int32_t x = 0; x < picture_width; ++x) {
      const double t = y / 340.0;
      const double v = 0.04 + 0.42 * std::pow(std::min(t, 1.0), 1.6);
      put(im, x, y, shade(night, dithered_level(v, x, y)));
    }
  }
  // A warm glow along the horizon, under the text bands.
  for (int32_t y = 312; y < picture_height; ++y) {
    for (int32_t x = 0; x < picture_width; ++x) {
      const double v = 0.05 + 0.35 * (y - 312) / 60.0;
      if (v > 0.1) put(im, x, y, shade(dusk, dithered_level(std::min(v, 0.4), x, y)));
    }
  }

  // Stars, kept out of the text bands.
  for (int32_t i = 0; i < 420; ++i) {
    const auto x = static_cast<int32_t>(hash(i, 1, 90) % picture_width);
    const auto y = static_cast<int32_t>(hash(i, 2, 90) % 330);
    const double kind = noise(i, 3, 90);
    bool clear = true;
    for (int32_t dy = -2; dy <= 2; ++dy) {
      for (int32_t dx = -2; dx <= 2; ++dx) clear = clear && !in_text_band(x + dx, y + dy);
    }
    if (!clear) continue;
    if (kind < 0.7) {
      put(im, x, y, shade(kind < 0.35 ? grey : blue, 4 + static_cast<int32_t>(kind * 6)));
    } else if (kind < 0.95) {
      put(im, x, y, shade(grey, 11 + static_cast<int32_t>((kind - 0.7) * 16)));
    } else {
      put(im, x, y, ink_white);
      put(im, x - 1, y, shade(blue, 11));
      put(im, x + 1, y, shade(blue, 11));
      put(im, x, y - 1, shade(blue, 11));
      put(im, x, y + 1, shade(blue, 11));
      put(im, x - 2, y, shade(blue, 6));
      put(im, x + 2, y, shade(blue, 6));
      put(im, x, y - 2, shade(blue, 6));
      put(im, x, y + 2, shade(blue, 6));
    }
  }

  // A crescent moon in the upper right.
  for (int32_t y = 10; y < 80; ++y) {
    for (int32_t x = 550; x < 630; ++x) {
      const double px = x + 0.5;
      const double py = y + 0.5;
      const double d = std::hypot(px - 604.0, py - 34.0);
      const double cut = std::hypot(px - 613.0, py - 29.0);
      if (d < 20.0 && cut > 18.0) {
        const double craters = smooth_noise(px, py, 5.0, 95);
        put(im, x, y, shade(gold, 13 - static_cast<int32_t>(craters * 3.0) - (d > 18.0 ? 2 : 0)));
      } else if (d < 26.0 && cut > 18.0) {
        put(im, x, y, shade(night, dithered_level(0.6 - (d - 20.0) / 15.0, x, y)));
      }
    }
  }

  // Far mountains, then near hills with a few lit domes.
  for (int32_t x = 0; x < picture_width; ++x) {
    const double far = ridge(x, 352.0, 26.0, 3);
    const double near = ridge(x, 410.0, 22.0, 8);
    for (int32_t y = 318; y < picture_height; ++y) {
      if (y >= near) {
        put(im, x, y, shade(earth, y < near + 1.5 ? 4 : y > 440 ? 0 : 1));
      } else if (y >= far) {
        put(im, x, y, shade(dusk, y < far + 1.5 ? 5 : 2));
      }
    }
  }
  constexpr int32_t dome_x[] = {70, 150, 420, 560};
  for (int32_t i = 0; i < 4; ++i) {
    const double cx = dome_x[i] + 0.5;
    const auto base = static_cast<int32_t>(ridge(cx, 410.0, 22.0, 8)) + 5;
    const double r = 9.0 + 3.0 * (i % 2);
    for (int32_t y = base - 14; y <= base; ++y) {
      for (int32_t x = dome_x[i] - 14; x <= dome_x[i] + 14; ++x) {
        const double u = (x + 0.5 - cx) / r;
        const double v = (y + 0.5 - base) / r;
        if (v <= 0.0 && u * u + v * v < 1.0) {
          put(im, x, y, shade(steel, banded_level(dome_light(u, v), 1, 5)));
        }
      }
    }
    put(im, dome_x[i] - 2, base - 3, shade(gold, 12));
    put(im, dome_x[i] + 2, base - 3, shade(mint, 11));
    put(im, dome_x[i], base - static_cast<int32_t>(r) - 1, shade(red, 11));
  }

  // The title, and the three invader kinds below it.
  const Image title = draw_title("GRELMONT", 9);
  stamp(im, title, (picture_width - title.width) / 2, 60);
  constexpr int32_t invader_centres[3] = {220, 320, 420};
  for (int32_t kind = 0; kind < 3; ++kind) {
    const Image invader = draw_invader(kind, 1);
    stamp_scaled(im, invader, invader_centres[kind] - invader.width, 172, 2);
  }
  return im;
}

// ---------------------------------------------------------------- file writing

void put_u16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  put_u16(out, v & 0xffffu);
  put_u16(out, v >> 16);
}

// An uncompressed 8-bit bitmap: file header, 40-byte info header, a full
// 256-entry colour table at byte 54, rows from the bottom up.
std::vector<uint8_t> encode_bitmap(const Image& im, const std::array<Rgb, 256>& palette) {
  const auto row_bytes = static_cast<uint32_t>((im.width + 3) / 4 * 4);
  const uint32_t pixel_bytes = row_bytes * static_cast<uint32_t>(im.height);
  const uint32_t offset = 14 + 40 + 256 * 4;
  std::vector<uint8_t> out;
  out.reserve(offset + pixel_bytes);
  out.push_back('B');
  out.push_back('M');
  put_u32(out, offset + pixel_bytes);
  put_u32(out, 0);
  put_u32(out, offset);
  put_u32(out, 40);
  put_u32(out, static_cast<uint32_t>(im.width));
  put_u32(out, static_cast<uint32_t>(im.height));
  put_u16(out, 1);  // planes
  put_u16(out, 8);  // bits per pixel
  put_u32(out, 0);  // no compression
  put_u32(out, pixel_bytes);
  put_u32(out, 2835);  // 72 dots per inch
  put_u32(out, 2835);
  put_u32(out, 256);  // colours used
  put_u32(out, 0);    // all of them important
  for (const Rgb& c : palette) {
    out.push_back(c.b);
    out.push_back(c.g);
    out.push_back(c.r);
    out.push_back(0);
  }
  for (int32_t y = im.height - 1; y >= 0; --y) {
    for (int32_t x = 0; x < im.width; ++x) out.push_back(get(im, x, y));
    for (int32_t x = im.width; x < static_cast<int32_t>(row_bytes); ++x) out.push_back(0);
  }
  return out;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_assets OUTPUT_DIRECTORY\n");
    return 2;
  }
  const std::string directory = std::string(argv[1]) + "/";
  const std::array<Rgb, 256> palette = make_palette();
  const struct {
    const char* name;
    Image picture;
  } outputs[] = {{"GM2.bmp", draw_sheet()}, {"cell111.bmp", draw_backdrop()}};
  for (const auto& o : outputs) {
    if (!write_file(directory + o.name, encode_bitmap(o.picture, palette))) {
      std::fprintf(stderr, "make_assets: cannot write %s%s\n", directory.c_str(), o.name);
      return 1;
    }
  }
  return 0;
}
