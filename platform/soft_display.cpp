/*
 * Implements the drawing operations on four static 8-bit surfaces in plain memory.
 * init_soft_surfaces clears them and points the four handles at them; until then, and again after
 * release_soft_surfaces, the handles are null and drawing to them does nothing. Each drawing
 * operation first logs its arguments, then checks the handles, and finally writes palette indices.
 * Pixels never hold colours: the palette is consulted here just to pick the index for text.
 */
#include "platform/soft_display.h"

#include <cstring>
#include <utility>

#include "platform/clip.h"
#include "platform/text_glyphs.h"

struct Surface {
  // `index` stays with the pixels, while the front and back roles move between surfaces at each
  // flip.
  SoftSurface soft;
  int32_t index;
};

Surface* front_surface = nullptr;
Surface* back_surface = nullptr;
Surface* sprite_surface = nullptr;
Surface* backdrop_surface = nullptr;
PaletteEntry palette_entries[256];

namespace {

uint8_t front_pixels[screen_height][screen_width];
uint8_t back_pixels[screen_height][screen_width];
uint8_t sprite_pixels[sprite_surface_height][sprite_surface_width];
uint8_t backdrop_pixels[screen_height][screen_width];

Surface surfaces[4];
// Borrowed: the caller opens and closes the file, and must turn logging off before closing it.
std::FILE* draw_log = nullptr;

// Compares with the current handles, so the same surface is logged as "back" before a flip and as
// "front" after it.
const char* role_name(const Surface* s) {
  if (s == front_surface) return "front";
  if (s == back_surface) return "back";
  if (s == sprite_surface) return "sprite";
  if (s == backdrop_surface) return "backdrop";
  return "none";
}

template <std::size_t Height, std::size_t Width>
void set_up(Surface& s, int32_t index, uint8_t (&pixels)[Height][Width]) {
  std::memset(pixels, 0, sizeof pixels);
  // Rows have no padding, so the width also serves as the pitch. The -1 means that no colour key
  // is set.
  s = Surface{SoftSurface{&pixels[0][0], static_cast<int32_t>(Width), static_cast<int32_t>(Height),
                          static_cast<int32_t>(Width), -1},
              index};
}

// True when the rectangle lies inside the surface.
bool inside(const SoftSurface& s, int32_t x, int32_t y, int32_t width, int32_t height) {
  // The sums are taken in 64 bits, so a large x plus a width cannot overflow. A rectangle that
  // ends exactly at the edge still counts as inside.
  return x >= 0 && y >= 0 && int64_t{x} + width <= s.width && int64_t{y} + height <= s.height;
}

// Does no bounds check; callers clip or test the rectangle first.
uint8_t* pixel_at(const SoftSurface& s, int32_t x, int32_t y) { return s.pixels + int64_t{y} * s.pitch + x; }

void copy_opaque(const SoftSurface& to, const SoftSurface& from, const ClippedBlit& c) {
  for (int32_t row = 0; row < c.height; ++row) {
    // memmove, because source and destination may be the same surface and a row may then overlap
    // itself.
    std::memmove(pixel_at(to, c.x, c.y + row), pixel_at(from, c.source_x, c.source_y + row),
                 static_cast<std::size_t>(c.width));
  }
}

// Byte stores may alias anything, so the loop bounds are kept in locals.
void copy_keyed(const SoftSurface& to, const SoftSurface& from, const ClippedBlit& c, uint8_t key) {
  const int32_t width = c.width;
  const int32_t height = c.height;
  uint8_t* out = pixel_at(to, c.x, c.y);
  const uint8_t* in = pixel_at(from, c.source_x, c.source_y);
  // With key 0, source pixels 0 5 0 over 7 7 7 leave 7 5 7.
  for (int32_t row = 0; row < height; ++row, out += to.pitch, in += from.pitch) {
    // A select instead of a branch, so that the loop vectorises.
    for (int32_t i = 0; i < width; ++i) out[i] = in[i] == key ? out[i] : in[i];
  }
}

}  // namespace

// Calling it again starts afresh: pixels and palette are zeroed, colour keys are dropped and the
// roles swapped by flips return to their first surfaces. The draw log is left as it is.
void init_soft_surfaces() {
  set_up(surfaces[0], 0, front_pixels);
  set_up(surfaces[1], 1, back_pixels);
  set_up(surfaces[2], 2, sprite_pixels);
  set_up(surfaces[3], 3, backdrop_pixels);
  std::memset(palette_entries, 0, sizeof palette_entries);
  front_surface = &surfaces[0];
  back_surface = &surfaces[1];
  sprite_surface = &surfaces[2];
  backdrop_surface = &surfaces[3];
}

