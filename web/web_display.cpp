/*
 * Keeps pictures as palette indices and turns them into RGBA bytes only when a frame is presented.
 * init_display fills the soft surfaces and the text tables from arrays built into the program.
 * Palette changes pass through apply_palette_entries into one shared table, which presenting reads
 * for each pixel, so presenting needs init_display first and must stop at release_display.
 */
#include "web/web_display.h"

#include <cstring>

#include "game/palette_roles.h"
#include "draw/text_glyphs.h"
#include "web/web_data.h"

// The palette as the canvas takes it: red, green, blue, alpha by index.
struct Palette {
  uint8_t rgba[256][4];
};

Palette* palette = nullptr;

namespace {

Palette canvas_palette;

void load_glyphs() {
  for (int32_t b = 0; b < 256; ++b) set_single_byte_code(static_cast<uint8_t>(b), web_single_byte[b]);
  int32_t row = 0;
  for (int32_t lead = 0x81; lead <= 0xFC; ++lead) {
    if (!is_shift_jis_lead_byte(static_cast<uint8_t>(lead))) continue;
    for (int32_t trail = 0; trail < 256; ++trail) {
      set_double_byte_code(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail),
                           web_double_byte[row][trail]);
    }
    // Advances on lead bytes only, as the table is packed: 0x81 to 0x9F take rows 0 to 30, so 0xE0
    // reads row 31.
    ++row;
  }
  if (glyphs_ready()) return;
  for (int32_t i = 0; i < web_glyph_count; ++i) add_glyph(web_glyphs[i].code_point, web_glyphs[i].glyph);
}

void copy_picture(Surface* surface, const uint8_t* picture) {
  const SoftSurface* s = soft_surface(surface);
  for (int32_t y = 0; y < screen_height; ++y) {
    // Copied by row because the surface's pitch may differ from the picture's width.
    std::memcpy(s->pixels + y * s->pitch, picture + y * screen_width, screen_width);
  }
}

}  // namespace

void init_display() {
  init_soft_surfaces();
  // Must come before apply_palette_entries, which does nothing while this pointer is null.
  palette = &canvas_palette;
  std::memcpy(palette_entries, web_palette_entries, sizeof palette_entries);
  apply_palette_entries();
  set_colour_key(sprite_surface, palette_role::colour_key);
  copy_picture(sprite_surface, web_sprite_sheet);
  copy_picture(backdrop_surface, web_backdrop);
  load_glyphs();
}

void release_display() {
  release_soft_surfaces();
  palette = nullptr;
}

void apply_palette_entries() {
  if (palette == nullptr) return;
  for (int32_t i = 0; i < 256; ++i) {
    palette->rgba[i][0] = palette_entries[i].red;
    palette->rgba[i][1] = palette_entries[i].green;
    palette->rgba[i][2] = palette_entries[i].blue;
    palette->rgba[i][3] = 255;
  }
  soft_palette_changed();
}

void set_colour_key(Surface* surface, uint8_t index) { set_soft_colour_key(surface, index); }

void present_rgba(uint8_t* out) {
  const SoftSurface* s = soft_surface_view(front_surface);
  present_rgba_pixels(s->pixels, s->pitch, out);
}

// The output has no row padding whatever the pitch, so out must hold 640 x 480 x 4 = 1,228,800
// bytes.
void present_rgba_pixels(const uint8_t* pixels, int32_t pitch, uint8_t* out) {
  for (int32_t y = 0; y < screen_height; ++y) {
    const uint8_t* in = pixels + y * pitch;
    for (int32_t x = 0; x < screen_width; ++x, out += 4) std::memcpy(out, palette->rgba[in[x]], 4);
  }
}
