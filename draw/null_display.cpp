// The drawing contract on no display at all: for programs that run the game
// core without pictures (the random-script writer, the core's benchmark, the
// rollback tests). Every operation does nothing; the handles stay null.
#include "draw/draw.h"

Surface* front_surface = nullptr;
Surface* back_surface = nullptr;
Surface* sprite_surface = nullptr;
Surface* backdrop_surface = nullptr;
Palette* palette = nullptr;
PaletteEntry palette_entries[256];

void blit_sprite(Surface*, int32_t, int32_t, int32_t, int32_t, Surface*, int32_t, int32_t, uint8_t) {}
void blit_sprite_to_each(Surface*, const int32_t*, const int32_t*, int32_t, int32_t, int32_t, Surface*, int32_t,
                         int32_t, uint8_t) {}
void fill_rect(Surface*, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void fill_rect_each(Surface*, const int32_t*, const int32_t*, int32_t, int32_t, int32_t, int32_t) {}
void draw_text(Surface*, int32_t, int32_t, const char*, int32_t, int32_t, int32_t) {}
void flip_frame() {}