// The pixels are static, so there is nothing to free. Logging ends here too and has to be set
// again after a new start.
void release_soft_surfaces() {
  front_surface = back_surface = sprite_surface = backdrop_surface = nullptr;
  draw_log = nullptr;
}

SoftSurface* soft_surface(Surface* surface) { return surface != nullptr ? &surface->soft : nullptr; }

int32_t soft_surface_index(const Surface* surface) { return surface != nullptr ? surface->index : -1; }

void set_soft_colour_key(Surface* surface, uint8_t index) {
  if (surface != nullptr) surface->soft.colour_key = index;
}

uint8_t nearest_palette_index(uint8_t red, uint8_t green, uint8_t blue) {
  int32_t best = 0;
  int32_t best_distance = INT32_MAX;
  for (int32_t i = 0; i < 256; ++i) {
    const int32_t dr = palette_entries[i].red - red;
    const int32_t dg = palette_entries[i].green - green;
    const int32_t db = palette_entries[i].blue - blue;
    const int32_t distance = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the lowest index among equals; with an all-black palette the
    // result is 0 for any colour. Distances reach at most 3 * 255 * 255 = 195075, well within
    // int32_t.
    if (distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return static_cast<uint8_t>(best);
}

void set_draw_log(std::FILE* log) { draw_log = log; }

// Only the destination is clipped. A source rectangle that then reaches
// outside the source surface draws nothing: the game never asks for one, and
// copying it would read outside the pixels.
void blit_sprite(Surface* destination, int32_t x, int32_t y, int32_t width, int32_t height,
                 Surface* source, int32_t source_x, int32_t source_y, uint8_t keyed) {
  // Logged ahead of the checks, so calls that end up drawing nothing appear as well.
  if (draw_log != nullptr) {
    std::fprintf(draw_log, "blit %s %d %d %d %d %s %d %d %d\n", role_name(destination), x, y, width,
                 height, role_name(source), source_x, source_y, keyed);
  }
  ClippedBlit c{};
  if (destination == nullptr || source == nullptr) return;
  if (!clip_blit(x, y, width, height, source_x, source_y, c)) return;
  if (!inside(source->soft, c.source_x, c.source_y, c.width, c.height)) return;
  // A keyed copy from a surface that has no colour key falls back to the opaque copy.
  if (keyed != 0 && source->soft.colour_key >= 0) {
    copy_keyed(destination->soft, source->soft, c, static_cast<uint8_t>(source->soft.colour_key));
  } else {
    copy_opaque(destination->soft, source->soft, c);
  }
}

void fill_rect(Surface* destination, int32_t x, int32_t y, int32_t width, int32_t height,
               int32_t colour) {
  if (draw_log != nullptr) {
    std::fprintf(draw_log, "fill %s %d %d %d %d %d\n", role_name(destination), x, y, width, height,
                 colour);
  }
  Rect r{};
  if (destination == nullptr || !clip_fill(x, y, width, height, r)) return;
  // Only the low byte counts: 257 fills with index 1, and -1 with index 255.
  const auto index = static_cast<uint8_t>(colour & 0xFF);
  // `right` and `bottom` are exclusive: left 10 and right 14 fill four pixels per row.
  for (int32_t row = r.top; row < r.bottom; ++row) {
    std::memset(pixel_at(destination->soft, r.left, row), index,
                static_cast<std::size_t>(r.right - r.left));
  }
}

void draw_text(Surface* destination, int32_t x, int32_t y, const char* text, int32_t r, int32_t g,
               int32_t b) {
  if (draw_log != nullptr) {
    std::fprintf(draw_log, "text %s %d %d %d %d %d ", role_name(destination), x, y, r, g, b);
    write_text_utf8(draw_log, text);
    std::fputc('\n', draw_log);
  }
  if (destination == nullptr) return;
  // Clamps instead of wrapping, so 300 becomes 255 and -5 becomes 0.
  auto channel = [](int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  const SoftSurface& s = destination->soft;
  // The index is chosen from the palette as it is now; text already drawn keeps its index when the
  // palette changes.
  draw_glyphs(s.pixels, s.width, s.height, s.pitch, x, y, text,
              nearest_palette_index(channel(r), channel(g), channel(b)));
}

void flip_frame() {
  if (draw_log != nullptr) std::fputs("flip\n", draw_log);
  // Swaps the handles and copies no pixels, so the new back surface still holds the older picture
  // until it is drawn over.
  std::swap(front_surface, back_surface);
}
