/*
 * Draws on a full-screen 8-bit display through DirectDraw, with GDI for text. init_display fills
 * the static records in order and points each public handle at its record once the object exists,
 * so a handle that is not null has a live object behind it until release_display. The drawing
 * calls test no handle and need init_display to have succeeded. Rectangles are clipped before they
 * reach DirectDraw, and text passes through one shared wide buffer.
 */
#include "windows/display.h"

#include <cstdio>
#include <cstring>

#include "draw/clip.h"

struct Surface {
  IDirectDrawSurface* surface;
};

struct Palette {
  IDirectDrawPalette* palette;
};

Surface* front_surface = nullptr;
Surface* back_surface = nullptr;
Surface* sprite_surface = nullptr;
Surface* backdrop_surface = nullptr;
Palette* palette = nullptr;
// Editing these entries changes nothing on the screen until apply_palette_entries hands them to
// the palette.
PaletteEntry palette_entries[256];

namespace {

constexpr DWORD cooperative_level =
    DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT | DDSCL_EXCLUSIVE | DDSCL_ALLOWMODEX;
// 0x01 + 0x02 + 0x10 + 0x40, in the order of the flags above.
static_assert(cooperative_level == 0x53);

IDirectDraw* direct_draw = nullptr;
Surface front_record{};
Surface back_record{};
Surface sprite_record{};
Surface backdrop_record{};
Palette palette_record{};
PALETTEENTRY system_entries[256];

// The game's texts are Shift-JIS (code page 932). They are drawn through the
// wide-character calls, so they read the same whatever the system's code
// page; where that is not 932 the device context's default font lacks the
// glyphs, and a Japanese font is selected instead.
constexpr UINT text_code_page = 932;
HFONT japanese_font = nullptr;
wchar_t wide_text[512];

// Whether the font draws both a Latin letter and a katakana.
bool covers_game_text(HDC dc, HFONT font) {
  HGDIOBJ replaced = SelectObject(dc, font);
  const wchar_t probe[2] = {L'A', 0x30E2};
  WORD glyphs[2] = {};
  // With this flag GDI reports a missing glyph as 0xFFFF instead of the font's default glyph, so
  // both slots have to differ from it.
  const bool covered = GetGlyphIndicesW(dc, probe, 2, glyphs, GGI_MARK_NONEXISTING_GLYPHS) == 2 &&
                       glyphs[0] != 0xFFFF && glyphs[1] != 0xFFFF;
  // Deselects the font again, because the caller deletes a rejected one and GDI fonts must not be
  // deleted while selected.
  SelectObject(dc, replaced);
  return covered;
}

// A Japanese fixed-pitch face that also has the Latin letters: the usual
// faces by name first, then whatever the font mapper gives the character set.
HFONT choose_japanese_font() {
  // The null name has to come last: it leaves the face to the font mapper and is accepted without
  // the glyph test, so a name after it would be reached only if creating that font failed.
  const wchar_t* const faces[] = {L"MS Gothic", L"IPAGothic", L"Noto Sans Mono CJK JP", nullptr};
  HDC dc = GetDC(nullptr);
  HFONT chosen = nullptr;
  for (const wchar_t* face : faces) {
    HFONT font = CreateFontW(16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY,
                             FIXED_PITCH | FF_MODERN, face);
    if (font != nullptr && (face == nullptr || covers_game_text(dc, font))) {
      chosen = font;
      break;
    }
    if (font != nullptr) DeleteObject(font);
  }
  ReleaseDC(nullptr, dc);
  // Null when no candidate was accepted; draw_text then keeps the device context's own font.
  return chosen;
}

static_assert(sizeof(PALETTEENTRY) == sizeof(PaletteEntry));

// Returns the shared static array, which the next call overwrites.
PALETTEENTRY* copy_palette_entries() {
  for (int i = 0; i < 256; ++i) {
    system_entries[i] = PALETTEENTRY{palette_entries[i].red, palette_entries[i].green,
                                     palette_entries[i].blue, palette_entries[i].flags};
  }
  return system_entries;
}

// Records a failed step in `error`; true when the step succeeded.
bool step_done(HRESULT result, const char* step, char* error, std::size_t error_size) {
  // On success `error` is left untouched, so a chain of steps ends with the message of the one
  // that failed.
  if (result == DD_OK) return true;
  std::snprintf(error, error_size, "The display could not be set up: %s failed (error 0x%08lX).",
                step, static_cast<unsigned long>(result));
  return false;
}

HRESULT create_primary() {
  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
  desc.dwBackBufferCount = 1;
  HRESULT result = direct_draw->CreateSurface(&desc, &front_record.surface, nullptr);
  if (result == DD_OK) front_surface = &front_record;
  return result;
}

// Needs create_primary to have succeeded, since the back buffer is fetched from the front
// surface's chain and not created separately.
HRESULT attach_back_buffer() {
  DDSCAPS caps{};
  caps.dwCaps = DDSCAPS_BACKBUFFER;
  HRESULT result = front_record.surface->GetAttachedSurface(&caps, &back_record.surface);
  if (result == DD_OK) back_surface = &back_record;
  return result;
}

HRESULT create_plain(DWORD width, DWORD height, Surface& record, Surface*& handle) {
  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  desc.dwWidth = width;
  desc.dwHeight = height;
  HRESULT result = direct_draw->CreateSurface(&desc, &record.surface, nullptr);
  // The handle is set only on success, which lets release_surface take a null handle as nothing to
  // release.
  if (result == DD_OK) handle = &record;
  return result;
}

HRESULT create_palette() {
  HRESULT result = direct_draw->CreatePalette(DDPCAPS_8BIT, copy_palette_entries(),
                                              &palette_record.palette, nullptr);
  if (result == DD_OK) palette = &palette_record;
  return result;
}

// Takes the handle by reference and nulls it, so releasing the same handle again does nothing.
void release_surface(Surface*& handle) {
  if (handle == nullptr) return;
  handle->surface->Release();
  handle->surface = nullptr;
  handle = nullptr;
}

}  // namespace

