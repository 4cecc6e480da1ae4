// An X server without direct rendering (Xvfb, a remote display) would run
// SDL's OpenGL renderer on a software rasteriser: ten times the processor
// time and about 100 MB more memory than SDL's own software renderer, which
// is then the better choice.
#include "desktop/desktop_renderer.h"

#include <SDL.h>

// The X11 probe only where SDL was built with X11 and the build found Xlib;
// elsewhere the accelerated renderer is tried first.
#if defined(GRELMONT_X11) && defined(SDL_VIDEO_DRIVER_X11)
#include <SDL_syswm.h>
#define GRELMONT_PROBE_X11 1
#endif

namespace {

#ifdef GRELMONT_PROBE_X11
bool x11_renders_directly(Display* display) {
  int opcode = 0;
  int first_event = 0;
  int first_error = 0;
  return XQueryExtension(display, "DRI3", &opcode, &first_event, &first_error) ||
         XQueryExtension(display, "DRI2", &opcode, &first_event, &first_error);
}

bool renders_in_hardware(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return true;
  if (info.subsystem != SDL_SYSWM_X11) return true;
  return x11_renders_directly(info.info.x11.display);
}
#else
bool renders_in_hardware(SDL_Window*) { return true; }
#endif

}  // namespace

SDL_Renderer* sys_create_renderer(SDL_Window* window) {
  if (renders_in_hardware(window)) {
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (renderer != nullptr) return renderer;
  }
  // Keep the software renderer off OpenGL as well: present through X11 itself.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}
