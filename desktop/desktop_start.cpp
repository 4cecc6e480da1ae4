/*
 * Brings the desktop program up around the game and takes it down again. load_desktop_settings
 * leaves the settings path in a shared buffer from which start_desktop_input derives the pad
 * mapping file, so it has to run first. start_program notes in flags whether the window and the
 * high score store were opened, and close_program and start_high_score go by those flags.
 * open_outputs opens the output files early; write_final_dump later writes through the descriptor
 * kept since then, so it belongs before close_program.
 */
#include "desktop/desktop_start.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "game/texts.h"
#include "sdl/assets.h"
#include "common/session_trace.h"
#include "desktop/desktop_asset_search.h"
#include "desktop/desktop_audio_sys.h"
#include "desktop/desktop_frame_log.h"
#include "desktop/desktop_output_file.h"
#include "desktop/desktop_record.h"
#include "desktop/desktop_signals.h"
#include "game/world.h"
#include "draw/text_glyphs.h"
#include "sdl/display.h"
#include "desktop/desktop_high_score.h"
#include "desktop/desktop_input.h"
#include "desktop/desktop_options.h"
#include "desktop/desktop_pads.h"
#include "desktop/desktop_settings.h"
#include "desktop/desktop_sys.h"

namespace {

const SettingsNames sdl_names{sys_keycode_of_name, sys_pad_input_of_name};
char settings_file[4096];
AssetFolders folders;
const char* asset_folder = nullptr;
OutputFile final_dump;  // opened at start, written at the exit
bool window_open = false;
bool high_score_store_open = false;

}  // namespace

void load_desktop_settings(const DesktopOptions& options, Settings& settings) {
  if (!settings_path(settings_file, sizeof settings_file)) {
    // The empty path is remembered as "no settings file": start_desktop_input finds no slash in it
    // and opens the pads without a mapping file.
    settings_file[0] = '\0';
    default_settings(settings, sdl_names);
  } else if (read_settings(settings_file, sdl_names, settings, stderr) == SettingsFileResult::absent &&
             !write_default_settings(settings_file)) {
    std::fprintf(stderr, "grelmont: cannot write the settings '%s': %s\n", settings_file,
                 std::strerror(errno));
  }
  // With both options given fullscreen wins, because its line runs last.
  if (options.window) settings.fullscreen = false;
  if (options.fullscreen) settings.fullscreen = true;
  // A scale of 0 means that the option was not given, so the value from the settings stays.
  if (options.scale != 0) settings.scale = options.scale;
  if (options.mute) settings.mute = true;
}

void start_desktop_input(const Settings& settings) {
  sys_use_settings(settings);
  set_input_settings(&settings);
  // Takes the folder part of settings_file (under 4096 bytes) plus the 21 characters of
  // "/gamecontrollerdb.txt" without cutting it. For "/c/g/s.ini" the last slash is at index 4, so
  // "/c/g" is copied and the result is "/c/g/gamecontrollerdb.txt".
  char mapping_file[4200] = "";
  const char* slash = std::strrchr(settings_file, '/');
  if (slash != nullptr)
    std::snprintf(mapping_file, sizeof mapping_file, "%.*s/gamecontrollerdb.txt",
                  static_cast<int>(slash - settings_file), settings_file);
  sys_open_pads(mapping_file[0] != '\0' ? mapping_file : nullptr);
}

bool load_desktop_assets(const char* given_folder, char* error, std::size_t error_size) {
  asset_folders(given_folder, GRELMONT_DATA_DIR, folders);
  // This one name is what the folder search looks for and what the error reports; the other
  // pictures are left to load_assets.
  const char* missing = "GM2.bmp";
  const char* folder = find_asset_folder(folders, missing, stderr);
  if (folder == nullptr) {
    std::snprintf(error, error_size, texts::file_not_found_format, missing);
    return false;
  }
  // Kept before the loading, so desktop_asset_folder returns this folder even when load_assets
  // fails.
  asset_folder = folder;
  if (load_assets(folder, error, error_size)) return true;
  const char* reason = sys_last_error();
  report_refused_picture(folders, folder, error,
                         reason[0] != '\0' ? reason : "not a bitmap the game can read", stderr);
  return false;
}

