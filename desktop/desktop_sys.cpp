// Window, renderer, streaming texture, events and clocks on SDL2.
//
// Presentation: the rows of the 8-bit surface that changed since the last
// frame are converted through the palette's lookup straight into the locked
// streaming texture, which is copied into the integer-scaled rectangle with
// nearest scaling. The texture, the lookup and the kept picture are made at
// start-up; no frame allocates.
#include "desktop/desktop_sys.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "game/world.h"
#include "desktop/desktop_pads.h"
#include "desktop/desktop_present.h"
#include "desktop/desktop_renderer.h"
#include "desktop/desktop_settings.h"
#include "sdl/display.h"
#include "sdl/text.h"

namespace {

SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* texture = nullptr;
ColourLookup colour_lookup;
KeptPicture kept;
int32_t picture_scale = 0;
const Settings* key_settings = nullptr;

// The bottom line's text, drawn in white on transparent from the game's own
// glyphs into a texture of its own when it changes.
constexpr int32_t line_width = screen_width;
SDL_Texture* line_texture = nullptr;
int32_t line_text_width = 0;
bool line_shown = false;

// A short line over the picture (where a clip goes), for some frames.
constexpr int32_t overlay_width = 80 * 8;
SDL_Texture* overlay_texture = nullptr;
uint32_t overlay_until_ms = 0;  // SDL's ticks when it goes away
int32_t overlay_text_width = 0;

bool fail(char* error, std::size_t error_size, const char* what) {
  std::snprintf(error, error_size, "%s: %s", what, SDL_GetError());
  return false;
}

uint32_t window_flags(bool fullscreen) {
  uint32_t flags = SDL_WINDOW_RESIZABLE;
  if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  return flags;
}

// The window's place in full screen: the whole display. Without a window
// manager nothing else would make the X window that big.
SDL_Rect display_bounds(int display) {
  SDL_Rect bounds{0, 0, screen_width, screen_height};
  SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds);
  return bounds;
}

// The window's place as a window: the picture's size, centred, at a factor
// that keeps the window inside the screen's usable area.
SDL_Rect window_rect() {
  int32_t factor = picture_scale >= 1 ? picture_scale : 1;
  SDL_Rect usable{0, 0, screen_width, screen_height};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    const int32_t fits = std::max(1, std::min(usable.w / screen_width, usable.h / screen_height));
    factor = std::min(factor, fits);
  }
  return {SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, screen_width * factor,
          screen_height * factor};
}

// Alt+Return switches the display whatever Return is bound to; Alt with any
// other key is no switch, whatever that key is bound to.
DesktopEvent key_event(const SDL_KeyboardEvent& key, DesktopEventKind kind) {
  const bool alt = (key.keysym.mod & KMOD_ALT) != 0;
  const SDL_Keycode code = key.keysym.sym;
  if (code == SDLK_F12) {
    const bool first_press = kind == DesktopEventKind::key_down && key.repeat == 0;
    return {first_press ? DesktopEventKind::screenshot : DesktopEventKind::other, 0, false, 0, 0};
  }
  if (alt && kind == DesktopEventKind::key_down && (code == SDLK_RETURN || code == SDLK_KP_ENTER))
    return {kind, key_return, true, 0, 0};
  const int32_t action = key_settings != nullptr ? bound_action(*key_settings, code) : -1;
  DesktopEvent event{kind, static_cast<uint16_t>(action < 0 ? 0 : action), false, 0, 0, code, key.repeat != 0};
  if (action == bound_clip) {
    // The clip's key keeps its code and its release, so that the menu can
    // capture it as any other key.
    const bool first_press = kind == DesktopEventKind::key_down && key.repeat == 0;
    if (kind == DesktopEventKind::key_down) event.kind = first_press ? DesktopEventKind::clip : DesktopEventKind::other;
    event.key = 0;
    return event;
  }
  // The pause toggles once per press, not with the keyboard's auto-repeat.
  if (action == bound_pause && key.repeat != 0) event.key = 0;
  return event;
}

DesktopEvent translate(const SDL_Event& event) {
  DesktopEvent pad;
  if (sys_pad_event(event, pad)) return pad;
  switch (event.type) {
    case SDL_KEYDOWN: return key_event(event.key, DesktopEventKind::key_down);
    case SDL_KEYUP: return key_event(event.key, DesktopEventKind::key_up);
    case SDL_QUIT: return {DesktopEventKind::quit, 0, false, 0, 0};
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
        return {DesktopEventKind::focus_lost, 0, false, 0, 0};
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) return {DesktopEventKind::quit, 0, false, 0, 0};
      break;
    default: break;
  }
  return {DesktopEventKind::other, 0, false, 0, 0};
}

