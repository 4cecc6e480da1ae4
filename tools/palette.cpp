/*
 * Builds the 256-colour table and maps a ramp and level to an index in it. make_palette places the
 * ramp colours through shade, which the drawing code also calls, so both agree on the layout. The
 * extra colours follow the ramps directly, and bunker and white entries are written last.
 */
#include "tools/palette.h"

#include <algorithm>
#include <cstddef>

namespace {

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

uint8_t mix(uint8_t a, uint8_t b, int32_t step, int32_t steps) {
  // Adding half of steps before dividing rounds to the nearest value instead of down: from 150 to
  // 255 at step 2 of 5, (450 + 510 + 2) / 5 = 192.
  return static_cast<uint8_t>((a * (steps - step) + b * step + steps / 2) / steps);
}

}  // namespace

uint8_t shade(Ramp ramp, int32_t level) {
  level = std::clamp(level, 0, ramp_size - 1);
  // Red is ramp 1, so its level 10 gets index 2 + 16 + 10 = 28.
  return static_cast<uint8_t>(first_ramp_index + ramp * ramp_size + level);
}

std::array<Rgb, 256> make_palette() {
  std::array<Rgb, 256> p{};
  p[ink_black] = {0, 0, 0};
  p[ink_clear] = {255, 0, 255};
  for (int32_t r = 0; r < ramp_count; ++r) {
    for (int32_t level = 0; level < ramp_size; ++level) {
      // Level 15 would start a fourth segment, which has no right-hand stop. The cap makes it step
      // 5 of the third, exactly the last stop.
      const int32_t stop = std::min(level / 5, 2);
      const Rgb& a = ramp_stops[r][stop];
      const Rgb& b = ramp_stops[r][stop + 1];
      const int32_t step = level - 5 * stop;
      p[shade(static_cast<Ramp>(r), level)] = {mix(a.r, b.r, step, 5), mix(a.g, b.g, step, 5),
                                               mix(a.b, b.b, step, 5)};
    }
  }
  // Fifteen ramps of 16 make this 242, so the ten extra colours fill 242 to 251. One more ramp
  // would push them past the table's end.
  std::size_t next = first_ramp_index + ramp_count * ramp_size;
  for (const Rgb& c : extra_colours) p[next++] = c;
  p[ink_bunker] = bunker_colour;
  p[253] = bunker_dark;
  p[254] = bunker_light;
  p[ink_white] = {255, 255, 255};
  return p;
}
