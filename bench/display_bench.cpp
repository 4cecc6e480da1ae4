// Speed of the SDL display's drawing operations, with SDL's own keyed blitter
// for comparison, and of whole game frames drawn on it.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "game/texts.h"
#include "game/world.h"
#include "platform/sdl/display.h"

namespace {

// The display with a patterned sheet whose every third pixel is the key.
bool prepare() {
  // Kept across calls, so the display and sheet are set up once for whichever benchmark runs
  // first; a failed setup leaves it false and the next benchmark tries again.
  static bool ready = false;
  if (ready) return true;
  char error[256];
  if (!init_display(texts::all, texts::count, error, sizeof error)) return false;
  SDL_Surface* sheet = sdl_surface(sprite_surface);
  auto* pixels = static_cast<uint8_t*>(sheet->pixels);
  for (int32_t y = 0; y < sheet->h; ++y) {
    // The sum wraps at 256: x = 200, y = 100 gives 44.
    for (int32_t x = 0; x < sheet->w; ++x) pixels[y * sheet->pitch + x] = x % 3 == 0 ? 1 : static_cast<uint8_t>(x + y);
  }
  set_colour_key(sprite_surface, 1);
  ready = true;
  return true;
}

void keyed_sprite(benchmark::State& state) {
  // No return is needed: after SkipWithError the timed loop makes no iterations.
  if (!prepare()) state.SkipWithError("no display");
  for (auto _ : state) {
    // Of the 34 columns from 63 on, the 12 divisible by 3 hold the key, so 240 of the 680 pixels
    // are skipped.
    blit_sprite(back_surface, 300, 200, 34, 20, sprite_surface, 63, 50, 1);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(keyed_sprite);

void sdl_keyed_sprite(benchmark::State& state) {
  if (!prepare()) state.SkipWithError("no display");
  SDL_Surface* sheet = sdl_surface(sprite_surface);
  // The key belongs to the shared sheet surface, so it is set for this benchmark alone and taken
  // off after the loop.
  SDL_SetColorKey(sheet, SDL_TRUE, 1);
  for (auto _ : state) {
    SDL_Rect from{63, 50, 34, 20};
    // Built anew each time because SDL_BlitSurface writes the clipped rectangle back into it.
    SDL_Rect to{300, 200, 34, 20};
    SDL_BlitSurface(sheet, &from, sdl_surface(back_surface), &to);
    benchmark::ClobberMemory();
  }
  SDL_SetColorKey(sheet, SDL_FALSE, 0);
}
BENCHMARK(sdl_keyed_sprite);

void opaque_screen(benchmark::State& state) {
  if (!prepare()) state.SkipWithError("no display");
  for (auto _ : state) {
    blit_sprite(back_surface, 0, 0, 640, 480, backdrop_surface, 0, 0, 0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(opaque_screen);

void clear_screen(benchmark::State& state) {
  if (!prepare()) state.SkipWithError("no display");
  for (auto _ : state) {
    fill_rect(back_surface, 0, 0, 640, 480, 0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(clear_screen);

void hud_text(benchmark::State& state) {
  if (!prepare()) state.SkipWithError("no display");
  for (auto _ : state) {
    draw_text(back_surface, 400, 460, "[HIGH SCORE=1234567 ]", 255, 255, 255);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(hud_text);

// Frames of normal mode with the hero firing, from the first play frame on.
void play_frame(benchmark::State& state) {
  if (!prepare()) state.SkipWithError("no display");
  static World world;
  // The library may call this function several times to settle the iteration count, and the static
  // World would otherwise carry over the last call's game.
  init_world(world);
  key_event_down(world, key_up);
  uint32_t clock = 0;
  for (int i = 0; i < 3; ++i) frame_step(world, clock += 30);
  for (auto _ : state) {
    frame_step(world, clock += 30);
    flip_frame();
    if (world.state != state_play) {
      // Starting a new game is left out of the time; the clock runs on, so frame_step never sees
      // it go back.
      state.PauseTiming();
      init_world(world);
      for (int i = 0; i < 3; ++i) frame_step(world, clock += 30);
      state.ResumeTiming();
    }
  }
}
BENCHMARK(play_frame);

}  // namespace

BENCHMARK_MAIN();
