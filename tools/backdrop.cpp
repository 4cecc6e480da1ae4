/*
 * Paints the title picture into a single image of palette indices, from back to front: sky, glow,
 * stars, moon, ridges, domes, title and invaders. Later layers simply overwrite earlier ones, so
 * the order of the blocks decides what hides what. The title is first built as an image of its
 * own, by measuring the distance of each pixel to the letters' strokes, and is then stamped on.
 * Hills and domes share the ridge function, which is how the domes find the ground.
 */
#include "tools/backdrop.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "tools/palette.h"
#include "tools/sprites.h"

namespace {

// Letters of the title as strokes on a grid 10 units high; each stroke is a
// polyline, drawn two units thick.
struct Glyph {
  char letter;
  // Width in grid units without the gap that draw_title puts between letters.
  double advance;
  std::vector<std::vector<std::array<double, 2>>> strokes;
};

const std::vector<Glyph>& title_glyphs() {
  // Built on the first call and kept until the program ends, so the references find_glyph hands
  // out stay valid.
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
  // A title text with a letter missing from the table ends the program here, so new letters need
  // strokes first.
  std::fprintf(stderr, "make_assets: no title letter '%c'\n", letter);
  std::abort();
}

double segment_distance(double px, double py, const std::array<double, 2>& a,
                        const std::array<double, 2>& b) {
  const double ex = b[0] - a[0];
  const double ey = b[1] - a[1];
  // Position of the nearest point along the segment, clamped so that strokes get round ends. For a
  // segment from (1, 1) to (1, 9) and the point (1.5, 0.2), t is -0.1, clamped to 0, and the
  // distance is about 0.94. The two ends must differ, or this divides by zero.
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
    // Left and top edges belong to the band, right and bottom do not: y 305 is inside the lower
    // band, 306 is not.
    if (x >= b.left && x < b.right && y >= b.top && y < b.bottom) return true;
  }
  return false;
}

// The title in bevelled gold letters with a drop shadow and a dark outline;
// `unit` is the size of a grid unit of the letters in pixels.
Image draw_title(std::string_view text, int32_t unit) {
  constexpr double gap = 1.5;
  constexpr double half_stroke = 1.0;
  // Starting one gap below zero cancels the gap added after the last letter. GRELMONT has advances
  // of 49 units and seven gaps of 1.5, so 59.5 units, or 536 pixels at 9 pixels a unit.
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
        // Samples the pixel's centre and shifts it into the letter's own grid, where each glyph
        // starts at 0.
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
  // Positions outside the buffer count as uncovered, so the bevel tests below may look past the
  // edges and find a rim there.
  auto covered = [&](int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < text_width && y < text_height &&
           cover[static_cast<std::size_t>(y * text_width + x)] != 0;
  };

  Image im =
      make_image(text_width + shadow + 2 * margin, text_height + shadow + 2 * margin, ink_clear);
  // The shadow goes in first so that the letters can overwrite it where they overlap.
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
      // Each half darkens downwards in four steps. With 90 rows, gold runs from 15 at row 0 to 12
      // at row 44, then heat from 13 at row 45 to 10 at row 89.
      uint8_t ink = t < 0.5 ? shade(gold, 15 - static_cast<int32_t>(t * 8.0))
                            : shade(heat, 13 - static_cast<int32_t>((t - 0.5) * 8.0));
      // A pixel with no letter three pixels up and left lies on the lit rim, one with none three
      // pixels down and right on the dark rim. The lit rim wins where both hold.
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
  // Rows count downwards, so subtracting the waves makes a positive sum a peak. The same arguments
  // must give the same height again, as the domes rely on it.
  return base -
         height * (0.45 * std::sin(x / 53.0 + seed) + 0.3 * std::sin(x / 23.0 + 2.0 * seed) +
                   0.6 * smooth_noise(x, 0.0, 31.0, seed) + 0.2 * smooth_noise(x, 3.0, 9.0, seed));
}

}  // namespace

Image draw_backdrop() {
  Image im = make_image(picture_width, picture_height, ink_black);

  // Night sky, darkest at the top.
  for (int32_t y = 0; y < picture_height; ++y) {
    for (int32_t x = 0; x < picture_width; ++x) {
      const double t = y / 340.0;
      // The level climbs from 0.04 at the top row to 0.46 at row 340 and stays there; halfway, at
      // row 170, it is only about 0.18.
      const double v = 0.04 + 0.42 * std::pow(std::min(t, 1.0), 1.6);
      put(im, x, y, shade(night, dithered_level(v, x, y)));
    }
  }
  // A warm glow along the horizon, under the text bands.
  for (int32_t y = 312; y < picture_height; ++y) {
    for (int32_t x = 0; x < picture_width; ++x) {
      const double v = 0.05 + 0.35 * (y - 312) / 60.0;
      // The level passes 0.1 from row 321 on, leaving the sky above it untouched, and reaches its
      // cap of 0.4 at row 372.
      if (v > 0.1) put(im, x, y, shade(dusk, dithered_level(std::min(v, 0.4), x, y)));
    }
  }

  // Stars, kept out of the text bands.
  for (int32_t i = 0; i < 420; ++i) {
    const auto x = static_cast<int32_t>(hash(i, 1, 90) % picture_width);
    const auto y = static_cast<int32_t>(hash(i, 2, 90) % 330);
    const double kind = noise(i, 3, 90);
    // Checks two pixels each way because the largest star has arms that long; one that would touch
    // a band is dropped, not moved.
    bool clear = true;
    for (int32_t dy = -2; dy <= 2; ++dy) {
      for (int32_t dx = -2; dx <= 2; ++dx) clear = clear && !in_text_band(x + dx, y + dy);
    }
    if (!clear) continue;
    // One value picks both the class and the brightness of the star: 0.5 gives blue 7, 0.9 gives
    // grey 14, and from 0.95 on it is a white cross.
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
      // The crescent is a disc of radius 20 minus a disc of radius 18 set up and to the right. The
      // halo fades from 0.6 to 0.2 over the next six pixels and respects the same cut.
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
      // The near hills are tested first so that they hide the far ridge. Each crest gets a lighter
      // rim about 1.5 pixels high.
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
    // These ridge arguments must match those of the near hills above, or the domes float or sink.
    // The extra 5 rows set each base into the slope.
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
  // The stamp is 543 by 97 pixels with shadow and margins, so it starts at x 48 and covers rows 60
  // to 156, between the two text bands.
  stamp(im, title, (picture_width - title.width) / 2, 60);
  constexpr int32_t invader_centres[3] = {220, 320, 420};
  for (int32_t kind = 0; kind < 3; ++kind) {
    const Image invader = draw_invader(kind, 1);
    // At double size half the drawn width equals the unscaled width, so subtracting that centres
    // the invader.
    stamp_scaled(im, invader, invader_centres[kind] - invader.width, 172, 2);
  }
  return im;
}
