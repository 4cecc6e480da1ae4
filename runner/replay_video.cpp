/*
 * Feeds the screen's picture and the sound of each frame to the video encoder and keeps the
 * progress bar moving. Opening starts the bar, picks the file kind, checks the path and hands the
 * encoder the display's size; each finished frame moves the bar and, inside the cut, is encoded;
 * closing ends both. The options are kept by pointer from the opening on, so they must outlive the
 * last frame.
 */
#include "runner/replay_video.h"

#include <SDL.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdio>

#include "runner/replay_progress.h"
#include "runner/replay_video_sys.h"
#include "common/sound_events.h"
#include "draw/draw.h"
#include "draw/soft_display.h"
#include "sdl/display.h"

namespace {

const ReplayOptions* options = nullptr;
bool video_open_now = false;
Progress progress;
// Used when no sound is mixed: the video's resampler takes a null pointer as the end of the sound,
// and the sound must stay as long as the pictures.
int16_t silence[sound_frame_samples];

uint64_t now_us() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000u + static_cast<uint64_t>(t.tv_nsec) / 1000u;
}

// The video is none of the other files: it is written under a new name and
// renamed over its target at the end.
bool video_apart(const ReplayOptions& o) {
  struct stat video {};
  if (stat(o.video, &video) != 0 || !S_ISREG(video.st_mode)) return true;
  const char* others[] = {o.script, o.trace, o.draw_log, o.wav};
  for (const char* other : others) {
    struct stat info {};
    if (other == nullptr || stat(other, &info) != 0) continue;
    // Device and inode numbers identify the file, so a link or another spelling of the path is
    // caught too.
    if (info.st_dev != video.st_dev || info.st_ino != video.st_ino) continue;
    std::fprintf(stderr, "grelmont-replay: '%s' and '%s' are the same file\n", o.video, other);
    return false;
  }
  return true;
}

}  // namespace

bool video_frame_wanted(const ReplayOptions& o, uint32_t frame) {
  // The end is exclusive: from 10 to 13 takes frames 10, 11 and 12.
  return o.video != nullptr && frame >= o.from && frame < o.to;
}

bool frame_outputs_open(const ReplayOptions& o) {
  options = &o;
  video_open_now = false;
  const uint32_t last = o.video != nullptr ? o.to : o.frames;
  progress_start(progress, stderr, o.video != nullptr || o.png_dir != nullptr || o.wav != nullptr, last, now_us());
  if (o.video == nullptr) return true;
  char error[1024];
  VideoSetup setup;
  setup.path = o.video;
  if (!video_kind_for(o.video, o.video_lossless, setup.kind, error, sizeof error)) {
    std::fprintf(stderr, "grelmont-replay: %s\n", error);
    return false;
  }
  if (!video_apart(o)) return false;
  const SoftSurface* screen = soft_surface_view(front_surface);
  setup.width = screen->width;
  setup.height = screen->height;
  setup.scale = static_cast<int32_t>(o.video_scale);
  setup.sound_rate = sound_rate;
  setup.frame_samples = sound_frame_samples;
  setup.threads = 0;
  if (!video_open(setup, error, sizeof error)) {
    std::fprintf(stderr, "grelmont-replay: %s\n", error);
    return false;
  }
  video_open_now = true;
  return true;
}

bool frame_outputs_done(uint32_t frame, const int16_t* samples) {
  // Frames count from 0, so after frame 0 one is done.
  progress_frame(progress, frame + 1, now_us());
  if (!video_open_now || !video_frame_wanted(*options, frame)) return true;
  // The palette as the display holds it, which is what pictures are saved with.
  const SDL_Surface* surface = sdl_surface_view(front_surface);
  const SDL_Palette* palette = surface->format->palette;
  // Packed as 0x00RRGGBB, so 255, 128, 0 becomes 0xFF8000; indices beyond a shorter palette stay
  // black.
  uint32_t rgb[256] = {};
  for (int i = 0; i < palette->ncolors && i < 256; ++i) {
    const SDL_Color& c = palette->colors[i];
    rgb[i] = uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
  }
  char error[1024];
  const uint8_t* pixels = static_cast<const uint8_t*>(surface->pixels);
  if (video_frame(pixels, surface->pitch, rgb, samples != nullptr ? samples : silence, error, sizeof error)) {
    return true;
  }
  std::fprintf(stderr, "grelmont-replay: %s\n", error);
  return false;
}

bool frame_outputs_close(bool keep) {
  progress_end(progress, now_us());
  if (!video_open_now) return true;
  // Cleared first, so a second call does not close the video again.
  video_open_now = false;
  char error[1024];
  if (video_close(keep, error, sizeof error)) return true;
  std::fprintf(stderr, "grelmont-replay: %s\n", error);
  return false;
}
