/*
 * Lays SDL surfaces and an SDL palette over the software display's buffers, so that SDL code can
 * read and write the same pixels without copies. init_display builds the text tables, palette,
 * buffers and views in that order, and release_display takes the display down again. Colours
 * travel from palette_entries through apply_palette_entries to the one palette that the views
 * share.
 */
#include "sdl/display.h"

#include <SDL.h>

#include <cstdio>

#include "sdl/text.h"

struct Palette {
  SDL_Palette* sdl;
};

// Null while there is no display; apply_palette_entries then does nothing.
Palette* palette = nullptr;

namespace {

Palette shared_palette;
// Indexed by soft_surface_index, not by the order of the handles.
SDL_Surface* views[4];

// The views borrow the pixels of the soft surfaces and do not own them. After a failure, those
// already made stay in the array for release_display to free.
bool make_views() {
  Surface* handles[4] = {front_surface, back_surface, sprite_surface, backdrop_surface};
  for (Surface* handle : handles) {
    const SoftSurface* s = soft_surface_view(handle);
    SDL_Surface*& view = views[soft_surface_index(handle)];
    view = SDL_CreateRGBSurfaceWithFormatFrom(s->pixels, s->width, s->height, 8, s->pitch,
                                              SDL_PIXELFORMAT_INDEX8);
    if (view == nullptr) return false;
    SDL_SetSurfacePalette(view, shared_palette.sdl);
  }
  return true;
}

}  // namespace

bool init_display(const char* const* texts, std::size_t count, char* error, std::size_t error_size) {
  // Dropping the earlier display first lets this be called again without leaking its views and
  // palette.
  release_display();
  if (!init_text(texts, count, error, error_size)) return false;
  shared_palette.sdl = SDL_AllocPalette(256);
  if (shared_palette.sdl == nullptr) {
    std::snprintf(error, error_size, "cannot create the palette: %s", SDL_GetError());
    return false;
  }
  init_soft_surfaces();
  // Must be set before the next call, which returns early on a null palette.
  palette = &shared_palette;
  apply_palette_entries();
  if (!make_views()) {
    std::snprintf(error, error_size, "cannot create the surfaces: %s", SDL_GetError());
    release_display();
    return false;
  }
  return true;
}

// Frees the views before the buffers their pixels point into. Null pointers are skipped, so it
// also clears up a half-built display.
void release_display() {
  for (SDL_Surface*& view : views) {
    if (view != nullptr) SDL_FreeSurface(view);
    view = nullptr;
  }
  if (shared_palette.sdl != nullptr) SDL_FreePalette(shared_palette.sdl);
  shared_palette.sdl = nullptr;
  palette = nullptr;
  release_soft_surfaces();
}

void apply_palette_entries() {
  if (palette == nullptr) return;
  SDL_Color colours[256];
  for (int32_t i = 0; i < 256; ++i) {
    colours[i] = SDL_Color{palette_entries[i].red, palette_entries[i].green,
                           palette_entries[i].blue, 255};
  }
  SDL_SetPaletteColors(palette->sdl, colours, 0, 256);
  soft_palette_changed();
}

void set_colour_key(Surface* surface, uint8_t index) { set_soft_colour_key(surface, index); }

SDL_Surface* sdl_surface(Surface* surface) {
  soft_surface(surface);  // the caller may write: the soft display forgets what it knew
  const int32_t index = soft_surface_index(surface);
  // A negative index, for a handle without a buffer, gives nullptr.
  return index >= 0 ? views[index] : nullptr;
}

const SDL_Surface* sdl_surface_view(const Surface* surface) {
  soft_surface_view(surface);  // the picture is complete before it is read
  const int32_t index = soft_surface_index(surface);
  return index >= 0 ? views[index] : nullptr;
}
