// The bare presentation program: a 640 x 480 streaming texture updated and
// presented every 30 ms, with the desktop program's renderer and pacing and
// nothing else. The desktop benchmark runs it beside grelmont. Given a file,
// it writes there each frame's times, as grelmont's --frame-log does.
#include <SDL.h>
#include <sys/prctl.h>

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "desktop/desktop_frame_log.h"
#include "desktop/desktop_pacing.h"
#include "desktop/desktop_renderer.h"

namespace {

constexpr int width = 640;
constexpr int height = 480;
uint32_t pixels[width * height];

uint64_t monotonic_us() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

// Takes events until the frame's 30 ms are over, paced as grelmont is; false on quit.
bool wait_for_frame_end(uint32_t start_ms, uint64_t start_us) {
  SDL_Event event;
  for (;;) {
    const PacingStep step = next_pacing_step(SDL_GetTicks(), start_ms, monotonic_us(), start_us);
    const uint32_t wait_ms = step.kind == PacingStep::wait_for_events ? step.event_wait_ms : 0;
    if (SDL_WaitEventTimeout(&event, static_cast<int>(wait_ms)) != 0) {
      if (event.type == SDL_QUIT) return false;
      continue;
    }
    if (step.kind == PacingStep::frame_over) return true;
    if (step.kind == PacingStep::sleep) {
      const timespec pause{0, static_cast<long>(step.sleep_us) * 1000};
      nanosleep(&pause, nullptr);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);  // as grelmont does
  char error[512];
  if (argc > 1 && !frame_log_open(argv[1], error, sizeof error)) {
    std::fprintf(stderr, "bench_bare_present: %s\n", error);
    return 1;
  }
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
    const uint32_t start_ms = SDL_GetTicks();
    const uint64_t start_us = monotonic_us();
    frame_log_start(start_ms, start_us);
    SDL_UpdateTexture(texture, nullptr, pixels, width * 4);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    frame_log_presented(monotonic_us());
    if (!wait_for_frame_end(start_ms, start_us)) break;
  }
  SDL_Quit();
  return frame_log_close() ? 0 : 1;
}
