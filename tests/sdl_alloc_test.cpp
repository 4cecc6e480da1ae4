// No frame of the running game allocates: the game core on the SDL display,
// with the runner's outputs and the desktop program's own per-frame work,
// counted at operator new and at malloc over thousands of played frames.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "game/texts.h"
#include "game/world.h"
#include "sdl/assets.h"
#include "desktop/desktop_audio_sys.h"
#include "desktop/desktop_pacing.h"
#include "desktop/desktop_present.h"
#include "desktop/desktop_sound.h"
#include "sdl/display.h"
#include "common/session_trace.h"
#include "tests/fixture_bmp.h"

namespace {
std::atomic<long> allocations{0};
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer owns malloc; it reports every allocation to this hook.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                        void (*)(const volatile void*));
namespace {
void count_malloc(const volatile void*, std::size_t) { allocations.fetch_add(1, std::memory_order_relaxed); }
void ignore_free(const volatile void*) {}
[[maybe_unused]] const int hooks_installed = __sanitizer_install_malloc_and_free_hooks(count_malloc, ignore_free);
}  // namespace
#else
// Every malloc of the process, SDL's and the C library's included, comes here.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void __libc_free(void* pointer);

void* malloc(std::size_t size) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(pointer, size);
}
void free(void* pointer) noexcept { __libc_free(pointer); }
}
#endif

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  void* p = std::malloc(size != 0 ? size : 1);
  if (p == nullptr) std::abort();
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

World world;

// Holds a key for `length` frames out of every `period`, from `phase` on.
void pulse(uint32_t frame, uint32_t period, uint32_t phase, uint32_t length, uint8_t key) {
  if (frame % period == phase) key_event_down(world, key);
  if (frame % period == (phase + length) % period) key_event_up(world, key);
}

std::FILE* trace = nullptr;
ColourLookup colours;
KeptPicture presented;
uint32_t shown[screen_height][screen_width];

// What the runner and the desktop program do with each frame besides the
// game: the draw log's frame line, the trace line, the presentation's
// conversion of the picture and the pacing's arithmetic.
void frame_outputs(uint32_t f) {
  write_trace_line(trace, f, world);
  const SoftSurface* picture = soft_surface_view(front_surface);
  KnownRow known[screen_height];
  for (int32_t y = 0; y < screen_height; ++y) known[y] = known_row(front_surface, y);
  update_kept_picture(presented, picture->pixels, picture->pitch, known);
  for (PictureRect r = next_changed_rect(presented, 0); r.height > 0;
       r = next_changed_rect(presented, r.y + r.height))
    convert_kept_rect(presented, r, colours, &shown[r.y][r.x], screen_width * 4);
  next_pacing_step(30u * f + 7, 30u * f, 1000u * (30u * f + 7), 1000u * 30u * f);
}

// Plays `frames` frames of a mode from a fresh World, with both players busy,
// and counts the play frames. With sound, every frame's events go to the
// audio device, as in the desktop program; with `outputs`, the frame outputs as well.
uint32_t play(int32_t mode, uint32_t frames, bool sound = false, bool outputs = false) {
  init_world(world);
  uint32_t play_frames = 0;
  for (uint32_t f = 0; f < frames; ++f) {
    if (world.state == state_title && world.mode < mode) {
      key_event_down(world, key_right);
    } else if (world.state == state_title) {
      key_event_down(world, key_up);
    }
    pulse(f, 74, 0, 37, key_left);
    pulse(f, 74, 37, 37, key_right);
    pulse(f, 300, 10, 1, key_shift);
    pulse(f, 1000, 500, 200, key_3);
    pulse(f, 1000, 800, 2, key_return);
    pulse(f, 50, 20, 1, key_down);
    pulse(f, 90, 5, 30, key_z);
    pulse(f, 90, 50, 30, key_c);
    pulse(f, 20, 3, 5, key_x);
    pulse(f, 400, 100, 3, key_a);
    pulse(f, 250, 40, 1, key_space);
    pulse(f, 250, 60, 1, key_d);
    pulse(f, 35, 7, 1, key_s);
    pulse(f, 700, 200, 20, key_1);
    if (outputs) write_draw_log_frame(f);
    frame_step(world, 30u * f);
    if (sound) sound_after_step();
    flip_frame();
    if (outputs) frame_outputs(f);
    play_frames += world.state == state_play ? 1u : 0u;
  }
  return play_frames;
}

