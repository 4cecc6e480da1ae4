// The bare presentation program: a 640 x 480 streaming texture updated and
// presented every 30 ms, with the desktop program's renderer and pacing and
// nothing else. The desktop benchmark runs it beside grelmont.
#include <SDL.h>

#include <cstdint>

#include "platform/sdl/desktop_renderer.h"

namespace {

constexpr int width = 640;
constexpr int height = 480;
constexpr uint32_t frame_period_ms = 30;
uint32_t pixels[width * height];

// Takes events until the frame's 30 ms are over; false on quit.
bool wait_for_frame_end(uint32_t frame_start_ms) {
  SDL_Event event;
  for (;;) {
    uint32_t elapsed = SDL_GetTicks() - frame_start_ms;
    uint32_t wait = elapsed >= frame_period_ms ? 0 : frame_period_ms - elapsed;
    if (SDL_WaitEventTimeout(&event, static_cast<int>(wait)) != 0) {
      if (event.type == SDL_QUIT) return false;
    } else if (wait == 0) {
      return true;
    }
  }
}

}  // namespace

int main() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("bare presentation", 0, 0, width, height, SDL_WINDOW_RESIZABLE);
  if (window == nullptr) return 1;
  SDL_Renderer* renderer = sys_create_renderer(window);
  if (renderer == nullptr) return 1;
  SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_XRGB8888,
                                           SDL_TEXTUREACCESS_STREAMING, width, height);
  if (texture == nullptr) return 1;
  for (int i = 0; i < width * height; ++i) pixels[i] = static_cast<uint32_t>(i) * 2654435761u;
  for (;;) {
    uint32_t frame_start_ms = SDL_GetTicks();
    SDL_UpdateTexture(texture, nullptr, pixels, width * 4);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    if (!wait_for_frame_end(frame_start_ms)) break;
  }
  SDL_Quit();
  return 0;
}
