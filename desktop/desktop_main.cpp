// grelmont: the desktop program. Start-up in the game's order (window,
// display, assets, World), then the endless frame loop; every way out goes
// through fatal_exit.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/texts.h"
#include "game/world.h"
#include "desktop/desktop_audio_sys.h"
#include "desktop/desktop_frame_log.h"
#include "desktop/desktop_high_score.h"
#include "desktop/desktop_input.h"
#include "desktop/desktop_options.h"
#include "desktop/desktop_pacing.h"
#include "desktop/desktop_output_file.h"
#include "desktop/desktop_pads.h"
#include "desktop/desktop_pause.h"
#include "desktop/desktop_record.h"
#include "desktop/desktop_settings.h"
#include "desktop/desktop_screenshot.h"
#include "desktop/desktop_sound.h"
#include "desktop/desktop_session.h"
#include "desktop/desktop_signals.h"
#include "desktop/desktop_start.h"
#include "desktop/desktop_sys.h"
#include "sdl/display.h"
#include "sdl/text.h"
#include "common/session_trace.h"

namespace {

constexpr int exit_usage = 2;
constexpr int exit_output = 1;
constexpr uint32_t paused_wait_ms = 100;

DesktopOptions options;
Settings settings;
World world;
World last_stepped;  // the World as the last frame_step left it, for --dump-final
uint64_t frames_stepped = 0;
constexpr uint64_t frames_before_sound = 2;  // the reset frame, then the title
OutputFile final_dump;  // opened at start, written at the exit

// The last frame's trace line, in one write through a buffer that holds it.
void write_final_dump() {
  if (final_dump.fd < 0 || frames_stepped == 0) return;
  static char buffer[1 << 16];
  std::FILE* file = fdopen(dup(final_dump.fd), "w");
  if (file != nullptr) {
    std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
    write_trace_line(file, static_cast<uint32_t>(frames_stepped - 1), last_stepped);
  }
  if (file == nullptr || std::ferror(file) != 0 || std::fclose(file) != 0) {
    std::fprintf(stderr, "grelmont: writing the final state '%s' failed: %s\n", final_dump.path,
                 std::strerror(errno));
  }
}

void write_outputs() {
  record_close();
  write_final_dump();
  output_close(final_dump);
  frame_log_close();
}

// Releases the display, writes the outputs, shows the UTF-8 text in a
// message box (when there is a display to show it on) and on stderr, and
// ends with exit code 1.
[[noreturn]] void end_program(const char* text, bool show) {
  audio_close();
  release_display();
  sys_close_window();
  write_outputs();
  if (text != nullptr) {
    std::fprintf(stderr, "%s\n", text);
    if (show) {
      signals_message_box_shown(true);
      sys_show_message("Message", text);
    }
  }
  sys_quit();
  std::exit(1);
}

// The game's way out, its text in Shift-JIS.
[[noreturn]] void fatal_exit(const char* text) {
  char message[512];
  if (text != nullptr) shift_jis_to_utf8(text, message, sizeof message);
  end_program(text != nullptr ? message : nullptr, true);
}

// An ending signal: the script ends where the session did, as an Escape
// would end it, so that it replays to the same end.
[[noreturn]] void end_on_signal() {
  record_key(frames_stepped, true, key_escape);
  fatal_exit(nullptr);
}

void act_on(InputAction action) {
  if (action == InputAction::quit) fatal_exit(nullptr);
  if (action == InputAction::toggle_fullscreen) sys_toggle_fullscreen();
  if (action == InputAction::toggle_sound) audio_toggle_mute();
  if (action == InputAction::screenshot) save_screenshot(front_surface, stderr);
}

// Dispatches events until the frame's 30 ms are over (desktop_pacing.h);
// pending events are taken at least once.
void dispatch_until_frame_end(uint64_t frame_start_us) {
  DesktopEvent event;
  for (;;) {
    if (signals_quit_requested()) end_on_signal();
    const PacingStep step =
        next_pacing_step(sys_ticks_ms(), world.frame_start_ms, sys_monotonic_us(), frame_start_us);
    const uint32_t wait_ms = step.kind == PacingStep::wait_for_events ? step.event_wait_ms : 0;
    if (sys_wait_event(event, wait_ms)) {
      act_on(handle_desktop_event(world, event, frames_stepped));
      continue;
    }
    if (step.kind == PacingStep::frame_over) return;
    if (step.kind == PacingStep::sleep) sys_sleep_us(step.sleep_us);
  }
}

// While paused no frame steps and the sound holds: the last picture stays,
// dimmed, until the pause ends or the program does.
void wait_while_paused() {
  audio_hold(true);
  DesktopEvent event;
  while (game_paused()) {
    if (signals_quit_requested()) end_on_signal();
    sys_update_pads();
    sys_present_paused();
    if (sys_wait_event(event, paused_wait_ms)) act_on(handle_desktop_event(world, event, frames_stepped));
  }
  audio_hold(false);
}

[[noreturn]] void frame_loop() {
  for (;;) {
    if (game_paused()) wait_while_paused();
    const uint32_t clock_ms = sys_ticks_ms();
    const uint64_t start_us = sys_monotonic_us();
    frame_log_start(clock_ms, start_us);
    sound_before_step(world);
    const int32_t state_before = world.state;
    frame_step(world, clock_ms);
    sound_after_step(world);
    ++frames_stepped;
    input_frame_stepped(world, frames_stepped);
    keep_high_score(world.high_score, stderr);
    if (options.dump_final_path != nullptr) last_stepped = world;
    flip_frame();
    sys_present(front_surface);
    frame_log_presented(sys_monotonic_us());
    if (state_before == state_play && world.state != state_play) frame_log_flush();  // a stage end
    // The sound starts once the title is on screen: opening the audio device
    // can take a tenth of a second, which would hold the first pictures back.
    if (frames_stepped == frames_before_sound)
      audio_open(desktop_asset_folder(), settings.mute, settings.volume);
    sys_update_pads();
    dispatch_until_frame_end(start_us);
  }
}

// Every output file is created before the game starts; two options naming
// one file are refused.
bool open_outputs() {
  char error[512] = "";
  const struct {
    const char* path;
    const char* option;
  } outputs[] = {{options.record_path, "--record"},
                 {options.dump_final_path, "--dump-final"},
                 {options.frame_log_path, "--frame-log"}};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = i + 1; j < 3; ++j) {
      if (outputs[i].path == nullptr || outputs[j].path == nullptr) continue;
      if (!same_output_path(outputs[i].path, outputs[j].path)) continue;
      std::fprintf(stderr, "grelmont: %s '%s' and %s '%s' are the same file\n", outputs[i].option,
                   outputs[i].path, outputs[j].option, outputs[j].path);
      return false;
    }
  }
  const bool opened =
      (options.record_path == nullptr || record_open(options.record_path, error, sizeof error)) &&
      (options.dump_final_path == nullptr ||
       output_open(final_dump, options.dump_final_path, "final state", error, sizeof error)) &&
      (options.frame_log_path == nullptr || frame_log_open(options.frame_log_path, error, sizeof error));
  if (!opened) std::fprintf(stderr, "grelmont: %s\n", error);
  return opened;
}

