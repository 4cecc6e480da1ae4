// The SDL display's figures, each against its peer in the same process:
// - one play frame's copies and fills (light and heavy frames) against SDL's
//   8-bit colour-keyed SDL_LowerBlit and SDL_FillRect on the same clipped calls;
// - the core and the drawing of a play frame against a memset of the 640 x 480
//   surface, the memory floor;
// - the desktop program's conversion of the whole picture through the palette
//   against a plain copy of the output bytes.
#include <SDL.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_scenes.h"
#include "bench/bench_table.h"
#include "game/texts.h"
#include "game/world.h"
#include "draw/clip.h"
#include "sdl/assets.h"
#include "desktop/desktop_present.h"
#include "sdl/display.h"

namespace {

struct DrawCall {
  bool fill;
  int32_t x, y, width, height;
  int32_t source_x, source_y;  // or the fill colour
  uint8_t keyed;
};

World world;
World scene_world;

// The copies and fills of one draw_play_frame into the back surface, read
// back from the draw log.
std::vector<DrawCall> record_calls(const World& scene) {
  std::vector<DrawCall> calls;
  std::FILE* log = std::tmpfile();
  if (log == nullptr) return calls;
  world = scene;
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
  return calls;
}

struct SdlPeer {
  SDL_Surface* keyed;   // the sheet's pixels, colour key 1
  SDL_Surface* opaque;  // the same pixels, no key
  SDL_Surface* target;  // a 640 x 480 surface of its own
};

SdlPeer make_peer() {
  SDL_Surface* sheet = sdl_surface(sprite_surface);
  SdlPeer p{};
  p.keyed = SDL_CreateRGBSurfaceWithFormatFrom(sheet->pixels, sheet->w, sheet->h, 8, sheet->pitch,
                                               SDL_PIXELFORMAT_INDEX8);
  p.opaque = SDL_CreateRGBSurfaceWithFormatFrom(sheet->pixels, sheet->w, sheet->h, 8, sheet->pitch,
                                                SDL_PIXELFORMAT_INDEX8);
  p.target = SDL_CreateRGBSurfaceWithFormat(0, screen_width, screen_height, 8, SDL_PIXELFORMAT_INDEX8);
  SDL_SetSurfacePalette(p.keyed, sheet->format->palette);
  SDL_SetSurfacePalette(p.opaque, sheet->format->palette);
  SDL_SetSurfacePalette(p.target, sheet->format->palette);
  SDL_SetColorKey(p.keyed, SDL_TRUE, 1);
  return p;
}

void our_calls(const std::vector<DrawCall>& calls) {
  for (const DrawCall& c : calls) {
    if (c.fill) fill_rect(back_surface, c.x, c.y, c.width, c.height, c.source_x);
    else blit_sprite(back_surface, c.x, c.y, c.width, c.height, sprite_surface, c.source_x, c.source_y, c.keyed);
  }
}

// SDL_LowerBlit does no clipping: it gets the rectangles our clipping gives.
void sdl_calls(const SdlPeer& p, const std::vector<DrawCall>& calls) {
  for (const DrawCall& c : calls) {
    if (c.fill) {
      Rect r{};
      if (!clip_fill(c.x, c.y, c.width, c.height, r)) continue;
      SDL_Rect to{r.left, r.top, r.right - r.left, r.bottom - r.top};
      SDL_FillRect(p.target, &to, static_cast<uint32_t>(c.source_x & 0xFF));
      continue;
    }
    ClippedBlit b{};
    if (!clip_blit(c.x, c.y, c.width, c.height, c.source_x, c.source_y, b)) continue;
    SDL_Rect from{b.source_x, b.source_y, b.width, b.height};
    SDL_Rect to{b.x, b.y, b.width, b.height};
    SDL_LowerBlit(c.keyed != 0 ? p.keyed : p.opaque, &from, p.target, &to);
  }
}

const char* scene_name(bench::Scene s) {
  switch (s) {
    case bench::Scene::light: return "light";
    case bench::Scene::heavy: return "heavy";
    case bench::Scene::shots: return "heavy, 95 shots";
  }
  return "";
}

void copies_against_sdl(const SdlPeer& peer, bench::Scene scene) {
  bench::build_scene(scene_world, scene);
  const std::vector<DrawCall> calls = record_calls(scene_world);
  const bench::Pair p = bench::interleave([&] { our_calls(calls); }, [&] { sdl_calls(peer, calls); });
  char measure[160], peer_text[64], figure[64];
  std::snprintf(measure, sizeof measure, "copies and fills, %s frame (%zu calls), ours %.2f us",
                scene_name(scene), calls.size(), p.ours * 1e6);
  std::snprintf(figure, sizeof figure, "%.1f x faster", p.ratio);
  bench::row(measure, bench::microseconds(p.peer, peer_text, sizeof peer_text),
             ">= 25 x faster than SDL", figure, p.ratio >= 25.0);
}

uint8_t floor_surface[screen_height][screen_width];

// One play frame on the scene, the World restored first (the copy is counted).
void core_and_drawing_against_memset(bench::Scene scene) {
  bench::build_scene(scene_world, scene);
  uint8_t value = 0;
  const bench::Pair p = bench::interleave(
      [&] {
        world = scene_world;
        frame_step(world, 0);
        flip_frame();
      },
      [&] {
        std::memset(floor_surface, value++, sizeof floor_surface);
        __asm__ volatile("" : : "r"(&floor_surface[0][0]) : "memory");
      });
  char measure[160], peer_text[64], figure[64];
  std::snprintf(measure, sizeof measure, "core and drawing, %s frame, %.2f us", scene_name(scene),
                p.ours * 1e6);
  std::snprintf(peer_text, sizeof peer_text, "memset 640x480 %.2f us", p.peer * 1e6);
  std::snprintf(figure, sizeof figure, "%.2f x the memset", 1.0 / p.ratio);
  bench::row(measure, peer_text, "<= 3 x the memset", figure, 1.0 / p.ratio <= 3.0);
}

// The draw log's own cost: the heavy frame drawn with the log written to
// /dev/null against the same frame drawn without, in turns.
void draw_log_against_none() {
  bench::build_scene(scene_world, bench::Scene::heavy);
  std::FILE* sized = std::tmpfile();
  std::FILE* null_device = std::fopen("/dev/null", "w");
  if (sized == nullptr || null_device == nullptr) return;
  auto frame = [&](std::FILE* log) {
    set_draw_log(log);
    world = scene_world;
    write_draw_log_frame(0);
    frame_step(world, 0);
    flip_frame();
  };
  frame(sized);
  set_draw_log(nullptr);
  const double bytes = static_cast<double>(std::ftell(sized));
  std::fclose(sized);
  const bench::Pair p = bench::interleave([&] { frame(null_device); }, [&] { frame(nullptr); });
  set_draw_log(nullptr);
  std::fclose(null_device);
  const double cost = std::max(p.ours - p.peer, 1e-12);
  const double rate = bytes / cost / 1e9;
  char measure[160], peer_text[64], figure[64];
  std::snprintf(measure, sizeof measure, "draw log, heavy frame, %.0f bytes, %.2f us a frame more", bytes, cost * 1e6);
  std::snprintf(peer_text, sizeof peer_text, "the frame drawn without, %.2f us", p.peer * 1e6);
  std::snprintf(figure, sizeof figure, "%.2f GB/s", rate);
  bench::row(measure, peer_text, ">= 1.5 GB/s of text", figure, rate >= 1.5);
}

KeptPicture kept;
uint32_t output[screen_height][screen_width];
uint32_t output_copy[screen_height][screen_width];

// The play picture of the heavy frame, then the title backdrop.
void conversion_against_copy(const SDL_Surface* picture, const char* what) {
  uint32_t xrgb[256];
  for (uint32_t i = 0; i < 256; ++i) xrgb[i] = i * 0x010203u;
  static ColourLookup lookup;
  prepare_colour_lookup(lookup, xrgb);
  const bench::Pair p = bench::interleave(
      [&] {
        kept.valid = false;
        update_kept_picture(kept, static_cast<const uint8_t*>(picture->pixels), picture->pitch);
        const PictureRect whole = next_changed_rect(kept, 0);
        convert_kept_rect(kept, whole, lookup, &output[whole.y][whole.x], screen_width * 4);
        __asm__ volatile("" : : "r"(&output[0][0]) : "memory");
      },
      [&] {
        std::memcpy(output_copy, output, sizeof output_copy);
        __asm__ volatile("" : : "r"(&output_copy[0][0]) : "memory");
      });
  char measure[160], peer_text[64], figure[64];
  std::snprintf(measure, sizeof measure, "presentation: whole %s through the palette, %.2f us", what,
                p.ours * 1e6);
  std::snprintf(peer_text, sizeof peer_text, "copy of 640x480x4 bytes %.2f us", p.peer * 1e6);
  std::snprintf(figure, sizeof figure, "%.2f x the copy", 1.0 / p.ratio);
  bench::row(measure, peer_text, "<= 2 x the copy", figure, 1.0 / p.ratio <= 2.0);
}

// For perf record: plays the scene's frame over and over for the seconds given.
int profile_scene(const char* name, double seconds) {
  const std::string which = name;
  const bench::Scene scene = which == "light" ? bench::Scene::light : which == "heavy" ? bench::Scene::heavy : bench::Scene::shots;
  bench::build_scene(scene_world, scene);
  const double end = bench::seconds_now() + seconds;
  uint64_t frames = 0;
  while (bench::seconds_now() < end) {
    for (int i = 0; i < 1000; ++i) {
      world = scene_world;
      frame_step(world, 0);
      flip_frame();
    }
    frames += 1000;
  }
  std::printf("%s frame: %.3f us\n", scene_name(scene), seconds / static_cast<double>(frames) * 1e6);
  return 0;
}

}  // namespace

