#include "platform/sdl/replay_run.h"

#include <SDL.h>
#include <SDL_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sdl/assets.h"
#include "platform/sdl/display.h"
#include "platform/sdl/text.h"

namespace {

constexpr int exit_ok = 0;
constexpr int exit_asset = 1;
constexpr int exit_usage = 2;

// The World is big: it lives here, zero before init_world.
World world;

struct Outputs {
  std::FILE* trace = nullptr;
  std::FILE* draw_log = nullptr;
};

void field(std::FILE* f, const char* name, int64_t value) {
  std::fprintf(f, ",\"%s\":%lld", name, static_cast<long long>(value));
}

void slot_array(std::FILE* f, const char* name, const int32_t* values) {
  std::fprintf(f, ",\"%s\":[", name);
  for (int i = 0; i < slot_room; ++i) std::fprintf(f, i == 0 ? "%d" : ",%d", values[i]);
  std::fputc(']', f);
}

// A [column][row] grid as an array indexed columns x row + column.
template <std::size_t Rows>
void grid_array(std::FILE* f, const char* name, const int32_t (*grid)[Rows], int columns, int rows) {
  std::fprintf(f, ",\"%s\":[", name);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) std::fprintf(f, r == 0 && c == 0 ? "%d" : ",%d", grid[c][r]);
  }
  std::fputc(']', f);
}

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
  char path[4096];
  std::snprintf(path, sizeof path, "%s/frame-%06u.png", dir, frame);
  if (IMG_SavePNG(sdl_surface(front_surface), path) == 0) return true;
  std::fprintf(stderr, "grelmont-replay: cannot write '%s': %s\n", path, IMG_GetError());
  return false;
}

// Plays frames 0 to N - 1; false when a picture cannot be written.
bool play(const ReplayOptions& o, const std::vector<ScriptEvent>& events, const Outputs& out) {
  std::size_t next = 0;
  for (uint32_t frame = 0; frame < o.frames; ++frame) {
    for (; next < events.size() && events[next].frame == frame; ++next) {
      const ScriptEvent& e = events[next];
      if (e.down && (e.key == key_escape || e.key == key_pause)) return true;
      if (e.down) key_event_down(world, e.key);
      else key_event_up(world, e.key);
    }
    if (out.draw_log != nullptr) std::fprintf(out.draw_log, "frame %u\n", frame);
    frame_step(world, 30u * frame);
    flip_frame();
    if (out.trace != nullptr) write_trace_line(out.trace, frame, world);
    if (picture_wanted(o, frame) && !save_picture(o.png_dir, frame)) return false;
  }
  return true;
}

int start_and_play(const ReplayOptions& o, const std::vector<ScriptEvent>& events, const Outputs& out) {
  char error[512];
  if (!init_display(error, sizeof error)) {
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
  init_world(world);
  set_draw_log(out.draw_log);
  const bool played = play(o, events, out);
  set_draw_log(nullptr);
  release_display();
  return played ? exit_ok : exit_usage;
}

}  // namespace

void write_trace_line(std::FILE* f, uint32_t frame, const World& w) {
  std::fprintf(f, "{\"frame\":%u", frame);
  const struct {
    const char* name;
    int32_t value;
  } fields[] = {
      {"state", w.state}, {"mode", w.mode}, {"carry_over", w.carry_over},
      {"anim_frame", w.anim_frame}, {"anim_tick", w.anim_tick}, {"hero_x", w.hero_x},
      {"hero_y", w.hero_y}, {"hero_ai_dir", w.hero_ai_dir}, {"hp", w.hp}, {"score", w.score},
      {"high_score", w.high_score}, {"sp_p", w.sp_p}, {"enemy_score", w.enemy_score},
      {"level_ups", w.level_ups}, {"shot_slots", w.shot_slots}, {"shot_cooldown", w.shot_cooldown},
      {"hero_burst_x", w.hero_burst_x}, {"hero_burst_timer", w.hero_burst_timer},
      {"march_dir", w.march_dir}, {"march_speed", w.march_speed}, {"march_drop", w.march_drop},
      {"march_timer", w.march_timer}, {"bullet_slots", w.bullet_slots},
      {"fire_cooldown", w.fire_cooldown}, {"aim_column", w.aim_column}, {"aim_row", w.aim_row},
      {"bomb_active", w.bomb_active}, {"bomb_x", w.bomb_x}, {"bomb_y", w.bomb_y},
      {"time_stop", w.time_stop}, {"time_stop_frames", w.time_stop_frames},
      {"ufo_active", w.ufo_active}, {"ufo_x", w.ufo_x}, {"ufo_timer", w.ufo_timer},
      {"ufo_burst", w.ufo_burst}, {"beam_active", w.beam_active}, {"beam_x", w.beam_x},
      {"beam_y", w.beam_y}, {"star_active", w.star_active}, {"star_x", w.star_x},
      {"star_y", w.star_y}, {"star_dx", w.star_dx}, {"star_dy", w.star_dy},
      {"star_heading", w.star_heading}, {"star_boost", w.star_boost}, {"latch_s", w.latch_s},
      {"latch_space", w.latch_space},
  };
  for (const auto& entry : fields) field(f, entry.name, entry.value);
  field(f, "random_state", w.random_state);
  grid_array(f, "invader_hp", w.invader_hp, grid_columns, grid_rows);
  grid_array(f, "invader_x", w.invader_x, grid_columns, grid_rows);
  grid_array(f, "invader_y", w.invader_y, grid_columns, grid_rows);
  grid_array(f, "invader_burst", w.invader_burst, grid_columns, grid_rows);
  grid_array(f, "invader_kind", w.invader_kind, grid_columns, grid_rows);
  slot_array(f, "shot_active", w.shot_active);
  slot_array(f, "shot_x", w.shot_x);
  slot_array(f, "shot_y", w.shot_y);
  slot_array(f, "bullet_active", w.bullet_active);
  slot_array(f, "bullet_x", w.bullet_x);
  slot_array(f, "bullet_y", w.bullet_y);
  grid_array(f, "bunker_cells", w.bunker_cells, bunker_columns, bunker_rows);
  std::fputs("}\n", f);
}

int run_replay(const ReplayOptions& o, const std::vector<ScriptEvent>& events) {
  Outputs out;
  const bool opened = open_output(o.trace, "trace", out.trace) &&
                      open_output(o.draw_log, "draw log", out.draw_log) && check_png_dir(o.png_dir);
  int code = opened ? start_and_play(o, events, out) : exit_usage;
  if (!close_output(out.trace, o.trace)) code = exit_usage;
  if (!close_output(out.draw_log, o.draw_log)) code = exit_usage;
  return code;
}
