/*
 * Fills the palette and draws the two start-up pictures into the display's 8-bit surfaces.
 * load_assets runs load_palette first and load_bitmap after it, because pixels are matched against
 * palette_entries as they stand at that moment. A picture is checked, loaded by SDL and copied
 * with scaling and clipping, either through an index map or by a colour search. Failures reported
 * through fail carry the one file-not-found message, while the precise reason of a refused file
 * stays in SDL's error.
 */
#include "sdl/assets.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "game/palette_roles.h"
#include "game/texts.h"
#include "draw/bitmap_check.h"
#include "draw/palette_file.h"
#include "sdl/display.h"

namespace {

// Its result is false by design, so that a caller can write the message and leave in one
// statement.
bool fail(const char* file_name, char* error, std::size_t error_size) {
  std::snprintf(error, error_size, texts::file_not_found_format, file_name);
  return false;
}

// Compares only the colours the file's table holds, so a 16-colour table equal to the first 16
// entries counts as a match. Alpha plays no part.
bool palette_matches(const SDL_Palette* p) {
  for (int32_t i = 0; i < p->ncolors && i < 256; ++i) {
    const SDL_Color& c = p->colors[i];
    const PaletteEntry& e = palette_entries[i];
    if (c.r != e.red || c.g != e.green || c.b != e.blue) return false;
  }
  return true;
}

// Palette index for each index of an 8-bit picture.
void map_indices(const SDL_Palette* p, uint8_t map[256]) {
  // A matching table keeps its indices because a search by colour cannot tell apart two entries
  // that hold the same colour.
  const bool same = palette_matches(p);
  for (int32_t i = 0; i < 256; ++i) {
    // Indices beyond a short table map to themselves, so the colour array is not read past its end
    // and every byte value has an answer.
    if (same || i >= p->ncolors) {
      map[i] = static_cast<uint8_t>(i);
    } else {
      map[i] = nearest_palette_index(p->colors[i].r, p->colors[i].g, p->colors[i].b);
    }
  }
}

// Recent answers of the nearest-colour search for one picture.
struct ColourCache {
  static constexpr uint32_t room = 4096;
  uint32_t keys[room];  // colour | 0x1000000; 0 marks an empty slot
  uint8_t values[room];
};

// Nearest palette index of a 0xRRGGBB colour.
uint8_t nearest_of_rgb(ColourCache& cache, uint32_t rgb) {
  // Folds the upper 12 bits onto the lower 12, which the remainder by 4096 keeps: 0x123456 gives
  // 0x456 ^ 0x123 = 0x575, slot 1397.
  const uint32_t slot = (rgb ^ rgb >> 12) % ColourCache::room;
  // The extra bit makes black's key 0x1000000, which differs from the 0 of an empty slot.
  const uint32_t key = rgb | 0x1000000u;
  // Two colours that share a slot simply replace each other; the full key is compared, so a
  // collision costs a new search, not a wrong colour.
  if (cache.keys[slot] != key) {
    cache.values[slot] = nearest_palette_index(
        static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb));
    cache.keys[slot] = key;
  }
  return cache.values[slot];
}

// The source row or column shown at d of a picture scaled to `size`.
int32_t scaled(int32_t d, int32_t source_size, int32_t size) {
  // The product is taken in 64 bits so that it cannot overflow. Rounding down keeps the result
  // inside the source: for 320 columns shown as 640, column 639 reads 639 * 320 / 640 = 319.
  return static_cast<int32_t>(int64_t{d} * source_size / size);
}

// Clips pixel by pixel against the target while the scale stays that of the whole picture: with x
// = -10, the first column drawn is dx = 10, at target column 0.
void copy_indexed(SDL_Surface* from, SDL_Surface* to, int32_t x, int32_t y, int32_t width,
                  int32_t height) {
  uint8_t map[256];
  map_indices(from->format->palette, map);
  for (int32_t dy = 0; dy < height; ++dy) {
    const int64_t ty = int64_t{y} + dy;
    if (ty < 0 || ty >= to->h) continue;
    const auto* in = static_cast<const uint8_t*>(from->pixels) +
                     int64_t{scaled(dy, from->h, height)} * from->pitch;
    uint8_t* out = static_cast<uint8_t*>(to->pixels) + ty * to->pitch;
    for (int32_t dx = 0; dx < width; ++dx) {
      const int64_t tx = int64_t{x} + dx;
      if (tx >= 0 && tx < to->w) out[tx] = map[in[scaled(dx, from->w, width)]];
    }
  }
}

// Reads each pixel as a 32-bit word, so the source must already be in the RGB888 layout
// load_bitmap converts to.
void copy_rgb(SDL_Surface* from, SDL_Surface* to, int32_t x, int32_t y, int32_t width,
              int32_t height) {
  static ColourCache cache;
  // Emptied for each picture, since answers found under an earlier palette may no longer hold.
  cache = ColourCache{};
  for (int32_t dy = 0; dy < height; ++dy) {
    const int64_t ty = int64_t{y} + dy;
    if (ty < 0 || ty >= to->h) continue;
    const auto* in = reinterpret_cast<const uint32_t*>(
        static_cast<const uint8_t*>(from->pixels) + int64_t{scaled(dy, from->h, height)} * from->pitch);
    uint8_t* out = static_cast<uint8_t*>(to->pixels) + ty * to->pitch;
    for (int32_t dx = 0; dx < width; ++dx) {
      const int64_t tx = int64_t{x} + dx;
      // The mask removes the unused top byte, which would otherwise get into the cache key.
      if (tx >= 0 && tx < to->w) out[tx] = nearest_of_rgb(cache, in[scaled(dx, from->w, width)] & 0xFFFFFFu);
    }
  }
}

