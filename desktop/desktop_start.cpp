#include "desktop/desktop_start.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "game/texts.h"
#include "sdl/assets.h"
#include "desktop/desktop_asset_search.h"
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

}  // namespace

void load_desktop_settings(const DesktopOptions& options, Settings& settings) {
  if (!settings_path(settings_file, sizeof settings_file)) {
    settings_file[0] = '\0';
    default_settings(settings, sdl_names);
  } else if (read_settings(settings_file, sdl_names, settings, stderr) == SettingsFileResult::absent &&
             !write_default_settings(settings_file)) {
    std::fprintf(stderr, "grelmont: cannot write the settings '%s': %s\n", settings_file,
                 std::strerror(errno));
  }
  if (options.window) settings.fullscreen = false;
  if (options.fullscreen) settings.fullscreen = true;
  if (options.scale != 0) settings.scale = options.scale;
  if (options.mute) settings.mute = true;
}

void start_desktop_input(const Settings& settings) {
  sys_use_settings(settings);
  set_input_settings(&settings);
  char mapping_file[4200] = "";
  const char* slash = std::strrchr(settings_file, '/');
  if (slash != nullptr)
    std::snprintf(mapping_file, sizeof mapping_file, "%.*s/gamecontrollerdb.txt",
                  static_cast<int>(slash - settings_file), settings_file);
  sys_open_pads(mapping_file[0] != '\0' ? mapping_file : nullptr);
}

bool load_desktop_assets(const char* given_folder, char* error, std::size_t error_size) {
  asset_folders(given_folder, GRELMONT_DATA_DIR, folders);
  const char* missing = "GM2.bmp";
  const char* folder = find_asset_folder(folders, missing, stderr);
  if (folder == nullptr) {
    std::snprintf(error, error_size, texts::file_not_found_format, missing);
    return false;
  }
  asset_folder = folder;
  if (load_assets(folder, error, error_size)) return true;
  const char* reason = sys_last_error();
  report_refused_picture(folders, folder, error,
                         reason[0] != '\0' ? reason : "not a bitmap the game can read", stderr);
  return false;
}

const char* desktop_asset_folder() { return asset_folder; }

int32_t start_high_score() {
  if (!open_high_score_store()) return 0;
  return load_high_score(stderr);
}
