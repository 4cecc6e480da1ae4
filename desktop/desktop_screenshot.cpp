#include "desktop/desktop_screenshot.h"

#include <SDL.h>
#include <SDL_image.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "desktop/desktop_high_score.h"
#include "sdl/display.h"

namespace {

// The folder of the high score's file, with "/screenshots" after it.
bool screenshot_folder(char* folder, std::size_t size) {
  const char* store = high_score_path();
  const char* slash = std::strrchr(store, '/');
  if (store[0] == '\0' || slash == nullptr) return false;
  const int n = std::snprintf(folder, size, "%.*s/screenshots", static_cast<int>(slash - store), store);
  return n > 0 && static_cast<std::size_t>(n) < size;
}

// Makes the folder and the ones above it.
bool make_folders(char* path) {
  for (char* p = path + 1; *p != '\0'; ++p) {
    if (*p != '/') continue;
    *p = '\0';
    const bool made = mkdir(path, 0755) == 0 || errno == EEXIST;
    *p = '/';
    if (!made) return false;
  }
  return mkdir(path, 0755) == 0 || errno == EEXIST;
}

}  // namespace

bool save_screenshot(const Surface* picture, std::FILE* messages) {
  char folder[4096];
  if (!screenshot_folder(folder, sizeof folder)) {
    std::fputs("grelmont: no screenshot: neither XDG_DATA_HOME nor HOME gives a folder for it\n", messages);
    return false;
  }
  if (!make_folders(folder)) {
    std::fprintf(messages, "grelmont: no screenshot: cannot make %s: %s\n", folder, std::strerror(errno));
    return false;
  }
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  char path[4200];
  struct stat existing {};
  for (int n = 1;; ++n) {
    if (n == 1) std::snprintf(path, sizeof path, "%s/grelmont-%s.png", folder, stamp);
    else std::snprintf(path, sizeof path, "%s/grelmont-%s-%d.png", folder, stamp, n);
    if (stat(path, &existing) != 0 || n == 100) break;
  }
  if (IMG_SavePNG(const_cast<SDL_Surface*>(sdl_surface_view(picture)), path) != 0) {
    std::fprintf(messages, "grelmont: no screenshot: cannot write %s: %s\n", path, IMG_GetError());
    return false;
  }
  std::fprintf(messages, "grelmont: screenshot saved to %s\n", path);
  return true;
}
