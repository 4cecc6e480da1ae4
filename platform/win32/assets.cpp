/*
 * Fills the palette and the two off-screen surfaces from bitmap files, GM2.bmp serving both as
 * palette source and as sprite picture. Files are read by name from the working directory, and a
 * failed read goes to fatal_exit, so the code after each check can rely on its data.
 */
#include "platform/win32/assets.h"

#include <cstdio>

#include "game/palette_roles.h"
#include "game/texts.h"
#include "platform/palette_file.h"
#include "platform/win32/display.h"
#include "platform/win32/shell.h"

namespace {

char error_text[256];

[[noreturn]] void file_not_found(const char* file_name) {
  std::snprintf(error_text, sizeof error_text, texts::file_not_found_format, file_name);
  fatal_exit(error_text);
}

}  // namespace

// A file that is short or not an 8-bit bitmap with a full colour table is
// refused like a missing one, rather than filling the palette with rubbish.
void load_palette(const char* file_name) {
  if (read_palette_file(file_name, palette_entries) != PaletteFileResult::ok) {
    file_not_found(file_name);
  }
  apply_palette_entries();
}

void load_bitmap(Surface* surface, const char* file_name, int x, int y, int width, int height) {
  // LoadImageA stretches the picture to width x height if the file has another size.
  HANDLE image = LoadImageA(nullptr, file_name, IMAGE_BITMAP, width, height,
                            LR_LOADFROMFILE | LR_CREATEDIBSECTION);
  if (image == nullptr) file_not_found(file_name);
  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ replaced = SelectObject(memory, image);
  IDirectDrawSurface* target = direct_draw_surface(surface);
  HDC surface_dc;
  if (target->GetDC(&surface_dc) == DD_OK) {
    BitBlt(surface_dc, x, y, width, height, memory, 0, 0, SRCCOPY);
    target->ReleaseDC(surface_dc);
  }
  // GDI does not delete a bitmap that is still selected into a device context, so the old object
  // goes back first, then the context and the bitmap are freed.
  SelectObject(memory, replaced);
  DeleteDC(memory);
  DeleteObject(image);
}

void load_assets() {
  load_palette("GM2.bmp");
  set_colour_key(sprite_surface, palette_role::colour_key);
  load_bitmap(sprite_surface, "GM2.bmp", 0, 0, screen_width, screen_height);
  load_bitmap(backdrop_surface, "cell111.bmp", 0, 0, screen_width, screen_height);
}