bool init_display(HWND window, char* error, std::size_t error_size) {
  if (!step_done(DirectDrawCreate(nullptr, &direct_draw, nullptr), "DirectDrawCreate", error,
                 error_size)) {
    // Keeps release_display from releasing an object that was never created.
    direct_draw = nullptr;
    return false;
  }
  // The || chain stops at the first failure, so no step runs without the objects it depends on:
  // the surfaces need the display mode, and the back buffer needs the primary.
  if (!step_done(direct_draw->SetCooperativeLevel(window, cooperative_level),
                 "SetCooperativeLevel", error, error_size) ||
      !step_done(direct_draw->SetDisplayMode(screen_width, screen_height, 8), "SetDisplayMode",
                 error, error_size) ||
      !step_done(create_primary(), "CreateSurface (primary)", error, error_size) ||
      !step_done(attach_back_buffer(), "GetAttachedSurface (back buffer)", error, error_size) ||
      !step_done(create_plain(sprite_surface_width, sprite_surface_height, sprite_record,
                              sprite_surface),
                 "CreateSurface (sprites)", error, error_size) ||
      !step_done(create_plain(screen_width, screen_height, backdrop_record, backdrop_surface),
                 "CreateSurface (backdrop)", error, error_size) ||
      !step_done(create_palette(), "CreatePalette", error, error_size)) {
    return false;
  }
  // The palette is attached to the front surface, so later SetEntries calls on it change the
  // displayed colours.
  front_record.surface->SetPalette(palette_record.palette);
  if (GetACP() != text_code_page) japanese_font = choose_japanese_font();
  return true;
}

HFONT text_font() { return japanese_font; }

int shift_jis_to_wide(const char* text, wchar_t* wide, int room) {
  // A length of -1 makes the call convert the terminating zero and count it: "AB" gives 3,
  // returned as 2. `room` must be at least 1, because with 0 the call only measures and writes
  // nothing.
  const int length = MultiByteToWideChar(text_code_page, 0, text, -1, wide, room);
  if (length > 0) return length - 1;
  // A failed conversion may leave part of the text behind, so the buffer is emptied explicitly.
  wide[0] = L'\0';
  return 0;
}

// Each object is tested before its release, so this works after an init_display that stopped
// halfway, and a second call does nothing.
void release_display() {
  if (palette != nullptr) {
    palette->palette->Release();
    palette->palette = nullptr;
    palette = nullptr;
  }
  release_surface(front_surface);
  back_record.surface = nullptr;  // part of the flipping chain released with the front
  back_surface = nullptr;
  release_surface(sprite_surface);
  release_surface(backdrop_surface);
  if (direct_draw != nullptr) {
    direct_draw->Release();
    direct_draw = nullptr;
  }
  if (japanese_font != nullptr) {
    DeleteObject(japanese_font);
    japanese_font = nullptr;
  }
}

void apply_palette_entries() {
  // Needs the palette from init_display; all 256 entries are replaced at once.
  palette->palette->SetEntries(0, 0, 256, copy_palette_entries());
}

