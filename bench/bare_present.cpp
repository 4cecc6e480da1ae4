// The bare presentation program: a 640 x 480 streaming texture updated and
// presented every 30 ms, with the desktop program's renderer and pacing and
// nothing else. The desktop benchmark runs it beside grelmont. Given a file,
// it writes there at its end each frame's times as grelmont's --frame-log
// does: frame, millisecond clock, start and present in microseconds.
#include <SDL.h>
#include <sys/prctl.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "platform/sdl/desktop_pacing.h"
#include "platform/sdl/desktop_renderer.h"

namespace {

constexpr int width = 640;
constexpr int height = 480;
uint32_t pixels[width * height];

// The first frames' times, kept until the end: a benchmark's run is shorter.
struct FrameTimes {
  uint32_t start_ms;
  uint64_t start_us, presented_us;
};
constexpr int kept_frames = 1 << 14;
FrameTimes frames[kept_frames];
int frames_kept = 0;

bool write_frame_times(const char* path) {
  std::FILE* file = std::fopen(path, "w");
  if (file == nullptr) return false;
  std::fputs("# frame frame_start_ms start_us presented_us\n", file);
  for (int i = 0; i < frames_kept; ++i) {
    std::fprintf(file, "%d %" PRIu32 " %" PRIu64 " %" PRIu64 "\n", i, frames[i].start_ms, frames[i].start_us,
                 frames[i].presented_us);
  }
  return std::fclose(file) == 0;
}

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
    SDL_UpdateTexture(texture, nullptr, pixels, width * 4);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    if (frames_kept < kept_frames) frames[frames_kept++] = {start_ms, start_us, monotonic_us()};
    if (!wait_for_frame_end(start_ms, start_us)) break;
  }
  SDL_Quit();
  if (argc > 1 && !write_frame_times(argv[1])) {
    std::fprintf(stderr, "bench_bare_present: cannot write '%s'\n", argv[1]);
    return 1;
  }
  return 0;
}