// Returns the exit code when the program should not run.
int read_options(int argc, char** argv) {
  char error[256];
  switch (parse_desktop_options(argc, argv, options, error, sizeof error)) {
    case OptionsOutcome::help:
      std::fputs(desktop_usage, stdout);
      std::fputs(session_usage, stdout);
      return 0;
    case OptionsOutcome::version: std::fputs(desktop_version, stdout); return 0;
    case OptionsOutcome::usage_error:
      std::fprintf(stderr, "grelmont: %s\n%s", error, desktop_usage);
      return exit_usage;
    case OptionsOutcome::run: break;
  }
  return open_outputs() ? -1 : exit_output;
}

void start_up() {
  char error[512];
  char message[600];
  load_desktop_settings(options, settings);
  if (!sys_open_window(settings.fullscreen, settings.scale, error, sizeof error)) {
    std::snprintf(message, sizeof message, "grelmont: %s", error);
    end_program(message, false);
  }
  if (!init_display(texts::all, texts::count, error, sizeof error)) end_program(error, true);
  start_desktop_input(settings);
  if (!load_desktop_assets(options.assets, error, sizeof error)) fatal_exit(error);
  sys_prepare_presentation();
  init_world(world);
  world.high_score = start_high_score();
  record_high_score(world.high_score);
}

}  // namespace

int main(int argc, char** argv) {
  SessionOptions session;
  std::vector<char*> rest(static_cast<std::size_t>(argc) + 1);
  int rest_count = 0;
  char error[256];
  if (parse_session_options(argc, argv, session, rest.data(), rest_count, error, sizeof error) !=
      SessionOptionsOutcome::ok) {
    std::fprintf(stderr, "grelmont: %s\n%s%s", error, desktop_usage, session_usage);
    return exit_usage;
  }
  int code = read_options(rest_count, rest.data());
  if (code >= 0) return code;
  if (session.role != SessionRole::none) {
    // Online play follows the settings too: keys, display and sound.
    load_desktop_settings(options, settings);
    if (!use_settings_server(session, settings.online_server, error, sizeof error)) {
      std::fprintf(stderr, "grelmont: %s\n", error);
      return exit_usage;
    }
    sys_use_settings(settings);
    options.window = !settings.fullscreen;
    options.scale = settings.scale;
    options.mute = settings.mute;
    return run_session(session, options);
  }
  signals_install();
  start_up();
  frame_loop();
}
