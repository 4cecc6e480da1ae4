// One play frame's drawing on the SDL display, full formation: the game's
// draw_play_frame, then its copies and fills alone through our clipped copy
// loops, then the same copies and fills through SDL_BlitSurface (colour key
// on a second view of the sprite sheet) and SDL_FillRect.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "game/texts.h"
#include "game/world.h"
#include "platform/sdl/assets.h"
#include "platform/sdl/desktop_present.h"
#include "platform/sdl/display.h"

namespace {

struct DrawCall {
  bool fill;
  int32_t x, y, width, height;
  int32_t source_x, source_y;  // or the fill colour
  uint8_t keyed;
};

World world;
std::vector<DrawCall> calls;

// The first play frame of normal mode: all 66 invaders, the bunkers, the hero.
bool set_up_play_frame() {
  char error[256];
  if (!init_display(texts::all, texts::count, error, sizeof error) || !load_assets(GRELMONT_ASSET_DIR, error, sizeof error)) {
    std::fprintf(stderr, "%s\n", error);
    return false;
  }
  init_world(world);
  world.state = state_stage_setup;
  frame_step(world, 0);
  return world.state == state_play;
}

// The copies and fills of one draw_play_frame into the back surface, from the draw log.
bool record_calls() {
  std::FILE* log = std::tmpfile();
  if (log == nullptr) return false;
  set_draw_log(log);
  draw_play_frame(world);
  set_draw_log(nullptr);
  std::rewind(log);
  char line[512];
  while (std::fgets(line, sizeof line, log) != nullptr) {
    DrawCall c{};
    int keyed = 0;
    if (std::sscanf(line, "blit back %d %d %d %d sprite %d %d %d", &c.x, &c.y, &c.width, &c.height,
                    &c.source_x, &c.source_y, &keyed) == 7) {
      c.keyed = static_cast<uint8_t>(keyed);
      calls.push_back(c);
    } else if (std::sscanf(line, "fill back %d %d %d %d %d", &c.x, &c.y, &c.width, &c.height,
                           &c.source_x) == 5) {
      c.fill = true;
      calls.push_back(c);
    }
  }
  std::fclose(log);
  return !calls.empty();
}

bool ready() {
  static const bool done = set_up_play_frame() && record_calls();
  return done;
}

void BM_DrawPlayFrame(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("no display or assets");
  for (auto _ : state) draw_play_frame(world);
  state.counters["calls"] = static_cast<double>(calls.size());
}
BENCHMARK(BM_DrawPlayFrame);

void BM_CopiesThroughOurLoops(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("no display or assets");
  for (auto _ : state) {
    for (const DrawCall& c : calls) {
      if (c.fill) fill_rect(back_surface, c.x, c.y, c.width, c.height, c.source_x);
      else blit_sprite(back_surface, c.x, c.y, c.width, c.height, sprite_surface, c.source_x, c.source_y, c.keyed);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopiesThroughOurLoops);

void BM_CopiesThroughSdlBlitSurface(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("no display or assets");
  SDL_Surface* sheet = sdl_surface(sprite_surface);
  SDL_Surface* back = sdl_surface(back_surface);
  // Two views of the sheet's pixels: one keyed on index 1, one opaque.
  SDL_Surface* keyed = SDL_CreateRGBSurfaceWithFormatFrom(sheet->pixels, sheet->w, sheet->h, 8, sheet->pitch,
                                                          SDL_PIXELFORMAT_INDEX8);
  SDL_Surface* opaque = SDL_CreateRGBSurfaceWithFormatFrom(sheet->pixels, sheet->w, sheet->h, 8, sheet->pitch,
                                                           SDL_PIXELFORMAT_INDEX8);
  SDL_SetSurfacePalette(keyed, sheet->format->palette);
  SDL_SetSurfacePalette(opaque, sheet->format->palette);
  SDL_SetColorKey(keyed, SDL_TRUE, 1);
  for (auto _ : state) {
    for (const DrawCall& c : calls) {
      SDL_Rect target{c.x, c.y, c.width, c.height};
      if (c.fill) {
        SDL_FillRect(back, &target, static_cast<uint32_t>(c.source_x & 0xFF));
        continue;
      }
      SDL_Rect source{c.source_x, c.source_y, c.width, c.height};
      SDL_BlitSurface(c.keyed != 0 ? keyed : opaque, &source, back, &target);
    }
    benchmark::ClobberMemory();
  }
  SDL_FreeSurface(keyed);
  SDL_FreeSurface(opaque);
}
BENCHMARK(BM_CopiesThroughSdlBlitSurface);

// The desktop program's conversion of the 8-bit picture to XRGB: every row
// (the first frame, or all rows changed), and no row changed (compare only).
void convert_play_frame(benchmark::State& state, bool every_row) {
  if (!ready()) return state.SkipWithError("no display or assets");
  SDL_Surface* back = sdl_surface(back_surface);
  uint32_t lookup[256];
  for (uint32_t i = 0; i < 256; ++i) lookup[i] = i * 0x010101u;
  static ConvertedPicture converted;
  converted.valid = false;
  for (auto _ : state) {
    if (every_row) converted.valid = false;
    update_converted_picture(converted, static_cast<const uint8_t*>(back->pixels), back->pitch, lookup);
    benchmark::ClobberMemory();
  }
}
void BM_ConvertEveryRow(benchmark::State& state) { convert_play_frame(state, true); }
void BM_ConvertNoChangedRow(benchmark::State& state) { convert_play_frame(state, false); }
BENCHMARK(BM_ConvertEveryRow);
BENCHMARK(BM_ConvertNoChangedRow);

}  // namespace

BENCHMARK_MAIN();
