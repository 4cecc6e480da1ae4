#include "windows/assets.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/palette_roles.h"
#include "game/texts.h"
#include "draw/bitmap_check.h"
#include "draw/palette_file.h"
#include "windows/display.h"
#include "windows/shell.h"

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
  BitmapLayout layout;
  if (check_bitmap_file(file_name, layout) != BitmapCheck::ok ||
      read_palette_file(file_name, palette_entries) != PaletteFileResult::ok) {
    file_not_found(file_name);
  }
  apply_palette_entries();
}

namespace {

// The bytes of a checked file in a DIB section of the file's own size and
// format. The image loader is not used: it trusts the headers (a cut-short
// file made it read past the end) and under Wine turns top-down files upside
// down. RLE streams go through SetDIBits into an uncompressed section.
// The first version's header and 3-byte colours, rewritten in place as the
// header and 4-byte colours every later version has.
void widen_core_header(uint8_t* info, const BitmapLayout& layout) {
  const auto* triples = info + sizeof(BITMAPCOREHEADER);
  RGBQUAD colours[256];
  for (uint32_t i = 0; i < layout.colours && i < 256; ++i)
    colours[i] = RGBQUAD{triples[3 * i], triples[3 * i + 1], triples[3 * i + 2], 0};
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = layout.width;
  header.biHeight = layout.height;
  header.biPlanes = 1;
  header.biBitCount = layout.bits;
  header.biCompression = BI_RGB;
  header.biClrUsed = layout.colours;
  std::memcpy(info, &header, sizeof header);
  std::memcpy(info + sizeof header, colours, layout.colours * sizeof(RGBQUAD));
}

HBITMAP read_dib_section(std::FILE* file, const BitmapLayout& layout) {
  alignas(4) uint8_t info[124 + 12 + 256 * 4];
  if (layout.info_bytes > sizeof info || std::fseek(file, 14, SEEK_SET) != 0 ||
      std::fread(info, 1, layout.info_bytes, file) != layout.info_bytes ||
      std::fseek(file, static_cast<long>(layout.data_offset), SEEK_SET) != 0) {
    return nullptr;
  }
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info);
  if (layout.header_bytes == sizeof(BITMAPCOREHEADER)) widen_core_header(info, layout);
  const bool rle = layout.compression == BI_RLE8 || layout.compression == BI_RLE4;
  if (rle) {
    header->biCompression = BI_RGB;
    header->biSizeImage = 0;
  }
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(info), DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dib == nullptr) return nullptr;
  const auto data_bytes = static_cast<std::size_t>(layout.data_bytes);
  bool ok = false;
  if (!rle) {
    ok = std::fread(bits, 1, data_bytes, file) == data_bytes;
  } else if (auto* stream = static_cast<uint8_t*>(std::malloc(data_bytes)); stream != nullptr) {
    header->biCompression = layout.compression;
    header->biSizeImage = static_cast<DWORD>(data_bytes);
    HDC screen = GetDC(nullptr);
    ok = std::fread(stream, 1, data_bytes, file) == data_bytes &&
         SetDIBits(screen, dib, 0, static_cast<UINT>(layout.height), stream, reinterpret_cast<BITMAPINFO*>(info),
                   DIB_RGB_COLORS) == layout.height;
    ReleaseDC(nullptr, screen);
    std::free(stream);
  }
  if (!ok) {
    DeleteObject(dib);
    return nullptr;
  }
  return dib;
}

}  // namespace

bool load_bitmap_file(Surface* surface, const char* file_name, int x, int y, int width, int height) {
  std::FILE* file = std::fopen(file_name, "rb");
  if (file == nullptr) return false;
  BitmapLayout layout;
  HBITMAP image = check_bitmap_stream(file, layout) ? read_dib_section(file, layout) : nullptr;
  std::fclose(file);
  if (image == nullptr) return false;
  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ replaced = SelectObject(memory, image);
  IDirectDrawSurface* target = direct_draw_surface(surface);
  HDC surface_dc;
  if (target->GetDC(&surface_dc) == DD_OK) {
    if (layout.width == width && layout.height == height) {
      BitBlt(surface_dc, x, y, width, height, memory, 0, 0, SRCCOPY);
    } else {
      SetStretchBltMode(surface_dc, COLORONCOLOR);
      StretchBlt(surface_dc, x, y, width, height, memory, 0, 0, layout.width, layout.height, SRCCOPY);
    }
    target->ReleaseDC(surface_dc);
  }
  SelectObject(memory, replaced);
  DeleteDC(memory);
  DeleteObject(image);
  return true;
}

void load_bitmap(Surface* surface, const char* file_name, int x, int y, int width, int height) {
  if (!load_bitmap_file(surface, file_name, x, y, width, height)) file_not_found(file_name);
}

void load_assets() {
  load_palette("GM2.bmp");
  set_colour_key(sprite_surface, palette_role::colour_key);
  load_bitmap(sprite_surface, "GM2.bmp", 0, 0, screen_width, screen_height);
  load_bitmap(backdrop_surface, "cell111.bmp", 0, 0, screen_width, screen_height);
}
