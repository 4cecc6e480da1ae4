#include "runner/replay_run.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "game/frame_events.h"
#include "game/frame_period.h"
#include "game/texts.h"
#include "common/frame_pictures.h"
#include "common/rollback_check.h"
#include "common/script_play.h"
#include "sdl/assets.h"
#include "sdl/display.h"
#include "sdl/png_file.h"
#include "runner/replay_sound.h"
#include "runner/replay_video.h"
#include "sdl/text.h"
#include "common/session_trace.h"
#include "common/sound_events.h"

#include <initializer_list>

namespace {

constexpr int exit_ok = 0;
constexpr int exit_asset = 1;
constexpr int exit_usage = 2;
constexpr int exit_sync = 3;
constexpr std::size_t picture_path_room = 4096;

// The World is big: it lives here, zero before init_world.
World world;
World before_step;  // the World before the frame's step, to step it again with its picture

RollbackCheck sync_check;
bool sync_failed = false;

// Whether a side has more events in the frame than a frame of online play
// carries: such a script is one the self-check cannot play, not a fault of
// the game.
bool too_many_for_a_frame(const ScriptEvent* events, std::size_t event_count, uint32_t frame) {
  for (Side side : {Side::hero, Side::invaders}) {
    std::size_t count = 0;
    for (std::size_t k = 0; k < event_count; ++k)
      if (key_of_side(side, events[k].key)) ++count;
    if (count <= max_frame_events) continue;
    std::fprintf(stderr,
                 "grelmont-replay: frame %u has more than %d key events of the %s side, more than a "
                 "frame of online play carries: --sync-test cannot play this script\n",
                 frame, max_frame_events, side_name(side));
    return true;
  }
  return false;
}

// Feeds the self-check the frame's start and events (up to a quit), or ends
// it before a quit; false when it finds a difference.
bool check_frame(const ScriptEvent* events, std::size_t event_count) {
  KeyEvent keys[2 * max_frame_events + 1];
  std::size_t count = 0;
  bool quits = false;
  for (std::size_t k = 0; k < event_count; ++k) {
    if (is_quit_event(events[k])) {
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

// A trace line is a few kilobytes: in stdio's own buffer of a page nearly
// every line would be a write of its own.
char trace_buffer[1 << 16];

// Opened without emptying it: it is emptied once it is known to be no other
// output and not the script (truncate_outputs).
bool open_output(const char* path, const char* what, std::FILE*& file) {
  if (path == nullptr) return true;
  const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  file = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (file != nullptr) return true;
  if (fd >= 0) close(fd);
  std::fprintf(stderr, "grelmont-replay: cannot write the %s '%s': %s\n", what, path, std::strerror(errno));
  return false;
}

// The trace writes through trace_buffer (stdio's own buffer, should it refuse).
bool open_trace(const char* path, std::FILE*& file) {
  if (!open_output(path, "trace", file)) return false;
  if (file != nullptr) std::setvbuf(file, trace_buffer, _IOFBF, sizeof trace_buffer);
  return true;
}

bool check_png_dir(const char* dir) {
  if (dir == nullptr) return true;
  struct stat info {};
  if (stat(dir, &info) != 0 && mkdir(dir, 0777) != 0) {
    std::fprintf(stderr, "grelmont-replay: cannot make the picture directory '%s': %s\n", dir,
                 std::strerror(errno));
    return false;
  }
  if (stat(dir, &info) != 0 || !S_ISDIR(info.st_mode) || access(dir, W_OK | X_OK) != 0) {
    std::fprintf(stderr, "grelmont-replay: the picture directory '%s' is not a writable directory\n", dir);
    return false;
  }
  return true;
}

bool close_output(std::FILE* file, const char* path) {
  if (file == nullptr) return true;
  const bool ok = std::ferror(file) == 0;
  if (std::fclose(file) != 0 || !ok) {
    std::fprintf(stderr, "grelmont-replay: writing '%s' failed\n", path);
    return false;
  }
  return true;
}

bool save_picture(const char* dir, uint32_t frame) {
  char path[picture_path_room];
  const int length = std::snprintf(path, sizeof path, "%s/frame-%06u.png", dir, frame);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) {
    std::fprintf(stderr, "grelmont-replay: the picture path for frame %u is too long\n", frame);
    return false;
  }
  // Read through the view, so that the display keeps its record of what was
  // drawn; the PNG writer only reads the surface, but takes it as non-const.
  SDL_Surface* picture = const_cast<SDL_Surface*>(sdl_surface_view(front_surface));
  char error[256];
  if (write_png_file(picture, path, false, error, sizeof error)) return true;
  std::fprintf(stderr, "grelmont-replay: cannot write '%s': %s\n", path, error);
  return false;
}

bool advance(ScriptCursor& script) {
  char error[512];
  if (advance_script_cursor(script, error, sizeof error)) return true;
  std::fprintf(stderr, "grelmont-replay: %s\n", error);
  return false;
}

// The last frame whose picture goes somewhere, or none (-1) beyond the draw
// log, which takes every frame's.
int64_t last_picture_wanted(const ReplayOptions& o) {
  int64_t last = -1;
  if (o.png_dir != nullptr && o.frames != 0) {
    if (o.every != 0) last = (o.frames - 1) / o.every * int64_t{o.every};
    else if (!o.at.empty()) last = int64_t{o.at.back()};
  }
  if (o.video != nullptr && o.to > o.from) last = std::max(last, int64_t{o.to} - 1);
  return last;
}

// Which frames are drawn: the frames whose picture is saved and those such a
// picture is built on; with no picture output, none. The draw log takes every
// frame's calls, but not their pixels: a frame whose picture nothing reads
// writes only its lines.
FramePicture frame_picture(const ReplayOptions& o, uint32_t frame, int64_t last_wanted) {
  if (picture_wanted(o, frame) || video_frame_wanted(o, frame)) return FramePicture::read;
  return frame < last_wanted ? FramePicture::unread : FramePicture::none;
}

// Plays frames 0 to N - 1; false when the script turns out bad or a trace
// line or a picture cannot be written. With the self-check on, a frame's events (as many as the
// check takes) are read ahead so that the check sees them before the step.
bool play(const ReplayOptions& o, ScriptCursor& script, const Outputs& out) {
  if (o.sync_test != 0)
    rollback_check_start(sync_check, o.sync_test,
                         o.sync_every_frame ? CheckSchedule::every_frame : CheckSchedule::in_turns);
  const int64_t last_wanted = last_picture_wanted(o);
  for (uint32_t frame = 0; frame < o.frames; ++frame) {
    ScriptEvent ahead[2 * max_frame_events + 1];
    std::size_t count = 0;
    if (o.sync_test != 0) {
      while (count < std::size(ahead) && script.state == ScriptRead::event && script.next.frame == frame) {
        ahead[count++] = script.next;
        if (!advance(script)) return false;
      }
      if (too_many_for_a_frame(ahead, count, frame)) return false;
      if (!check_frame(ahead, count)) {
        sync_failed = true;
        return true;
      }
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (is_quit_event(ahead[i])) return true;
      deliver_script_event(world, ahead[i]);
    }
    char error[512];
    const FrameDelivery events = deliver_frame_events(script, world, frame, error, sizeof error);
    if (events == FrameDelivery::quit) return true;
    if (events == FrameDelivery::error) {
      std::fprintf(stderr, "grelmont-replay: %s\n", error);
      return false;
    }
    FramePicture picture = frame_picture(o, frame, last_wanted);
    if (out.draw_log != nullptr) {
      set_draw_log_only(picture == FramePicture::none);
      picture = FramePicture::read;
    }
    // The World before the step, for stepping a play frame again whose picture a waiting screen turns out to need.
    const bool keep_start = picture == FramePicture::unread && world.state == state_play;
    if (keep_start) before_step = world;
    write_draw_log_frame(frame);
    if (!step_frame(world, frame_period_ms * frame, picture)) {
      world = before_step;
      step_frame(world, frame_period_ms * frame, FramePicture::read);
    }
    const int16_t* samples = nullptr;
    if (out.wav != nullptr || o.video != nullptr) {
      SoundEvents sounds;
      sound_events(frame_events, sounds);
      samples = sound_track_frame(sounds);
    }
    if (!frame_outputs_done(frame, samples)) return false;
    if (out.trace != nullptr && !write_trace_line(out.trace, frame, world)) return false;
    if (picture_wanted(o, frame) && !save_picture(o.png_dir, frame)) return false;
  }
  if (o.sync_test != 0) {
    char error[256];
    sync_failed = !rollback_check_finish(sync_check, world, error, sizeof error);
    if (sync_failed) std::fprintf(stderr, "grelmont-replay: %s\n", error);
  }
  return true;
}

// A script in a regular file is read through once before anything runs, so
// that a bad line anywhere stops the run before it starts; one from a pipe or
// a device is checked as the frames reach it.
bool check_whole_script(ScriptCursor& script) {
  struct stat info {};
  if (fstat(fileno(script.reader->file), &info) != 0 || !S_ISREG(info.st_mode)) return true;
  do {
    if (!advance(script)) return false;
  } while (script.state == ScriptRead::event);
  if (rewind_script(*script.reader)) return true;
  std::fprintf(stderr, "grelmont-replay: %s: cannot read the script again\n", script.reader->name);
  return false;
}

bool same_regular_file(std::FILE* a, std::FILE* b) {
  struct stat one {};
  struct stat other {};
  return a != nullptr && b != nullptr && fstat(fileno(a), &one) == 0 && fstat(fileno(b), &other) == 0 &&
         S_ISREG(one.st_mode) && one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// No two outputs, and no output and the script, are one file; the picture
// paths fit.
bool outputs_apart(const ReplayOptions& o, const Outputs& out, const ScriptReader& script) {
  const struct {
    std::FILE* file;
    const char* path;
  } files[] = {{out.trace, o.trace}, {out.draw_log, o.draw_log}, {out.wav, o.wav}, {script.file, o.script}};
  for (std::size_t i = 0; i < std::size(files); ++i) {
    for (std::size_t j = i + 1; j < std::size(files); ++j) {
      if (!same_regular_file(files[i].file, files[j].file)) continue;
      std::fprintf(stderr, "grelmont-replay: '%s' and '%s' are the same file\n", files[i].path, files[j].path);
      return false;
    }
  }
  if (o.png_dir != nullptr && std::strlen(o.png_dir) + sizeof "/frame-4294967295.png" > picture_path_room) {
    std::fprintf(stderr, "grelmont-replay: the picture directory path is too long (%zu bytes)\n",
                 std::strlen(o.png_dir));
    return false;
  }
  return true;
}

bool truncate_outputs(const ReplayOptions& o, const Outputs& out) {
  const struct {
    std::FILE* file;
    const char* path;
  } files[] = {{out.trace, o.trace}, {out.draw_log, o.draw_log}, {out.wav, o.wav}};
  for (const auto& f : files) {
    struct stat info {};
    if (f.file == nullptr || fstat(fileno(f.file), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (ftruncate(fileno(f.file), 0) != 0) {
      std::fprintf(stderr, "grelmont-replay: cannot empty '%s': %s\n", f.path, std::strerror(errno));
      return false;
    }
  }
  return true;
}

int start_and_play(const ReplayOptions& o, ScriptCursor& script, const Outputs& out) {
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
  if ((out.wav != nullptr || o.video != nullptr) && !sound_track_open(out.wav, o.assets, error, sizeof error)) {
    std::fprintf(stderr, "grelmont-replay: %s\n", error);
    release_display();
    return exit_asset;
  }
  if (!frame_outputs_open(o)) {
    sound_track_close();
    release_display();
    return exit_usage;
  }
  init_world(world);
  // The high_score line comes before any event, so it has been read by now.
  world.high_score = script.reader->start.high_score;
  set_draw_log(out.draw_log);
  bool played = play(o, script, out);
  set_draw_log_only(false);
  set_draw_log(nullptr);
  if (!frame_outputs_close(played)) played = false;
  release_display();
  if (!sound_track_close()) played = false;
  if (!played) return exit_usage;
  return sync_failed ? exit_sync : exit_ok;
}

}  // namespace

int run_replay(const ReplayOptions& o, ScriptReader& reader) {
  ScriptCursor script{&reader, {}, ScriptRead::end};
  if (!check_whole_script(script) || !advance(script)) return exit_usage;
  Outputs out;
  const bool opened = open_trace(o.trace, out.trace) && open_output(o.draw_log, "draw log", out.draw_log) &&
                      open_output(o.wav, "sound track", out.wav) && check_png_dir(o.png_dir) &&
                      outputs_apart(o, out, reader) && truncate_outputs(o, out);
  int code = opened ? start_and_play(o, script, out) : exit_usage;
  if (!close_output(out.trace, o.trace)) code = exit_usage;
  if (!close_output(out.draw_log, o.draw_log)) code = exit_usage;
  if (!close_output(out.wav, o.wav)) code = exit_usage;
  return code;
}
