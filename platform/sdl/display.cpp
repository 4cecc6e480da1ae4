/*
 * Keeps four 8-bit surfaces that share one palette and draws on them by writing palette indices
 * into memory. init_display must succeed before the surface pointers can be used, and
 * release_display returns everything to the empty state. New colours go into palette_entries first
 * and take effect in SDL with apply_palette_entries. The drawing calls log their arguments before
 * any clipping or null check, so the draw log shows what was asked for, not what was drawn.
 */
#include "platform/sdl/display.h"

#include <SDL.h>

#include <cstring>
#include <utility>

#include "platform/clip.h"
#include "platform/sdl/text.h"

struct Surface {
  SDL_Surface* sdl;
  // Wider than a pixel, so that -1 lies outside the indices 0 to 255.
  int32_t colour_key;  // -1: none
};

struct Palette {
  SDL_Palette* sdl;
};

// These point into `surfaces` or are null. flip_frame swaps the first two, so the front is not
// always surfaces[0].
Surface* front_surface = nullptr;
Surface* back_surface = nullptr;
Surface* sprite_surface = nullptr;
Surface* backdrop_surface = nullptr;
Palette* palette = nullptr;
PaletteEntry palette_entries[256];

namespace {

Surface surfaces[4];
Palette shared_palette;
std::FILE* draw_log = nullptr;

// Goes by the role at the moment of the call: after a flip the same surface is logged under the
// other name.
const char* role_name(const Surface* s) {
  if (s == front_surface) return "front";
  if (s == back_surface) return "back";
  if (s == sprite_surface) return "sprite";
  if (s == backdrop_surface) return "backdrop";
  return "none";
}

// The shared palette must exist before this is called.
bool create_surface(Surface& s, int32_t width, int32_t height) {
  s.sdl = SDL_CreateRGBSurfaceWithFormat(0, width, height, 8, SDL_PIXELFORMAT_INDEX8);
  s.colour_key = -1;
  if (s.sdl == nullptr) return false;
  SDL_SetSurfacePalette(s.sdl, shared_palette.sdl);
  // Clears by pitch, not width, because SDL may pad the rows.
  std::memset(s.sdl->pixels, 0, static_cast<std::size_t>(s.sdl->pitch) * static_cast<std::size_t>(height));
  return true;
}

// True when the rectangle lies inside the surface.
bool inside(const SDL_Surface* s, int32_t x, int32_t y, int32_t width, int32_t height) {
  // The sums are made in 64 bits, so a large x plus width cannot overflow. Touching the edge is
  // still inside: x 600 with width 40 fits 640.
  return x >= 0 && y >= 0 && int64_t{x} + width <= s->w && int64_t{y} + height <= s->h;
}

uint8_t* pixel_at(SDL_Surface* s, int32_t x, int32_t y) {
  return static_cast<uint8_t*>(s->pixels) + int64_t{y} * s->pitch + x;
}

void copy_opaque(SDL_Surface* to, SDL_Surface* from, const ClippedBlit& c) {
  for (int32_t row = 0; row < c.height; ++row) {
    // memmove, because source and destination may be the same surface and the row may overlap
    // itself.
    std::memmove(pixel_at(to, c.x, c.y + row), pixel_at(from, c.source_x, c.source_y + row),
                 static_cast<std::size_t>(c.width));
  }
}

// Byte stores may alias anything, so the loop bounds are kept in locals.
void copy_keyed(SDL_Surface* to, SDL_Surface* from, const ClippedBlit& c, uint8_t key) {
  const int32_t width = c.width;
  const int32_t height = c.height;
  uint8_t* out = pixel_at(to, c.x, c.y);
  const uint8_t* in = pixel_at(from, c.source_x, c.source_y);
  for (int32_t row = 0; row < height; ++row, out += to->pitch, in += from->pitch) {
    // A select instead of a branch, so that the loop vectorises.
    for (int32_t i = 0; i < width; ++i) out[i] = in[i] == key ? out[i] : in[i];
  }
}

}  // namespace

