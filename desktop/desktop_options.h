// Command-line options of the desktop program. None is needed to play.
#pragma once

#include <cstddef>
#include <cstdint>

struct DesktopOptions {
  bool window = false;                    // start in a window, whatever the settings say
  bool fullscreen = false;                // start full screen, whatever the settings say
  int32_t scale = 0;                      // picture scale factor; 0: as the settings say
  const char* assets = nullptr;           // the pictures' folder, or nullptr to search
  const char* record_path = nullptr;      // input script of the session, or nullptr
  const char* dump_final_path = nullptr;  // state trace line of the last frame, or nullptr
  const char* frame_log_path = nullptr;   // frame timing log, or nullptr
  bool mute = false;                      // start with the sound off (M switches it)
  const char* online_menu = nullptr;      // start in the menu's Online page with this message ("" for none)
  const char* online_entry = nullptr;     // the Online page's entry that began the session (host, join, ...)
  const char* online_address = nullptr;   // what its Code or address field held then
};

enum class OptionsOutcome : uint8_t { run, help, version, usage_error };

constexpr int32_t max_scale = 16;

// Parses argv[1..]. On usage_error writes the reason into `error`.
OptionsOutcome parse_desktop_options(int argc, char** argv, DesktopOptions& options, char* error,
                             std::size_t error_size);

// The usage text with the keys, for --help on stdout and after an error on stderr.
extern const char desktop_usage[];

// "grelmont VERSION" and a line end, for --version.
extern const char desktop_version[];