TEST(no_frame_allocates, game_on_the_sdl_display) {
  char error[512] = "";
  ASSERT_TRUE(init_display(texts::all, texts::count, error, sizeof error)) << error;
  const std::string dir = fixture::temporary_directory("alloc");
  ASSERT_TRUE(fixture::write_game_assets(dir));
  ASSERT_TRUE(load_assets(dir.c_str(), error, sizeof error)) << error;
  std::FILE* log = std::tmpfile();
  trace = std::tmpfile();
  ASSERT_NE(log, nullptr);
  ASSERT_NE(trace, nullptr);
  std::fputs("start\n", log);  // the files' buffers are made here
  std::fputs("start\n", trace);
  uint32_t xrgb[256];
  for (uint32_t i = 0; i < 256; ++i) xrgb[i] = i * 0x010101u;
  prepare_colour_lookup(colours, xrgb);

  const long before = allocations.load();
  const uint32_t normal = play(mode_normal, 10000);
  const uint32_t versus = play(mode_versus, 3000);
  const uint32_t invader = play(mode_invader, 3000);
  set_draw_log(log);
  const uint32_t logged = play(mode_normal, 500, false, true);
  set_draw_log(nullptr);
  const long during = allocations.load() - before;

  EXPECT_EQ(during, 0);
  EXPECT_GT(normal, 5000u);
  EXPECT_GT(versus, 2000u);
  EXPECT_GT(invader, 2000u);
  EXPECT_GT(logged, 400u);
  EXPECT_GT(std::ftell(log), 100000L);
  EXPECT_GT(std::ftell(trace), 500L * 3000L);
  std::fclose(log);
  std::fclose(trace);
  release_display();
  EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

// The sound on SDL's silent driver: its audio thread mixes as on a device,
// and every allocation of that thread is counted too. The thread's own
// start-up allocates, so the count begins once it has mixed a few buffers
// (a loaded machine can start it late).
TEST(no_frame_allocates, game_with_sound) {
  char error[512] = "";
  ASSERT_TRUE(init_display(texts::all, texts::count, error, sizeof error)) << error;
  const std::string dir = fixture::temporary_directory("alloc-sound");
  ASSERT_TRUE(fixture::write_game_assets(dir));
  ASSERT_TRUE(load_assets(dir.c_str(), error, sizeof error)) << error;
  ASSERT_EQ(setenv("SDL_AUDIODRIVER", "dummy", 1), 0);
  testing::internal::CaptureStderr();
  audio_open(GRELMONT_ASSET_DIR, false);
  const bool started = audio_wait(20000);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the sound did not start";
  ASSERT_TRUE(started);
  for (int waited_ms = 0; audio_buffers_mixed() < 4 && waited_ms < 20000; waited_ms += 10) SDL_Delay(10);
  ASSERT_GE(audio_buffers_mixed(), 4u) << "the audio thread never mixed";

  const long before = allocations.load();
  const uint32_t mixed = audio_buffers_mixed();
  const uint32_t normal = play(mode_normal, 4000, true);
  const uint32_t invader = play(mode_invader, 2000, true);
  const uint32_t versus = play(mode_versus, 2000, true);
  // The audio thread mixes what the frames handed over within the count.
  for (int waited_ms = 0; audio_buffers_mixed() < mixed + 8 && waited_ms < 20000; waited_ms += 5) SDL_Delay(5);
  const long during = allocations.load() - before;
  EXPECT_GE(audio_buffers_mixed(), mixed + 8) << "the audio thread stopped";

  EXPECT_EQ(during, 0);
  EXPECT_GT(normal, 2000u);
  EXPECT_GT(invader, 1000u);
  EXPECT_GT(versus, 1000u);
  audio_close();
  release_display();
  EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

void* volatile kept;

TEST(no_frame_allocates, the_counter_sees_allocations) {
  long before = allocations.load();
  kept = new std::string(100, 'x');
  EXPECT_GE(allocations.load() - before, 1);
  delete static_cast<std::string*>(kept);
  before = allocations.load();
  kept = std::malloc(10);
  EXPECT_EQ(allocations.load() - before, 1);
  std::free(kept);
}

}  // namespace