// Whether the environment variable is set and not empty.
bool named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// Why no display server answered, into `error`.
void no_display(char* error, std::size_t error_size) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!named("DISPLAY") && !named("WAYLAND_DISPLAY"))
    std::snprintf(error, error_size, "no display: neither DISPLAY nor WAYLAND_DISPLAY is set");
  else
    std::snprintf(error, error_size, "no display: cannot connect to the display server (DISPLAY=%s%s%s)",
                  x11 != nullptr ? x11 : "", wayland != nullptr ? ", WAYLAND_DISPLAY=" : "",
                  wayland != nullptr ? wayland : "");
}

// SDL falls back on drivers that show nothing when no display server answers;
// they count only when asked for by name.
bool has_display(char* error, std::size_t error_size) {
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool invisible = driver == nullptr || std::strcmp(driver, "offscreen") == 0 ||
                         std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "evdev") == 0;
  if (!invisible || named("SDL_VIDEODRIVER")) return true;
  no_display(error, error_size);
  return false;
}

// With no display server named, the drivers SDL tries on the way (Wayland's
// library among them) write complaints of their own; the program says once
// that there is no display instead. With a server named, their words are
// about that server and stay.
bool init_video(bool server_named) {
  if (server_named || named("SDL_VIDEODRIVER")) return SDL_Init(SDL_INIT_VIDEO) == 0;
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDERR_FILENO);
    close(null);
  }
  const bool started = SDL_Init(SDL_INIT_VIDEO) == 0;
  std::fflush(stderr);
  if (saved >= 0) {
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
  return started;
}

// With only an X display named and no driver asked for, SDL is kept to X11:
// when the X server is slow to answer, SDL would go on to Wayland, whose
// library prints an error of its own. True when it is kept so.
bool keep_to_x11() {
  if (!named("DISPLAY") || named("WAYLAND_DISPLAY") || named("SDL_VIDEODRIVER")) return false;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const char* driver = SDL_GetVideoDriver(i);
    if (driver != nullptr && std::strcmp(driver, "x11") == 0) {
      return SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11") == SDL_TRUE;
    }
  }
  return false;
}

// The picture, scaled and centred on black, without presenting it.
void render_picture() {
  int width = 0;
  int height = 0;
  SDL_GetRendererOutputSize(renderer, &width, &height);
  PictureRect place = picture_rect(width, height, picture_scale);
  SDL_Rect target{place.x, place.y, place.width, place.height};
  if (place.width < width || place.height < height) {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
  }
  SDL_RenderCopy(renderer, texture, nullptr, &target);
}

void render_bottom_line() {
  if (!line_shown || line_texture == nullptr) return;
  int width = 0;
  int height = 0;
  SDL_GetRendererOutputSize(renderer, &width, &height);
  const PictureRect place = picture_rect(width, height, picture_scale);
  const int32_t factor = place.width / screen_width;
  const SDL_Rect text{place.x + (place.width - line_text_width * factor) / 2,
                      place.y + place.height - (glyph_height + 6) * factor, line_width * factor,
                      glyph_height * factor};
  SDL_RenderCopy(renderer, line_texture, nullptr, &text);
}

// White text on `background` (ARGB) into a texture of `width` x glyph_height.
void text_into_texture(SDL_Texture* target, const char* text, int32_t width, uint32_t background) {
  static uint8_t ink[glyph_height][overlay_width];
  static uint32_t pixels[glyph_height][overlay_width];
  std::memset(ink, 0, sizeof ink);
  draw_glyphs(&ink[0][0], width, glyph_height, overlay_width, 0, 0, text, 1);
  for (int32_t y = 0; y < glyph_height; ++y)
    for (int32_t x = 0; x < width; ++x) pixels[y][x] = ink[y][x] != 0 ? 0xFFFFFFFFu : background;
  SDL_UpdateTexture(target, nullptr, pixels, overlay_width * 4);
}