// Gives "data/GM2.bmp" for both "data" and "data/", and the bare name without a directory.
// snprintf returns the length it needed, so a length of path_size or more means the path was cut.
bool join_path(const char* directory, const char* name, char* path, std::size_t path_size) {
  const bool plain = directory == nullptr || directory[0] == '\0';
  const bool slash = !plain && directory[std::strlen(directory) - 1] == '/';
  const int n = plain ? std::snprintf(path, path_size, "%s", name)
                      : std::snprintf(path, path_size, "%s%s%s", directory, slash ? "" : "/", name);
  return n >= 0 && static_cast<std::size_t>(n) < path_size;
}

// Opens the file and checks it; SDL's loader then reads the same open file.
// A refusal is left as SDL's error, so that the reason shown is the check's
// own, not whatever SDL last complained of.
SDL_Surface* load_checked_bitmap(const char* file_name) {
  std::FILE* file = std::fopen(file_name, "rb");
  if (file == nullptr) {
    SDL_SetError("it cannot be opened: %s", std::strerror(errno));
    return nullptr;
  }
  BitmapLayout layout;
  // The check has moved the file position, so SDL's loader needs the stream put back to its start.
  if (!check_bitmap_stream(file, layout) || std::fseek(file, 0, SEEK_SET) != 0) {
    SDL_SetError("%s", layout.refusal != nullptr ? layout.refusal : "it cannot be read again");
    std::fclose(file);
    return nullptr;
  }
  // From here the stream belongs to the SDL source, and the loader below closes that source
  // whether it succeeds or not. Only a failed wrap leaves the file to be closed by hand.
  SDL_RWops* source = SDL_RWFromFP(file, SDL_TRUE);
  if (source == nullptr) {
    std::fclose(file);
    return nullptr;
  }
  return SDL_LoadBMP_RW(source, 1);
}

}  // namespace

bool load_palette(const char* file_name, char* error, std::size_t error_size) {
  BitmapLayout layout;
  if (const BitmapCheck checked = check_bitmap_file(file_name, layout); checked != BitmapCheck::ok) {
    if (checked == BitmapCheck::cannot_open) SDL_SetError("%s: %s", layout.refusal, std::strerror(errno));
    else SDL_SetError("%s", layout.refusal);
    return fail(file_name, error, error_size);
  }
  if (read_palette_file(file_name, palette_entries) != PaletteFileResult::ok) {
    SDL_SetError("its colour table is not the 256 colours of an 8-bit picture");
    return fail(file_name, error, error_size);
  }
  // Filling palette_entries alone does not change what is shown; this hands them to the display.
  apply_palette_entries();
  return true;
}

bool load_bitmap(Surface* surface, const char* file_name, int32_t x, int32_t y, int32_t width,
                 int32_t height, char* error, std::size_t error_size) {
  SDL_Surface* to = sdl_surface(surface);
  SDL_Surface* loaded = load_checked_bitmap(file_name);
  if (loaded == nullptr || to == nullptr || width < 1 || height < 1) {
    if (loaded != nullptr) SDL_FreeSurface(loaded);
    return fail(file_name, error, error_size);
  }
  if (loaded->format->format == SDL_PIXELFORMAT_INDEX8) {
    copy_indexed(loaded, to, x, y, width, height);
  } else {
    // Anything but 8-bit indices is brought to one 32-bit layout, so copy_rgb has a single case to
    // handle.
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB888, 0);
    if (rgb == nullptr) {
      SDL_FreeSurface(loaded);
      return fail(file_name, error, error_size);
    }
    copy_rgb(rgb, to, x, y, width, height);
    SDL_FreeSurface(rgb);
  }
  SDL_FreeSurface(loaded);
  return true;
}

bool load_assets(const char* asset_directory, char* error, std::size_t error_size) {
  char sheet[4096];
  char backdrop[4096];
  // Both paths are built before anything is loaded, so a path that is too long leaves the palette
  // and surfaces as they were.
  if (!join_path(asset_directory, "GM2.bmp", sheet, sizeof sheet)) return fail(sheet, error, error_size);
  if (!join_path(asset_directory, "cell111.bmp", backdrop, sizeof backdrop)) {
    return fail(backdrop, error, error_size);
  }
  if (!load_palette(sheet, error, error_size)) return false;
  set_colour_key(sprite_surface, palette_role::colour_key);
  return load_bitmap(sprite_surface, sheet, 0, 0, 640, 480, error, error_size) &&
         load_bitmap(backdrop_surface, backdrop, 0, 0, 640, 480, error, error_size);
}