// draw_bench [ASSETS]: the rows; draw_bench ASSETS --profile light|heavy|shots SECONDS:
// one scene's frame in a loop, for a profiler.
int main(int argc, char** argv) {
  const char* assets = argc > 1 ? argv[1] : GRELMONT_ASSET_DIR;
  char error[512];
  if (!init_display(texts::all, texts::count, error, sizeof error) || !load_assets(assets, error, sizeof error)) {
    std::fprintf(stderr, "draw_bench: %s\n", error);
    return 1;
  }
  if (argc == 5 && std::strcmp(argv[2], "--profile") == 0) return profile_scene(argv[3], std::atof(argv[4]));
  const SdlPeer peer = make_peer();
  if (peer.keyed == nullptr || peer.opaque == nullptr || peer.target == nullptr) {
    std::fprintf(stderr, "draw_bench: %s\n", SDL_GetError());
    return 1;
  }
  copies_against_sdl(peer, bench::Scene::light);
  copies_against_sdl(peer, bench::Scene::heavy);
  core_and_drawing_against_memset(bench::Scene::light);
  core_and_drawing_against_memset(bench::Scene::heavy);
  core_and_drawing_against_memset(bench::Scene::shots);
  draw_log_against_none();
  bench::build_scene(scene_world, bench::Scene::heavy);
  world = scene_world;
  frame_step(world, 0);
  conversion_against_copy(sdl_surface(back_surface), "play picture");
  conversion_against_copy(sdl_surface(backdrop_surface), "title backdrop");
  return 0;
}
