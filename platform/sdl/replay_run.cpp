/*
 * Plays a scripted session without a window and reports through a trace, a draw log, a sound
 * track, pictures and an exit code. run_replay opens the requested outputs, start_and_play brings
 * up the display, the assets and the world, and play loops over the frames. Within a frame the
 * self-check comes first, then the key events, the step, the flip, and last the outputs that read
 * the result. The events must be ordered by frame, since play walks them with one index that never
 * goes back.
 */
#include "platform/sdl/replay_run.h"

#include <SDL.h>
#include <SDL_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "game/texts.h"
#include "platform/rollback_check.h"
#include "platform/sdl/assets.h"
#include "platform/sdl/display.h"
#include "platform/sdl/replay_sound.h"
#include "platform/sdl/text.h"
#include "platform/session_trace.h"
#include "platform/sound_events.h"

namespace {

constexpr int exit_ok = 0;
constexpr int exit_asset = 1;
constexpr int exit_usage = 2;
constexpr int exit_sync = 3;

// The World is big: it lives here, zero before init_world.
World world;
World before_step;  // the World before the frame's step, for the sound events

RollbackCheck sync_check;
// Kept apart from play's return value, which tells of output failures: on a difference play still
// returns true, and start_and_play then picks exit_sync.
bool sync_failed = false;

bool is_quit(const ScriptEvent& e) { return e.down && (e.key == key_escape || e.key == key_pause); }

// Feeds the self-check the frame's start and events (up to a quit), or ends
// it before a quit; false when it finds a difference.
bool check_frame(const std::vector<ScriptEvent>& events, std::size_t next, uint32_t frame) {
  KeyEvent keys[2 * max_frame_events + 1];
  std::size_t count = 0;
  bool quits = false;
  for (std::size_t k = next; k < events.size() && events[k].frame == frame; ++k) {
    // The frame with the quit is never stepped, so the keys gathered before it go unused and the
    // check is finished against the world as it stands.
    if (is_quit(events[k])) {
      quits = true;
      break;
    }
    if (count < std::size(keys)) keys[count++] = {events[k].key, static_cast<uint8_t>(events[k].down)};
  }
  char error[256];
  const bool same = quits ? rollback_check_finish(sync_check, world, error, sizeof error)
                          : rollback_check_frame(sync_check, world, keys, count, error, sizeof error);
  if (!same) std::fprintf(stderr, "grelmont-replay: %s\n", error);
  return same;
}

struct Outputs {
  std::FILE* trace = nullptr;
  std::FILE* draw_log = nullptr;
  std::FILE* wav = nullptr;
};

// A null path means the output was not asked for: that succeeds and leaves `file` as it was, null,
// which the later code takes as switched off.
bool open_output(const char* path, const char* what, std::FILE*& file) {
  if (path == nullptr) return true;
  file = std::fopen(path, "w");
  if (file != nullptr) return true;
  std::fprintf(stderr, "grelmont-replay: cannot write the %s '%s': %s\n", what, path, std::strerror(errno));
  return false;
}

bool check_png_dir(const char* dir) {
  if (dir == nullptr) return true;
  struct stat info {};
  if (stat(dir, &info) != 0 && mkdir(dir, 0777) != 0) {
    std::fprintf(stderr, "grelmont-replay: cannot make the picture directory '%s': %s\n", dir,
                 std::strerror(errno));
    return false;
  }
  // Looks again because an existing path skipped mkdir and may be a plain file. Creating files in
  // a directory needs both write and search permission.
  if (stat(dir, &info) != 0 || !S_ISDIR(info.st_mode) || access(dir, W_OK | X_OK) != 0) {
    std::fprintf(stderr, "grelmont-replay: the picture directory '%s' is not a writable directory\n", dir);
    return false;
  }
  return true;
}

bool close_output(std::FILE* file, const char* path) {
  if (file == nullptr) return true;
  // Read before fclose, after which the stream may not be touched. fclose can fail as well, when
  // it flushes the last buffered bytes.
  const bool ok = std::ferror(file) == 0;
  if (std::fclose(file) != 0 || !ok) {
    std::fprintf(stderr, "grelmont-replay: writing '%s' failed\n", path);
    return false;
  }
  return true;
}

bool save_picture(const char* dir, uint32_t frame) {
  char path[4096];
  // Frame 42 becomes frame-000042.png; the padding keeps the names in frame order up to frame
  // 999999.
  std::snprintf(path, sizeof path, "%s/frame-%06u.png", dir, frame);
  if (IMG_SavePNG(sdl_surface(front_surface), path) == 0) return true;
  std::fprintf(stderr, "grelmont-replay: cannot write '%s': %s\n", path, IMG_GetError());
  return false;
}

// Plays frames 0 to N - 1; false when a trace line or a picture cannot be written.
bool play(const ReplayOptions& o, const std::vector<ScriptEvent>& events, const Outputs& out) {
  std::size_t next = 0;
  if (o.sync_test != 0) rollback_check_start(sync_check, o.sync_test);
  for (uint32_t frame = 0; frame < o.frames; ++frame) {
    if (o.sync_test != 0 && !check_frame(events, next, frame)) {
      sync_failed = true;
      return true;
    }
    for (; next < events.size() && events[next].frame == frame; ++next) {
      const ScriptEvent& e = events[next];
      // Leaves before the step, so the quit frame gets no trace line, sound or picture.
      if (is_quit(e)) return true;
      if (e.down) key_event_down(world, e.key);
      else key_event_up(world, e.key);
    }
    write_draw_log_frame(frame);
    // Copied after the keys and before the step, so the sound events reflect the step alone.
    if (out.wav != nullptr) before_step = world;
    // The second argument follows from the frame number and not from a clock, so the result does
    // not depend on how fast the run goes: frame 100 passes 3000.
    frame_step(world, 30u * frame);
    flip_frame();
    if (out.wav != nullptr) {
      SoundEvents sounds;
      sound_events(before_step, world, sounds);
      sound_track_frame(sounds);
    }
    if (out.trace != nullptr && !write_trace_line(out.trace, frame, world)) return false;
    if (picture_wanted(o, frame) && !save_picture(o.png_dir, frame)) return false;
  }
  // Reached when the frames run out without a quit; a quit has already finished the check in
  // check_frame.
  if (o.sync_test != 0) {
    char error[256];
    sync_failed = !rollback_check_finish(sync_check, world, error, sizeof error);
    if (sync_failed) std::fprintf(stderr, "grelmont-replay: %s\n", error);
  }
  return true;
}

int start_and_play(const ReplayOptions& o, const std::vector<ScriptEvent>& events, const Outputs& out) {
  char error[512];
  if (!init_display(texts::all, texts::count, error, sizeof error)) {
    std::fprintf(stderr, "grelmont-replay: %s\n", error);
    return exit_asset;
  }
  if (!load_assets(o.assets, error, sizeof error)) {
    char message[1024];
    shift_jis_to_utf8(error, message, sizeof message);
    std::fprintf(stderr, "%s\n", message);
    release_display();
    return exit_asset;
  }
  if (out.wav != nullptr && !sound_track_open(out.wav, o.assets, error, sizeof error)) {
    std::fprintf(stderr, "grelmont-replay: %s\n", error);
    release_display();
    return exit_asset;
  }
  init_world(world);
  // Set after the setup and cleared before run_replay closes the file, so that no later drawing
  // writes to a closed stream.
  set_draw_log(out.draw_log);
  bool played = play(o, events, out);
  set_draw_log(nullptr);
  release_display();
  // The track is closed even when play failed. A failure here leads to exit_usage, which wins over
  // exit_sync.
  if (out.wav != nullptr && !sound_track_close()) played = false;
  if (!played) return exit_usage;
  return sync_failed ? exit_sync : exit_ok;
}

}  // namespace

int run_replay(const ReplayOptions& o, const std::vector<ScriptEvent>& events) {
  Outputs out;
  const bool opened = open_output(o.trace, "trace", out.trace) &&
                      open_output(o.draw_log, "draw log", out.draw_log) &&
                      open_output(o.wav, "sound track", out.wav) && check_png_dir(o.png_dir);
  int code = opened ? start_and_play(o, events, out) : exit_usage;
  // Each close runs whatever happened before, and a failed one replaces the earlier code. After a
  // failed open the remaining files are still null and pass.
  if (!close_output(out.trace, o.trace)) code = exit_usage;
  if (!close_output(out.draw_log, o.draw_log)) code = exit_usage;
  if (!close_output(out.wav, o.wav)) code = exit_usage;
  return code;
}