// The overlay at the picture's top left, at the picture's scale.
void render_overlay() {
  if (overlay_texture == nullptr || static_cast<int32_t>(overlay_until_ms - SDL_GetTicks()) <= 0) return;
  int width = 0;
  int height = 0;
  SDL_GetRendererOutputSize(renderer, &width, &height);
  const PictureRect place = picture_rect(width, height, picture_scale);
  const int32_t factor = std::max(1, place.width / screen_width);
  const SDL_Rect source{0, 0, overlay_text_width, glyph_height};
  const SDL_Rect target{place.x, place.y, overlay_text_width * factor, glyph_height * factor};
  SDL_RenderCopy(renderer, overlay_texture, &source, &target);
}

// Converts the rectangles that changed (next_changed_rect) straight into the
// texture. A rectangle the texture refuses to lock is converted again with
// everything else next frame.
void update_texture(const uint8_t* pixels, int32_t pitch, const KnownRow* known) {
  update_kept_picture(kept, pixels, pitch, known);
  for (PictureRect r = next_changed_rect(kept, 0); r.height > 0; r = next_changed_rect(kept, r.y + r.height)) {
    const SDL_Rect place{r.x, r.y, r.width, r.height};
    void* out = nullptr;
    int out_pitch = 0;
    if (SDL_LockTexture(texture, &place, &out, &out_pitch) != 0) {
      kept.valid = false;
      continue;
    }
    convert_kept_rect(kept, r, colour_lookup, out, out_pitch);
    SDL_UnlockTexture(texture);
  }
}

}  // namespace

bool sys_open_window(bool fullscreen, int32_t scale, char* error, std::size_t error_size) {
#ifdef __linux__
  // The frame's last sleep ends on time rather than up to 50 us late.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  // The game reads keys, never text (text input is stopped below), so the
  // input method SDL opens on X11 is given no compose sequences: libX11
  // would otherwise parse the locale's whole table first, about a tenth of
  // the time to the first frame.
  setenv("XCOMPOSEFILE", "/dev/null", 1);
#endif
  // The program handles the ending signals itself (desktop_signals).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A display server that is named but does not answer at once (a loaded
  // machine, a server still starting) is tried again for about two seconds.
  const bool x11_only = keep_to_x11();
  const bool server_named = named("DISPLAY") || named("WAYLAND_DISPLAY");
  for (int tries = 1;; ++tries) {
    if (!init_video(server_named)) {
      // Kept to X11, SDL fails to start only when the X server does not answer.
      if (!x11_only) return fail(error, error_size, "no video driver");
      no_display(error, error_size);
    } else if (has_display(error, error_size)) {
      break;
    } else {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    if (!server_named || tries == 8) return false;
    SDL_Delay(250);
  }
  picture_scale = scale;
  SDL_Rect place = fullscreen ? display_bounds(0) : window_rect();
  window = SDL_CreateWindow("Grelmont", place.x, place.y, place.w, place.h, window_flags(fullscreen));
  if (window == nullptr) return fail(error, error_size, "cannot create the window");
  SDL_SetWindowMinimumSize(window, screen_width, screen_height);
  SDL_ShowCursor(SDL_DISABLE);
  // The game reads keys, never text: without text input no key event goes
  // through the input method.
  SDL_StopTextInput();
  renderer = sys_create_renderer(window);
  if (renderer == nullptr) return fail(error, error_size, "cannot create a renderer");
  texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING,
                              screen_width, screen_height);
  if (texture == nullptr) return fail(error, error_size, "cannot create the texture");
  SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
  return true;
}

void sys_prepare_presentation() {
  const SDL_Palette* colours = sdl_surface_view(front_surface)->format->palette;
  uint32_t xrgb[256] = {};
  for (int i = 0; i < 256 && i < colours->ncolors; ++i) {
    const SDL_Color& c = colours->colors[i];
    xrgb[i] = xrgb_of(c.r, c.g, c.b);
  }
  prepare_colour_lookup(colour_lookup, xrgb);
  kept.valid = false;
  if (overlay_texture == nullptr) {
    overlay_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                        overlay_width, glyph_height);
    if (overlay_texture != nullptr) SDL_SetTextureBlendMode(overlay_texture, SDL_BLENDMODE_BLEND);
  }
}

void sys_show_overlay(const char* text, uint32_t milliseconds) {
  if (overlay_texture == nullptr) return;
  overlay_text_width = std::min<int32_t>(overlay_width, static_cast<int32_t>(std::strlen(text)) * 8);
  text_into_texture(overlay_texture, text, overlay_text_width, 0xC0000000u);
  overlay_until_ms = SDL_GetTicks() + milliseconds;
}

