#include "tools/sprites.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>
#include <vector>

#include "game/sprite_sheet.h"
#include "game/star_headings.h"
#include "tools/palette.h"

namespace {

constexpr int32_t column_width = sprite_sheet::animation_column_width;
constexpr int32_t frame_count = sprite_sheet::animation_frames;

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

void stamp_at(Image& sheet, const Image& sprite, const Sprite& place, int32_t frame) {
  stamp(sheet, sprite, place.sheet_x + column_width * frame, place.sheet_y);
}

}  // namespace

Image draw_invader(int32_t kind, int32_t frame) {
  return kind == 0 ? draw_jelly(frame) : kind == 1 ? draw_beetle(frame) : draw_manta(frame);
}

Image draw_sheet() {
  Image sheet = make_image(picture_width, picture_height, ink_clear);
  for (int32_t frame = 0; frame < frame_count; ++frame) {
    stamp_at(sheet, draw_star_body(frame), sprite_sheet::star_body, frame);
    for (int32_t h = 0; h < 6; ++h) {
      const Sprite& p = sprite_sheet::star_headings[h];
      const StarHeading& step = star_heading_steps[h];
      stamp_at(sheet, draw_comet(p.width, p.height, step.dx, step.dy, frame), p, frame);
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

Image draw_icon() {
  constexpr int32_t size = 64;
  Image icon = make_image(size, size, ink_clear);
  for (int32_t y = 0; y < size; ++y) {
    for (int32_t x = 0; x < size; ++x) {
      // Corners rounded with a radius of 8 pixels.
      const int32_t dx = x < 8 ? 8 - x : x > size - 9 ? x - (size - 9) : 0;
      const int32_t dy = y < 8 ? 8 - y : y > size - 9 ? y - (size - 9) : 0;
      if (dx * dx + dy * dy <= 64) put(icon, x, y, shade(grey, 1));
    }
  }
  const Image invader = draw_invader(0, 0);
  stamp_scaled(icon, invader, (size - 2 * invader.width) / 2, (size - 2 * invader.height) / 2, 2);
  return icon;
}
