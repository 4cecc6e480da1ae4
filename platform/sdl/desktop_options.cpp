/*
 * Reads the command line from left to right over a set of defaults and stops at the first --help
 * or error, whose message goes into the caller's buffer. An option with a value takes the next
 * argument whatever it looks like, and a repeated option keeps its last value.
 */
#include "platform/sdl/desktop_options.h"

#include <cstdio>
#include <cstring>

const char desktop_usage[] =
    "Usage: grelmont [OPTION]...\n"
    "Plays Grelmont, full screen, with GM2.bmp and cell111.bmp of the working directory.\n"
    "\n"
    "  --window           start in a 640 x 480 window (Alt+Enter switches)\n"
    "  --scale N          draw the picture N times its size (1 to 16)\n"
    "  --record FILE      write the session's key events as an input script\n"
    "                     for grelmont-replay\n"
    "  --dump-final FILE  at the exit, write the state trace line of the last frame\n"
    "  --frame-log FILE   at the exit, write each frame's start and present times\n"
    "  --help             show this text\n";

namespace {

// A whole number from 1 to max_scale, or 0.
int32_t parse_scale(const char* text) {
  int32_t value = 0;
  if (*text == '\0') return 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return 0;
    value = value * 10 + (*c - '0');
    // Checked after each digit, so a long number is refused before it can overflow: with a
    // max_scale of 16, "1700" stops at 17.
    if (value > max_scale) return 0;
  }
  // Zeros alone also give 0 and so count as refused, while "02" gives 2.
  return value;
}

bool is_file_option(const char* name) {
  return std::strcmp(name, "--record") == 0 || std::strcmp(name, "--dump-final") == 0 ||
         std::strcmp(name, "--frame-log") == 0;
}

// Any name but the first two is taken as --frame-log, so is_file_option must have accepted it
// first.
void set_file_option(DesktopOptions& options, const char* name, const char* path) {
  if (std::strcmp(name, "--record") == 0) options.record_path = path;
  else if (std::strcmp(name, "--dump-final") == 0) options.dump_final_path = path;
  else options.frame_log_path = path;
}

}  // namespace

OptionsOutcome parse_desktop_options(int argc, char** argv, DesktopOptions& options, char* error,
                             std::size_t error_size) {
  // A scale of 0 remains only when --scale was not given, since a parsed 0 is an error below.
  options = DesktopOptions{false, 0, nullptr, nullptr, nullptr};
  for (int i = 1; i < argc; ++i) {
    const char* name = argv[i];
    // False at the last argument, where an option that needs a value falls through to the "missing
    // value" message.
    bool has_value = i + 1 < argc;
    if (std::strcmp(name, "--help") == 0) return OptionsOutcome::help;
    if (std::strcmp(name, "--window") == 0) {
      options.window = true;
    } else if (std::strcmp(name, "--scale") == 0 && has_value) {
      options.scale = parse_scale(argv[++i]);
      if (options.scale == 0) {
        std::snprintf(error, error_size, "--scale needs a whole number from 1 to %d", max_scale);
        return OptionsOutcome::usage_error;
      }
    } else if (is_file_option(name) && has_value) {
      set_file_option(options, name, argv[++i]);
    } else {
      std::snprintf(error, error_size, "%s: %s", name,
                    is_file_option(name) || std::strcmp(name, "--scale") == 0
                        ? "missing value"
                        : "unknown option");
      return OptionsOutcome::usage_error;
    }
  }
  return OptionsOutcome::run;
}
