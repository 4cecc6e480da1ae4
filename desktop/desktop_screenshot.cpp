/*
 * Saves the game's picture as a PNG named by the local time. The folder is worked out from the
 * high score's path and made ready first, then names are tried until one is free. Whichever step
 * fails tells its reason on the caller's stream and ends the attempt with false.
 */
#include "desktop/desktop_screenshot.h"

#include <SDL.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "common/user_files.h"
#include "desktop/desktop_high_score.h"
#include "sdl/display.h"
#include "sdl/png_file.h"

namespace {

// The folder of the high score's file, with "/screenshots" after it.
bool screenshot_folder(char* folder, std::size_t size) {
  const char* store = high_score_path();
  // Cutting at the last slash drops the file name: /a/b/score gives /a/b/screenshots.
  const char* slash = std::strrchr(store, '/');
  if (store[0] == '\0' || slash == nullptr) return false;
  const int n = std::snprintf(folder, size, "%.*s/screenshots", static_cast<int>(slash - store), store);
  // snprintf returns the length it wanted, so a result of size or more means a cut path, which is
  // refused.
  return n > 0 && static_cast<std::size_t>(n) < size;
}

}  // namespace

bool save_screenshot(const Surface* picture, std::FILE* messages) {
  char folder[4096];
  if (!screenshot_folder(folder, sizeof folder)) {
    std::fputs("grelmont: no screenshot: neither XDG_DATA_HOME nor HOME gives a folder for it\n", messages);
    return false;
  }
  if (!make_folders(folder)) {  // private, as the high score's folder
    std::fprintf(messages, "grelmont: no screenshot: cannot make %s: %s\n", folder, std::strerror(errno));
    return false;
  }
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  char path[4200];
  char error[256];
  SDL_Surface* surface = const_cast<SDL_Surface*>(sdl_surface_view(picture));
  for (int n = 1;; ++n) {
    if (n == 1) std::snprintf(path, sizeof path, "%s/grelmont-%s.png", folder, stamp);
    else std::snprintf(path, sizeof path, "%s/grelmont-%s-%d.png", folder, stamp, n);
    // A fresh file only: never over another picture, nor through a link.
    if (write_png_file(surface, path, true, error, sizeof error)) break;
    // A taken name leads to the next number, so one second's stamp has 100 names: the plain one,
    // then -2 to -100.
    if (errno == EEXIST && n < 100) continue;
    std::fprintf(messages, "grelmont: no screenshot: cannot write %s: %s\n", path, error);
    return false;
  }
  std::fprintf(messages, "grelmont: screenshot saved to %s\n", path);
  return true;
}
