#include "desktop/desktop_options.h"

#include <cstdio>
#include <cstring>

#include "common/whole_number.h"

const char desktop_usage[] =
    "Usage: grelmont [OPTION]...\n"
    "Plays Grelmont. Settings: $XDG_CONFIG_HOME/grelmont/grelmont.ini (written on\n"
    "first start); the options below win over it.\n"
    "\n"
    "  --window           start in a 640 x 480 window (Alt+Enter switches)\n"
    "  --fullscreen       start full screen\n"
    "  --scale N          draw the picture N times its size (1 to 16)\n"
    "  --mute             start with the sound off (M switches it while playing)\n"
    "  --assets DIR       read GM2.bmp and cell111.bmp from DIR; without it the\n"
    "                     working directory, the program's folder and the\n"
    "                     installed data folder are searched in turn\n"
    "  --record FILE      write the session's key events as an input script\n"
    "                     for grelmont-replay\n"
    "  --dump-final FILE  at the exit, write the state trace line of the last frame\n"
    "  --frame-log FILE   write each frame's start and present times, in whole\n"
    "                     lines at least twice a second\n"
    "  --submit FILE [--frames N]  send a saved recording to the hall of fame of\n"
    "                     the settings' [online] section, and say what became of it\n"
    "  -h, --help         show this text\n"
    "  --version          show the program's version\n"
    "Every option with a value also takes it as --option=VALUE.\n"
    "\n"
    "Keys:\n"
    "  title screen       Left/Right (or Z/C) choose the mode, Up (or X) starts\n"
    "  hero side          Left, Right move; Up fires; Shift big bomb; Enter time stop;\n"
    "                     3 score key (normal and versus modes)\n"
    "  invader side       Z, C steer; X fires; A revives; Space descent; D beam;\n"
    "                     S star; 1, 2 score keys (invader and versus modes)\n"
    "  after a stage      Down (or Space) goes on\n"
    "  anywhere           P pauses into the menu and resumes; Escape or Pause quits;\n"
    "                     Alt+Enter full screen or window; M sound off and on;\n"
    "                     F12 saves a screenshot; F11 the last minute as a video\n"
    "\n"
    "Pads: the first pad plays the hero in normal and versus mode and the\n"
    "invaders in invader mode; the second plays the invaders in versus mode.\n"
    "  D-pad or left stick left/right  move (title screen: choose the mode)\n"
    "  A                               fire (title screen: start)\n"
    "  hero: B big bomb, X time stop\n"
    "  invaders: B revive, X descent, Y beam, right shoulder star\n"
    "  Start                           go on from the stage-over and match-over screens\n"
    "  Back                            pause and resume\n"
    "Keys and buttons can be changed in the settings file.\n";

const char desktop_version[] = "grelmont " GRELMONT_VERSION "\n";

namespace {

// A whole number from 1 to max_scale, or 0.
int32_t parse_scale(const char* text) {
  uint32_t value = 0;
  return parse_whole_number(text, 1, max_scale, value) ? static_cast<int32_t>(value) : 0;
}

// One argument: its option name (up to any '=') and the value written after
// the '=', if any.
struct Argument {
  const char* text;
  std::size_t name_length;
  const char* inline_value;  // nullptr: none
};

Argument split_argument(const char* text) {
  const char* equals = std::strncmp(text, "--", 2) == 0 ? std::strchr(text, '=') : nullptr;
  if (equals == nullptr) return {text, std::strlen(text), nullptr};
  return {text, static_cast<std::size_t>(equals - text), equals + 1};
}

bool named(const Argument& a, const char* name) {
  return std::strlen(name) == a.name_length && std::strncmp(a.text, name, a.name_length) == 0;
}

bool takes_value(const Argument& a) {
  return named(a, "--scale") || named(a, "--record") || named(a, "--dump-final") ||
         named(a, "--frame-log") || named(a, "--assets");
}

OptionsOutcome refuse(char* error, std::size_t error_size, const Argument& a, const char* why) {
  std::snprintf(error, error_size, "%.*s: %s", static_cast<int>(a.name_length), a.text, why);
  return OptionsOutcome::usage_error;
}

}  // namespace

OptionsOutcome parse_desktop_options(int argc, char** argv, DesktopOptions& options, char* error,
                             std::size_t error_size) {
  options = DesktopOptions{};
  for (int i = 1; i < argc; ++i) {
    const Argument a = split_argument(argv[i]);
    if (named(a, "--help") || named(a, "-h")) return OptionsOutcome::help;
    if (named(a, "--version")) return OptionsOutcome::version;
    if (!takes_value(a)) {
      const bool flag = named(a, "--window") || named(a, "--fullscreen") || named(a, "--mute");
      if (a.inline_value != nullptr && flag) return refuse(error, error_size, a, "takes no value");
      if (!flag) return refuse(error, error_size, a, "unknown option");
      if (named(a, "--mute")) {
        options.mute = true;
      } else {
        options.window = named(a, "--window");
        options.fullscreen = !options.window;
      }
      continue;
    }
    const char* value = a.inline_value;
    if (value == nullptr) {
      if (i + 1 >= argc) return refuse(error, error_size, a, "missing value");
      value = argv[++i];
    }
    if (named(a, "--scale")) {
      options.scale = parse_scale(value);
      if (options.scale == 0) {
        std::snprintf(error, error_size, "--scale needs a whole number from 1 to %d", max_scale);
        return OptionsOutcome::usage_error;
      }
    } else if (named(a, "--record")) {
      options.record_path = value;
    } else if (named(a, "--assets")) {
      options.assets = value;
    } else if (named(a, "--dump-final")) {
      options.dump_final_path = value;
    } else {
      options.frame_log_path = value;
    }
  }
  return OptionsOutcome::run;
}
