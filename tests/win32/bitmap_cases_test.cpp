// The Windows program's picture loader on the bitmap case table written by
// write_bitmap_cases: run under Wine as `bitmap_cases_test DIR`. Each case
// loads into the backdrop surface, or is refused and leaves it untouched;
// a case with an .expected file must show those palette indices: exactly for
// an indexed picture, in three pixels of four for a direct-colour one, whose
// colours GDI matches to the palette in its own way.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "draw/palette_file.h"
#include "windows/assets.h"
#include "windows/display.h"
#include "windows/shell.h"

// The loader ends the program through fatal_exit only in load_bitmap, which
// this test does not call.
HWND main_window = nullptr;
World game_world;
[[noreturn]] void fatal_exit(const char* text) {
  std::printf("FAIL fatal_exit: %s\n", text != nullptr ? text : "(none)");
  std::exit(1);
}

namespace {

constexpr uint8_t untouched = 3;

HWND make_window() {
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = DefWindowProcA;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.lpszClassName = "bitmap_cases_test";
  RegisterClassA(&window_class);
  HWND window = CreateWindowExA(WS_EX_APPWINDOW, "bitmap_cases_test", "bitmap cases", WS_POPUPWINDOW, 0, 0,
                                screen_width, screen_height, nullptr, nullptr, window_class.hInstance, nullptr);
  ShowWindow(window, SW_SHOW);
  return window;
}

bool read_bytes(const std::string& path, long offset, std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  const bool ok = std::fseek(file, offset, SEEK_SET) == 0 &&
                  std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
  std::fclose(file);
  return ok;
}

// Pixels of the backdrop that differ from `expected`, or from `untouched`
// when it is empty; -1 when the surface cannot be read.
long count_differing(const std::vector<uint8_t>& expected) {
  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  IDirectDrawSurface* surface = direct_draw_surface(backdrop_surface);
  if (surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return -1;
  long differing = 0;
  for (int y = 0; y < screen_height; ++y) {
    const auto* row = static_cast<const uint8_t*>(desc.lpSurface) + static_cast<std::ptrdiff_t>(y) * desc.lPitch;
    for (int x = 0; x < screen_width; ++x) {
      const uint8_t want = expected.empty() ? untouched : expected[static_cast<std::size_t>(y * 640 + x)];
      differing += row[x] != want;
    }
  }
  surface->Unlock(nullptr);
  return differing;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: bitmap_cases_test DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  char error[256];
  if (!init_display(make_window(), error, sizeof error)) {
    std::printf("FAIL %s\n", error);
    return 1;
  }
  if (read_palette_file((dir + "/well_formed.bmp").c_str(), palette_entries) != PaletteFileResult::ok) {
    std::printf("FAIL no palette in %s/well_formed.bmp\n", dir.c_str());
    return 1;
  }
  apply_palette_entries();
  std::FILE* list = std::fopen((dir + "/cases.txt").c_str(), "r");
  if (list == nullptr) {
    std::printf("FAIL no %s/cases.txt\n", dir.c_str());
    return 1;
  }
  int failures = 0;
  int cases = 0;
  char name[128], backdrop[16], sheet[16];
  while (std::fscanf(list, "%127s %15s %15s", name, backdrop, sheet) == 3) {
    ++cases;
    const bool wanted = std::strcmp(backdrop, "loads") == 0;
    fill_rect(backdrop_surface, 0, 0, screen_width, screen_height, untouched);
    const bool loaded = load_bitmap_file(backdrop_surface, (dir + "/" + name + ".bmp").c_str(), 0, 0,
                                         screen_width, screen_height);
    if (loaded != wanted) {
      std::printf("FAIL %s: %s\n", name, loaded ? "loaded" : "refused");
      ++failures;
      continue;
    }
    std::vector<uint8_t> expected(640 * 480);
    if (loaded && !read_bytes(dir + "/" + name + ".expected", 0, expected)) continue;
    if (!loaded) expected.clear();
    std::vector<uint8_t> bits(1);
    const bool indexed = read_bytes(dir + "/" + name + ".bmp", 28, bits) && bits[0] <= 8;
    const long differing = count_differing(expected);
    if (differing < 0 || differing > (indexed || !loaded ? 0 : 640 * 480 / 4)) {
      std::printf("FAIL %s: %ld pixel(s) differ\n", name, differing);
      ++failures;
    }
  }
  std::fclose(list);
  release_display();
  std::printf("%s: %d case(s), %d failure(s)\n", failures == 0 && cases > 0 ? "PASS" : "FAIL", cases, failures);
  return failures == 0 && cases > 0 ? 0 : 1;
}