const char* desktop_asset_folder() { return asset_folder; }

int32_t start_high_score() {
  // The store is not opened for a headless start, so the score is 0 there and nothing is read.
  if (!high_score_store_open) return 0;
  return load_high_score(stderr);
}

bool start_program(const DesktopOptions& options, const Settings& settings, bool headless, char* message,
                   std::size_t message_size, bool& shown) {
  char error[512];
  shown = false;
  if (!headless) {
    if (!sys_open_window(settings.fullscreen, settings.scale, error, sizeof error)) {
      std::snprintf(message, message_size, "grelmont: %s", error);
      return false;
    }
    window_open = true;
    shown = true;
  }
  if (!init_display(texts::all, texts::count, error, sizeof error)) {
    std::snprintf(message, message_size, "%s", error);
    return false;
  }
  if (!headless) {
    start_desktop_input(settings);
    // The data folder: the high score's, and the screenshots' beside it.
    high_score_store_open = open_high_score_store();
  }
  if (!load_desktop_assets(options.assets, error, sizeof error)) {
    // Only this error is worded in Shift-JIS; those of the window and the display are passed on
    // unconverted.
    shift_jis_to_utf8(error, message, message_size);
    return false;
  }
  if (!headless) sys_prepare_presentation();
  return true;
}

bool open_outputs(const DesktopOptions& options) {
  char error[512] = "";
  const struct {
    const char* path;
    const char* option;
  } outputs[] = {{options.record_path, "--record"},
                 {options.dump_final_path, "--dump-final"},
                 {options.frame_log_path, "--frame-log"}};
  // Compares each pair once (0-1, 0-2, 1-2) before anything is opened, so a refused pair leaves no
  // output open.
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = i + 1; j < 3; ++j) {
      if (outputs[i].path == nullptr || outputs[j].path == nullptr) continue;
      if (!same_output_path(outputs[i].path, outputs[j].path)) continue;
      std::fprintf(stderr, "grelmont: %s '%s' and %s '%s' are the same file\n", outputs[i].option,
                   outputs[i].path, outputs[j].option, outputs[j].path);
      return false;
    }
  }
  // The chain stops at the first failure, so `error` holds that one's text; outputs opened before
  // it are left to close_program.
  const bool opened =
      (options.record_path == nullptr || record_open(options.record_path, error, sizeof error)) &&
      (options.dump_final_path == nullptr ||
       output_open(final_dump, options.dump_final_path, "final state", error, sizeof error)) &&
      (options.frame_log_path == nullptr || frame_log_open(options.frame_log_path, error, sizeof error));
  if (!opened) std::fprintf(stderr, "grelmont: %s\n", error);
  return opened;
}

// The line in one write through a buffer that holds it.
bool write_final_dump(uint32_t frame, const World& world) {
  if (final_dump.fd < 0) return true;
  static char buffer[1 << 16];
  // The stream gets a duplicate because fclose closes the descriptor it owns, while final_dump.fd
  // has to stay open for output_close.
  std::FILE* file = fdopen(dup(final_dump.fd), "w");
  if (file != nullptr) {
    std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
    write_trace_line(file, frame, world);
  }
  // Buffered bytes may reach the file only at fclose, so a full disk can show up there first; its
  // result counts as much as ferror's.
  if (file == nullptr || std::ferror(file) != 0 || std::fclose(file) != 0) {
    std::fprintf(stderr, "grelmont: writing the final state '%s' failed: %s\n", final_dump.path,
                 std::strerror(errno));
    return false;
  }
  return true;
}

bool close_program() {
  audio_close();
  release_display();
  if (window_open) sys_close_window();
  window_open = false;
  // Each result gets its own variable so that all three closes run; calls chained with && would
  // leave the later files unclosed after a failure.
  const bool recorded = record_close();
  const bool dumped = output_close(final_dump);
  const bool logged = frame_log_close();
  return recorded && dumped && logged;
}

void show_message(const char* text) {
  // Marked before the box opens, since the handler and the fork hook need it during the next call.
  // It does not return if an ending signal has already come.
  signals_message_box_shown(true);
  sys_show_message("Message", text);
}

void ignore_broken_pipes() { std::signal(SIGPIPE, SIG_IGN); }