void set_colour_key(Surface* surface, uint8_t index) {
  // Low and high ends are equal, so exactly one palette index is transparent. The key belongs to
  // the source surface and acts only in blits that ask for it.
  DDCOLORKEY key{index, index};
  surface->surface->SetColorKey(DDCKEY_SRCBLT, &key);
}

// The pointer is lent without an added reference, so callers must not release it or keep it past
// release_display.
IDirectDrawSurface* direct_draw_surface(Surface* surface) { return surface->surface; }

void blit_sprite_to_each(Surface* destination, const int32_t* x, const int32_t* y, int32_t count,
                         int32_t width, int32_t height, Surface* source, int32_t source_x, int32_t source_y,
                         uint8_t keyed) {
  // Copies are drawn in index order, later ones over earlier ones, and each is clipped separately.
  // A count of zero or less draws nothing.
  for (int32_t i = 0; i < count; ++i) blit_sprite(destination, x[i], y[i], width, height, source, source_x, source_y, keyed);
}

void fill_rect_each(Surface* destination, const int32_t* x, const int32_t* y, int32_t count, int32_t width,
                    int32_t height, int32_t colour) {
  for (int32_t i = 0; i < count; ++i) fill_rect(destination, x[i], y[i], width, height, colour);
}

void blit_sprite(Surface* destination, int32_t x, int32_t y, int32_t width, int32_t height,
                 Surface* source, int32_t source_x, int32_t source_y, uint8_t keyed) {
  ClippedBlit c;
  // Uses the clipped position, size and source origin from here on, because BltFast does no
  // clipping of its own.
  if (!clip_blit(x, y, width, height, source_x, source_y, c)) return;
  // Right and bottom are exclusive: source_x 32 with width 16 gives 32 to 48, covering columns 32
  // to 47.
  RECT source_rect{c.source_x, c.source_y, c.source_x + c.width, c.source_y + c.height};
  // Only the value 1 turns the colour key on; any other value, even 2, copies every pixel.
  DWORD key_flag = keyed == 1 ? DDBLTFAST_SRCCOLORKEY : DDBLTFAST_NOCOLORKEY;
  destination->surface->BltFast(static_cast<DWORD>(c.x), static_cast<DWORD>(c.y),
                                source->surface, &source_rect, key_flag | DDBLTFAST_WAIT);
}

void fill_rect(Surface* destination, int32_t x, int32_t y, int32_t width, int32_t height,
               int32_t colour) {
  Rect clipped;
  if (!clip_fill(x, y, width, height, clipped)) return;
  RECT rect{clipped.left, clipped.top, clipped.right, clipped.bottom};
  DDBLTFX effects{};
  effects.dwSize = sizeof effects;
  // The fill value is a palette index, so only the low byte counts: 0x105 fills with index 5.
  effects.dwFillColor = static_cast<DWORD>(colour & 0xFF);
  destination->surface->Blt(&rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &effects);
}

void draw_text(Surface* destination, int32_t x, int32_t y, const char* text, int32_t r,
               int32_t g, int32_t b) {
  HDC dc;
  // Without a device context the text is skipped silently.
  if (destination->surface->GetDC(&dc) != DD_OK) return;
  SetBkMode(dc, TRANSPARENT);
  // COLORREF keeps red in the low byte: r 255, g 128, b 0 gives 0x000080FF. Each part is masked to
  // 8 bits, so 256 counts as 0 and cannot spill into its neighbour.
  SetTextColor(dc, static_cast<COLORREF>(static_cast<uint32_t>(r & 0xFF) |
                                         static_cast<uint32_t>(g & 0xFF) << 8 |
                                         static_cast<uint32_t>(b & 0xFF) << 16));
  HGDIOBJ replaced = japanese_font != nullptr ? SelectObject(dc, japanese_font) : nullptr;
  // The buffer holds 511 UTF-16 units and the zero; longer text converts to an empty string, so
  // nothing is drawn.
  TextOutW(dc, x, y, wide_text, shift_jis_to_wide(text, wide_text, 512));
  if (replaced != nullptr) SelectObject(dc, replaced);
  // DirectDraw keeps the surface locked while its device context is out, so it must be given back
  // before the next blit or flip.
  destination->surface->ReleaseDC(dc);
}

// The handles stay valid across the flip: back_surface again names the hidden buffer, ready for
// the next frame.
void flip_frame() { front_surface->surface->Flip(nullptr, DDFLIP_WAIT); }