void sys_use_settings(const Settings& settings) { key_settings = &settings; }

int32_t sys_keycode_of_name(const char* name) { return SDL_GetKeyFromName(name); }

void sys_present(Surface* surface) {
  const SDL_Surface* picture = sdl_surface_view(surface);
  KnownRow known[screen_height];
  for (int32_t y = 0; y < screen_height; ++y) known[y] = known_row(surface, y);
  update_texture(static_cast<const uint8_t*>(picture->pixels), picture->pitch, known);
  render_picture();
  render_bottom_line();
  render_overlay();
  SDL_RenderPresent(renderer);
}

void sys_present_pixels(const uint8_t* pixels, int32_t pitch) {
  update_texture(pixels, pitch, nullptr);
  render_picture();
  render_overlay();
  SDL_RenderPresent(renderer);
}

void sys_set_bottom_line(const char* text) {
  static char drawn[128] = "";
  line_shown = text != nullptr;
  if (text == nullptr || renderer == nullptr || (line_texture != nullptr && std::strcmp(drawn, text) == 0)) return;
  std::snprintf(drawn, sizeof drawn, "%s", text);
  static uint8_t ink[glyph_height][line_width];
  static uint32_t pixels[glyph_height][line_width];
  std::memset(ink, 0, sizeof ink);
  line_text_width = static_cast<int32_t>(
      std::min<int64_t>(draw_glyphs(&ink[0][0], line_width, glyph_height, line_width, 0, 0, text, 1), line_width));
  for (int32_t y = 0; y < glyph_height; ++y)
    for (int32_t x = 0; x < line_width; ++x) pixels[y][x] = ink[y][x] != 0 ? 0xFFFFFFFFu : 0;
  if (line_texture == nullptr) {
    line_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, line_width,
                                     glyph_height);
    if (line_texture == nullptr) return;
    SDL_SetTextureBlendMode(line_texture, SDL_BLENDMODE_BLEND);
  }
  SDL_UpdateTexture(line_texture, nullptr, pixels, line_width * 4);
}

void sys_set_fullscreen(bool fullscreen) {
  if (((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) != fullscreen) sys_toggle_fullscreen();
}

void sys_set_scale(int32_t scale) {
  picture_scale = scale;
  if ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return;
  const SDL_Rect place = window_rect();
  SDL_SetWindowSize(window, place.w, place.h);
  SDL_SetWindowPosition(window, place.x, place.y);
}

const char* sys_key_name(int32_t keycode) { return SDL_GetKeyName(keycode); }

void sys_toggle_fullscreen() {
  if ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
    SDL_SetWindowFullscreen(window, 0);
    SDL_Rect place = window_rect();
    SDL_SetWindowSize(window, place.w, place.h);
    SDL_SetWindowPosition(window, place.x, place.y);
    return;
  }
  SDL_Rect place = display_bounds(SDL_GetWindowDisplayIndex(window));
  SDL_SetWindowPosition(window, place.x, place.y);
  SDL_SetWindowSize(window, place.w, place.h);
  SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void sys_close_window() {
  if (line_texture != nullptr) SDL_DestroyTexture(line_texture);
  line_texture = nullptr;
  if (overlay_texture != nullptr) SDL_DestroyTexture(overlay_texture);
  overlay_texture = nullptr;
  if (texture != nullptr) SDL_DestroyTexture(texture);
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  if (window != nullptr) SDL_DestroyWindow(window);
  texture = nullptr;
  renderer = nullptr;
  window = nullptr;
}

uint32_t sys_ticks_ms() { return SDL_GetTicks(); }

uint64_t sys_monotonic_us() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

void sys_sleep_us(uint32_t us) {
  const timespec pause{static_cast<time_t>(us / 1000000u), static_cast<long>(us % 1000000u) * 1000};
  nanosleep(&pause, nullptr);
}

bool sys_wait_event(DesktopEvent& event, uint32_t timeout_ms) {
  if (sys_pending_pad_event(event)) return true;
  SDL_Event sdl_event;
  if (SDL_WaitEventTimeout(&sdl_event, static_cast<int>(timeout_ms)) == 0) return false;
  event = translate(sdl_event);
  return true;
}

void sys_show_message(const char* title, const char* text) {
  if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr) != 0) {
    std::fprintf(stderr, "cannot show the message box: %s\n", SDL_GetError());
  }
}

const char* sys_last_error() { return SDL_GetError(); }

void sys_quit() { SDL_Quit(); }
