// The drawing contract's cases (tests/draw_contract_cases.h) on real DirectDraw
// surfaces in exclusive full-screen mode, read back pixel for pixel through
// surface locks; then GDI text on a surface.
#include <algorithm>
#include <cstdio>

#include "game/texts.h"
#include "windows/display.h"
#include "tests/draw_contract_cases.h"

namespace {

constexpr uint8_t white = 255;

struct Locked {
  const uint8_t* pixels;
  LONG pitch;
};

bool lock(Surface* surface, Locked& out) {
  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  if (direct_draw_surface(surface)->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) {
    return false;
  }
  out = Locked{static_cast<const uint8_t*>(desc.lpSurface), desc.lPitch};
  return true;
}

void unlock(Surface* surface) { direct_draw_surface(surface)->Unlock(nullptr); }

uint8_t pixel(const Locked& locked, int32_t x, int32_t y) {
  return locked.pixels[static_cast<std::ptrdiff_t>(y) * locked.pitch + x];
}

// Mismatching pixels of one check, or -1 when the surface cannot be read.
int32_t check_mismatches(const draw_contract::Check& check) {
  Surface* surface = draw_contract::surface_of(check.surface);
  Locked locked;
  if (!lock(surface, locked)) return -1;
  int32_t mismatches = draw_contract::count_mismatches(
      check, [&](Surface*, int32_t x, int32_t y) { return pixel(locked, x, y); });
  unlock(surface);
  return mismatches;
}

bool run_case(const draw_contract::Case& c) {
  draw_contract::prepare_case();
  draw_contract::run_steps(c);
  bool ok = true;
  for (int32_t i = 0; i < c.check_count; ++i) {
    int32_t mismatches = check_mismatches(c.checks[i]);
    if (mismatches != 0) {
      std::printf("FAIL %s: check %d, %d pixel(s) differ\n", c.name, i, mismatches);
      ok = false;
    }
  }
  return ok;
}

// White text on the background: glyph pixels become the palette's white and
// nothing else changes, so inside the text's bounding box the pixels between
// the glyphs keep the background.
bool run_text_case() {
  for (int i = 0; i < 256; ++i) {
    auto level = static_cast<uint8_t>(i / 4);
    palette_entries[i] = PaletteEntry{level, level, level, 1};
  }
  palette_entries[white] = PaletteEntry{255, 255, 255, 1};
  apply_palette_entries();
  fill_rect(back_surface, 0, 0, screen_width, screen_height, draw_contract::background);
  draw_text(back_surface, 100, 100, "SCORE 1234", 255, 255, 255);
  Locked locked;
  if (!lock(back_surface, locked)) return false;
  Rect box{screen_width, screen_height, 0, 0};
  int glyph = 0, other = 0;
  for (int32_t y = 0; y < screen_height; ++y) {
    for (int32_t x = 0; x < screen_width; ++x) {
      uint8_t p = pixel(locked, x, y);
      if (p == white) {
        ++glyph;
        box = Rect{std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                   std::max(box.bottom, y + 1)};
      } else if (p != draw_contract::background) {
        ++other;
      }
    }
  }
  unlock(back_surface);
  int box_area = std::max(0, box.right - box.left) * std::max(0, box.bottom - box.top);
  bool ok = glyph > 50 && other == 0 && box.left >= 100 && box.top >= 100 &&
            glyph < box_area * 3 / 4;
  if (!ok) {
    std::printf("FAIL text: %d glyph pixels in a box of %d at (%d, %d), %d other\n", glyph,
                box_area, box.left, box.top, other);
  }
  return ok;
}

// The Shift-JIS label drawn by draw_text equals the same characters drawn
// from UTF-16 through GDI with the font draw_text uses, and that font has
// every one of them: readable text whatever the system's code page.
bool run_japanese_text_case() {
  const wchar_t label[] = L"\u901A\u5E38\u30E2\u30FC\u30C9";  // the normal mode's label
  fill_rect(back_surface, 0, 0, screen_width, screen_height, draw_contract::background);
  draw_text(back_surface, 100, 200, texts::normal_mode, 255, 255, 255);
  HDC dc;
  if (direct_draw_surface(back_surface)->GetDC(&dc) != DD_OK) return false;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  HGDIOBJ replaced = text_font() != nullptr ? SelectObject(dc, text_font()) : nullptr;
  TextOutW(dc, 100, 260, label, 5);
  WORD glyphs[5] = {};
  const bool covered = GetGlyphIndicesW(dc, label, 5, glyphs, GGI_MARK_NONEXISTING_GLYPHS) == 5 &&
                       std::count(glyphs, glyphs + 5, WORD{0xFFFF}) == 0;
  if (replaced != nullptr) SelectObject(dc, replaced);
  direct_draw_surface(back_surface)->ReleaseDC(dc);
  Locked locked;
  if (!lock(back_surface, locked)) return false;
  int ink = 0, differing = 0;
  for (int32_t y = 0; y < 40; ++y) {
    for (int32_t x = 90; x < 300; ++x) {
      ink += pixel(locked, x, 195 + y) == white ? 1 : 0;
      differing += pixel(locked, x, 195 + y) != pixel(locked, x, 255 + y) ? 1 : 0;
    }
  }
  unlock(back_surface);
  const bool ok = covered && ink > 50 && differing == 0;
  if (!ok) {
    std::printf("FAIL Japanese text (code page %u): glyphs %s, %d ink pixels, %d differ\n", GetACP(),
                covered ? "present" : "missing", ink, differing);
  }
  return ok;
}

HWND make_window() {
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = DefWindowProcA;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.lpszClassName = "draw_contract_test";
  RegisterClassA(&window_class);
  HWND window = CreateWindowExA(WS_EX_APPWINDOW, "draw_contract_test", "draw contract",
                                WS_POPUPWINDOW, 0, 0, screen_width, screen_height, nullptr, nullptr,
                                window_class.hInstance, nullptr);
  ShowWindow(window, SW_SHOW);
  return window;
}

}  // namespace

int main() {
  char error[256];
  if (!init_display(make_window(), error, sizeof error)) {
    std::printf("FAIL %s\n", error);
    return 1;
  }
  set_colour_key(sprite_surface, draw_contract::key);
  int failures = 0;
  for (const draw_contract::Case& c : draw_contract::cases) failures += run_case(c) ? 0 : 1;
  failures += run_text_case() ? 0 : 1;
  failures += run_japanese_text_case() ? 0 : 1;
  release_display();
  release_display();
  std::printf("%s: %d failure(s)\n", failures == 0 ? "PASS" : "FAIL", failures);
  return failures == 0 ? 0 : 1;
}
