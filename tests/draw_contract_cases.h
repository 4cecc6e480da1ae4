// Cases of the drawing contract (draw/draw.h) that every display must pass.
//
// Plain data plus a few header-only helpers, so that any harness can run them
// against any display. For each case the harness:
//   1. calls prepare_case(): both screen buffers are filled with `background`
//      and the top-left pattern_width x pattern_height of sprite_surface gets
//      pattern(x, y), all through fill_rect; sprite_surface must have colour
//      key 1 (set_colour_key, display-specific);
//   2. calls run_steps(), which makes the case's calls through the contract;
//   3. for each check, reads the pixels of the surface named by the check (by
//      its role after the steps) and compares them with expected_pixel();
//      count_mismatches() does this given a pixel reader.
#pragma once

#include <cstdint>

#include "draw/draw.h"

namespace draw_contract {

constexpr uint8_t background = 7;
constexpr uint8_t key = 1;
constexpr int32_t pattern_width = 64;
constexpr int32_t pattern_height = 48;

// A source pattern in which neighbouring pixels differ and every fifth
// diagonal is the colour key.
constexpr uint8_t pattern(int32_t x, int32_t y) {
  if ((x + y) % 5 == 0) return key;
  return static_cast<uint8_t>(2 + (x * 7 + y * 13) % 250);
}

enum class Op : uint8_t { blit, fill, flip };
enum class Role : uint8_t { front, back, sprite, backdrop };

struct Step {
  Op op;
  Role destination;
  int32_t x, y, width, height;
  Role source;  // blit only
  int32_t source_x, source_y;
  uint8_t keyed;
  int32_t colour;  // fill only
};

// What a check expects at each pixel (x, y) of its region.
enum class Expect : uint8_t {
  colour,        // the index `colour`
  source,        // pattern(x + dx, y + dy)
  keyed_source,  // as source, but background where the pattern is the key
};

struct Check {
  Role surface;
  Rect region;  // left, top inside; right, bottom outside
  Expect expect;
  int32_t colour;
  int32_t dx, dy;
};

struct Case {
  const char* name;
  int32_t step_count;
  Step steps[4];
  int32_t check_count;
  Check checks[3];
};

constexpr Step blit(int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy,
                    uint8_t keyed) {
  return Step{Op::blit, Role::back, x, y, w, h, Role::sprite, sx, sy, keyed, 0};
}
constexpr Step fill(int32_t x, int32_t y, int32_t w, int32_t h, int32_t colour) {
  return Step{Op::fill, Role::back, x, y, w, h, Role::back, 0, 0, 0, colour};
}
constexpr Step flip() { return Step{Op::flip, Role::back, 0, 0, 0, 0, Role::back, 0, 0, 0, 0}; }

constexpr Check untouched(Role s, Rect r) { return Check{s, r, Expect::colour, background, 0, 0}; }
constexpr Check filled(Role s, Rect r, int32_t colour) { return Check{s, r, Expect::colour, colour, 0, 0}; }
// Destination (x, y) shows source (x + dx, y + dy).
constexpr Check copied(Rect r, int32_t dx, int32_t dy) {
  return Check{Role::back, r, Expect::source, 0, dx, dy};
}
constexpr Check copied_keyed(Rect r, int32_t dx, int32_t dy) {
  return Check{Role::back, r, Expect::keyed_source, 0, dx, dy};
}

constexpr Case cases[] = {
    {"blit inside, opaque, key pixels copied too", 1, {blit(100, 50, 34, 20, 5, 3, 0)}, 2,
     {copied({100, 50, 134, 70}, -95, -47), untouched(Role::back, {90, 40, 144, 50})}},
    {"blit inside, keyed, key pixels leave the destination", 1, {blit(100, 50, 34, 20, 5, 3, 1)}, 2,
     {copied_keyed({100, 50, 134, 70}, -95, -47), untouched(Role::back, {134, 50, 144, 70})}},
    {"blit at x -10 width 34 copies source columns 10..33 to 0..23", 1,
     {blit(-10, 100, 34, 20, 0, 0, 0)}, 2,
     {copied({0, 100, 24, 120}, 10, -100), untouched(Role::back, {24, 100, 40, 120})}},
    {"blit at x -40 width 40 draws nothing", 1, {blit(-40, 100, 40, 20, 0, 0, 0)}, 1,
     {untouched(Role::back, {0, 90, 40, 130})}},
    {"blit at x 640 draws nothing", 1, {blit(640, 100, 34, 20, 0, 0, 0)}, 1,
     {untouched(Role::back, {600, 90, 640, 130})}},
    {"blit at x 630 width 34 draws the first 10 columns", 1, {blit(630, 100, 34, 20, 0, 0, 0)}, 2,
     {copied({630, 100, 640, 120}, -630, -100), untouched(Role::back, {620, 100, 630, 120})}},
    {"blit at y 470 height 20 draws the top 10 rows", 1, {blit(200, 470, 34, 20, 0, 0, 0)}, 2,
     {copied({200, 470, 234, 480}, -200, -470), untouched(Role::back, {200, 460, 234, 470})}},
    {"blit at y -5 height 10 draws source rows 5..9 at 0..4", 1, {blit(200, -5, 34, 10, 0, 0, 0)},
     2, {copied({200, 0, 234, 5}, -200, 5), untouched(Role::back, {200, 5, 234, 15})}},
    {"blit over the top-left corner", 1, {blit(-3, -4, 10, 10, 20, 20, 1)}, 2,
     {copied_keyed({0, 0, 7, 6}, 23, 24), untouched(Role::back, {7, 0, 12, 8})}},
    {"fill of the whole screen", 1, {fill(0, 0, 640, 480, 200)}, 1,
     {filled(Role::back, {0, 0, 640, 480}, 200)}},
    {"fill past the right and bottom edges is cut there", 1, {fill(630, 470, 20, 20, 9)}, 3,
     {filled(Role::back, {630, 470, 640, 480}, 9), untouched(Role::back, {620, 460, 630, 480}),
      untouched(Role::back, {630, 460, 640, 470})}},
    {"fill past the left and top edges is cut there", 1, {fill(-5, -5, 10, 10, 9)}, 3,
     {filled(Role::back, {0, 0, 5, 5}, 9), untouched(Role::back, {5, 0, 10, 10}),
      untouched(Role::back, {0, 5, 5, 10})}},
    {"fill uses the low 8 bits of the colour", 1, {fill(10, 10, 4, 4, 0x1234)}, 1,
     {filled(Role::back, {10, 10, 14, 14}, 0x34)}},
    {"fill wholly off the screen draws nothing", 2, {fill(-20, 0, 20, 480, 9), fill(0, 480, 640, 5, 9)},
     1, {untouched(Role::back, {0, 0, 640, 480})}},
    {"fills side by side in one colour, then a copy over them", 4,
     {fill(100, 200, 10, 5, 9), fill(110, 200, 10, 5, 9), fill(120, 200, 10, 5, 9),
      blit(115, 198, 10, 10, 0, 0, 0)},
     3,
     {filled(Role::back, {100, 200, 115, 205}, 9), copied({115, 198, 125, 208}, -115, -198),
      filled(Role::back, {125, 200, 130, 205}, 9)}},
    {"fills side by side in two colours and two heights, the last read at once", 4,
     {fill(100, 300, 10, 5, 9), fill(110, 300, 10, 5, 10), fill(120, 300, 10, 6, 9), fill(130, 300, 10, 5, 9)},
     3,
     {filled(Role::back, {100, 300, 110, 305}, 9), filled(Role::back, {110, 300, 120, 305}, 10),
      filled(Role::back, {120, 300, 140, 305}, 9)}},
    {"flip shows the frame drawn; back then holds the frame shown before", 2,
     {fill(0, 0, 640, 480, 40), flip()}, 2,
     {filled(Role::front, {0, 0, 640, 480}, 40), untouched(Role::back, {0, 0, 640, 480})}},
    {"two flips: back holds the older frame", 4,
     {fill(0, 0, 640, 480, 40), flip(), fill(0, 0, 640, 480, 41), flip()}, 2,
     {filled(Role::front, {0, 0, 640, 480}, 41), filled(Role::back, {0, 0, 640, 480}, 40)}},
};

inline Surface* surface_of(Role role) {
  switch (role) {
    case Role::front: return front_surface;
    case Role::back: return back_surface;
    case Role::sprite: return sprite_surface;
    case Role::backdrop: return backdrop_surface;
  }
  return nullptr;
}

inline void prepare_case() {
  fill_rect(front_surface, 0, 0, screen_width, screen_height, background);
  fill_rect(back_surface, 0, 0, screen_width, screen_height, background);
  for (int32_t y = 0; y < pattern_height; ++y) {
    for (int32_t x = 0; x < pattern_width; ++x) fill_rect(sprite_surface, x, y, 1, 1, pattern(x, y));
  }
}

inline void run_steps(const Case& c) {
  for (int32_t i = 0; i < c.step_count; ++i) {
    const Step& s = c.steps[i];
    if (s.op == Op::blit) {
      blit_sprite(surface_of(s.destination), s.x, s.y, s.width, s.height, surface_of(s.source),
                  s.source_x, s.source_y, s.keyed);
    } else if (s.op == Op::fill) {
      fill_rect(surface_of(s.destination), s.x, s.y, s.width, s.height, s.colour);
    } else {
      flip_frame();
    }
  }
}

constexpr uint8_t expected_pixel(const Check& k, int32_t x, int32_t y) {
  if (k.expect == Expect::colour) return static_cast<uint8_t>(k.colour & 0xFF);
  const uint8_t p = pattern(x + k.dx, y + k.dy);
  return k.expect == Expect::keyed_source && p == key ? background : p;
}

// read(Surface*, x, y) returns the palette index at (x, y).
template <typename ReadPixel>
int32_t count_mismatches(const Check& k, ReadPixel read) {
  int32_t mismatches = 0;
  Surface* s = surface_of(k.surface);
  for (int32_t y = k.region.top; y < k.region.bottom; ++y) {
    for (int32_t x = k.region.left; x < k.region.right; ++x) {
      if (read(s, x, y) != expected_pixel(k, x, y)) ++mismatches;
    }
  }
  return mismatches;
}

}  // namespace draw_contract
