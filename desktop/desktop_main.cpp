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
#include "desktop/desktop_clip.h"
#include "desktop/desktop_frame_log.h"
#include "desktop/desktop_high_score.h"
#include "desktop/desktop_input.h"
#include "desktop/desktop_menu.h"
#include "desktop/desktop_options.h"
#include "desktop/desktop_pacing.h"
#include "desktop/desktop_output_file.h"
#include "desktop/desktop_pads.h"
#include "desktop/desktop_pause.h"
#include "desktop/desktop_record.h"
#include "desktop/desktop_submit.h"
#include "desktop/desktop_settings.h"
#include "desktop/desktop_screenshot.h"
#include "desktop/desktop_sound.h"
#include "desktop/desktop_session.h"
#include "desktop/desktop_signals.h"
#include "desktop/desktop_start.h"
#include "desktop/desktop_sys.h"
#include "desktop/desktop_watch.h"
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

// Releases the display, writes the outputs, shows the UTF-8 text in a
// message box (when there is a display to show it on) and on stderr, and
// ends with exit code 1.
[[noreturn]] void end_program(const char* text, bool show) {
  if (frames_stepped > 0) write_final_dump(static_cast<uint32_t>(frames_stepped - 1), last_stepped);
  close_program();
  if (text != nullptr) {
    std::fprintf(stderr, "%s\n", text);
    if (show) show_message(text);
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
  if (action == InputAction::clip) {
    char shown[96];
    save_clip(frames_stepped, settings.clip_seconds, desktop_asset_folder(), stderr, shown, sizeof shown);
    sys_show_overlay(shown, 3000);
  }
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

// While paused no frame steps and the sound holds: the menu shows over the
// last picture, dimmed, until the pause ends or the program does.
void wait_while_paused() {
  audio_hold(true);
  desktop_menu_open();
  DesktopEvent event;
  while (game_paused()) {
    if (signals_quit_requested()) end_on_signal();
    sys_update_pads();
    clip_poll(stderr);
    desktop_menu_present();
    if (sys_wait_event(event, paused_wait_ms)) act_on(desktop_menu_event(world, event, frames_stepped));
  }
  audio_hold(false);
}

[[noreturn]] void frame_loop() {
  for (;;) {
    if (game_paused()) wait_while_paused();
    const uint32_t clock_ms = sys_ticks_ms();
    const uint64_t start_us = sys_monotonic_us();
    frame_log_start(clock_ms, start_us);
    const int32_t state_before = world.state;
    frame_step(world, clock_ms);
    sound_after_step();
    ++frames_stepped;
    input_frame_stepped(world, frames_stepped);
    keep_high_score(world.high_score, stderr);
    submit_after_step(state_before, world, frames_stepped);
    submit_draw_status(world);
    if (options.dump_final_path != nullptr) last_stepped = world;
    flip_frame();
    sys_set_bottom_line(world.state == state_title ? desktop_menu_title_line() : nullptr);
    sys_present(front_surface);
    frame_log_presented(sys_monotonic_us());
    if (state_before == state_play && world.state != state_play) frame_log_flush();  // a stage end
    // The sound starts once the title is on screen: opening the audio device
    // can take a tenth of a second, which would hold the first pictures back.
    if (frames_stepped == frames_before_sound) {
      const int32_t group_volume[] = {settings.effects_volume, settings.march_volume, settings.hum_volume};
      audio_open(desktop_asset_folder(), settings.mute, settings.volume, group_volume);
    }
    sys_update_pads();
    clip_poll(stderr);
    dispatch_until_frame_end(start_us);
  }
}

// Returns the exit code when the program should not run.
int read_options(int argc, char** argv) {
  char error[256];
  switch (parse_desktop_options(argc, argv, options, error, sizeof error)) {
    case OptionsOutcome::help:
      std::fputs(desktop_usage, stdout);
      std::fputs(session_usage, stdout);
      std::fputs(watch_usage, stdout);
      return 0;
    case OptionsOutcome::version: std::fputs(desktop_version, stdout); return 0;
    case OptionsOutcome::usage_error:
      std::fprintf(stderr, "grelmont: %s\n%s", error, desktop_usage);
      return exit_usage;
    case OptionsOutcome::run: break;
  }
  return open_outputs(options) ? -1 : exit_output;
}

void start_up() {
  char message[600];
  bool shown = false;
  if (!start_program(options, settings, false, message, sizeof message, shown)) end_program(message, shown);
  desktop_menu_start(settings);
  init_world(world);
  // Back from online play begun in the menu: its Online page, with what
  // became of the session.
  if (options.online_menu != nullptr) {
    pause_game(world, 0);
    desktop_menu_open_online(options.online_menu, options.online_entry != nullptr ? options.online_entry : "",
                             options.online_address != nullptr ? options.online_address : "");
  }
  world.high_score = start_high_score();
  submit_begin(stderr);
  record_high_score(world.high_score);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--submit") == 0) return submit_main(argc, argv);
  SessionOptions session;
  std::vector<char*> rest(static_cast<std::size_t>(argc) + 1);
  int rest_count = 0;
  char error[256];
  WatchOptions watch;
  switch (parse_watch_options(argc, argv, watch, rest.data(), rest_count, error, sizeof error)) {
    case WatchOptionsOutcome::usage_error:
      std::fprintf(stderr, "grelmont: %s\n%s", error, watch_usage);
      return exit_usage;
    case WatchOptionsOutcome::ok: {
      const int code = read_options(rest_count, rest.data());
      if (code >= 0) return code;
      load_desktop_settings(options, settings);
      ignore_broken_pipes();
      signals_install();
      return run_watch(watch, options, settings);
    }
    case WatchOptionsOutcome::none: break;
  }
  if (parse_session_options(argc, argv, session, rest.data(), rest_count, error, sizeof error) !=
      SessionOptionsOutcome::ok) {
    std::fprintf(stderr, "grelmont: %s\n%s%s", error, desktop_usage, session_usage);
    return exit_usage;
  }
  int code = read_options(rest_count, rest.data());
  if (code >= 0) return code;
  // One start for both ways of playing: the settings, then the signals, then
  // the window, the display, the keys and the pictures.
  load_desktop_settings(options, settings);
  ignore_broken_pipes();
  if (session.role != SessionRole::none &&
      !use_settings_server(session, settings.online_server, error, sizeof error)) {
    std::fprintf(stderr, "grelmont: %s\n", error);
    return exit_usage;
  }
  signals_install();
  if (session.role != SessionRole::none) return run_session(session, options, settings);
  start_up();
  frame_loop();
}