bool init_display(char* error, std::size_t error_size) {
  // Frees what an earlier call made. It also forgets the draw log, so set_draw_log has to come
  // after this function.
  release_display();
  if (!init_text(error, error_size)) return false;
  shared_palette.sdl = SDL_AllocPalette(256);
  if (shared_palette.sdl == nullptr) {
    std::snprintf(error, error_size, "cannot create the palette: %s", SDL_GetError());
    return false;
  }
  std::memset(palette_entries, 0, sizeof palette_entries);
  // Set before the next call, which does nothing while `palette` is null.
  palette = &shared_palette;
  apply_palette_entries();
  // Stops at the first failure; release_display then frees the surfaces already made and skips the
  // null ones.
  const bool made = create_surface(surfaces[0], screen_width, screen_height) &&
                    create_surface(surfaces[1], screen_width, screen_height) &&
                    create_surface(surfaces[2], sprite_surface_width, sprite_surface_height) &&
                    create_surface(surfaces[3], screen_width, screen_height);
  if (!made) {
    std::snprintf(error, error_size, "cannot create the surfaces: %s", SDL_GetError());
    release_display();
    return false;
  }
  front_surface = &surfaces[0];
  back_surface = &surfaces[1];
  sprite_surface = &surfaces[2];
  backdrop_surface = &surfaces[3];
  return true;
}

// Works after a partial init and when called twice, since null handles are skipped and each freed
// one is set to null.
void release_display() {
  for (Surface& s : surfaces) {
    if (s.sdl != nullptr) SDL_FreeSurface(s.sdl);
    s = Surface{nullptr, -1};
  }
  if (shared_palette.sdl != nullptr) SDL_FreePalette(shared_palette.sdl);
  shared_palette.sdl = nullptr;
  front_surface = back_surface = sprite_surface = backdrop_surface = nullptr;
  palette = nullptr;
  // The log is only forgotten; closing the file is left to whoever opened it.
  draw_log = nullptr;
}

// One call recolours all four surfaces, as they share the palette; their pixels keep their
// indices.
void apply_palette_entries() {
  if (palette == nullptr) return;
  SDL_Color colours[256];
  for (int32_t i = 0; i < 256; ++i) {
    colours[i] = SDL_Color{palette_entries[i].red, palette_entries[i].green,
                           palette_entries[i].blue, 255};
  }
  SDL_SetPaletteColors(palette->sdl, colours, 0, 256);
}

void set_colour_key(Surface* surface, uint8_t index) {
  if (surface != nullptr) surface->colour_key = index;
}

SDL_Surface* sdl_surface(Surface* surface) { return surface != nullptr ? surface->sdl : nullptr; }

// Takes the entry with the smallest sum of squared channel differences. On a tie the lowest index
// wins: for red 10, entries with red 0 and red 20 (green and blue equal) are both 100 away.
uint8_t nearest_palette_index(uint8_t red, uint8_t green, uint8_t blue) {
  int32_t best = 0;
  int32_t best_distance = INT32_MAX;
  for (int32_t i = 0; i < 256; ++i) {
    const int32_t dr = palette_entries[i].red - red;
    const int32_t dg = palette_entries[i].green - green;
    const int32_t db = palette_entries[i].blue - blue;
    const int32_t distance = dr * dr + dg * dg + db * db;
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
  if (draw_log != nullptr) {
    std::fprintf(draw_log, "blit %s %d %d %d %d %s %d %d %d\n", role_name(destination), x, y, width,
                 height, role_name(source), source_x, source_y, keyed);
  }
  ClippedBlit c{};
  if (destination == nullptr || source == nullptr) return;
  if (!clip_blit(x, y, width, height, source_x, source_y, c)) return;
  if (!inside(source->sdl, c.source_x, c.source_y, c.width, c.height)) return;
  // A keyed blit from a surface without a colour key copies every pixel.
  if (keyed != 0 && source->colour_key >= 0) {
    copy_keyed(destination->sdl, source->sdl, c, static_cast<uint8_t>(source->colour_key));
  } else {
    copy_opaque(destination->sdl, source->sdl, c);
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
  // Only the low byte counts: 256 becomes index 0 and -1 becomes 255.
  const auto index = static_cast<uint8_t>(colour & 0xFF);
  // The right and bottom edges lie outside the fill: left 10 and right 14 set four pixels.
  for (int32_t row = r.top; row < r.bottom; ++row) {
    std::memset(pixel_at(destination->sdl, r.left, row), index,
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
  // Clamps instead of just casting, which would turn 300 into 44 rather than 255.
  auto channel = [](int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  draw_glyphs(destination->sdl, x, y, text, nearest_palette_index(channel(r), channel(g), channel(b)));
}

// Swaps the pointers and copies no pixels, so the new back surface still holds the former front
// picture until it is drawn over. A copy of either pointer kept from before now has the other
// role.
void flip_frame() {
  if (draw_log != nullptr) std::fputs("flip\n", draw_log);
  std::swap(front_surface, back_surface);
}
