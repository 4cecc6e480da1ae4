/*
 * Turns the command line into a DesktopOptions and holds the usage and version texts. The parser
 * first scans the arguments for the help and version options, then steps a table-driven reader
 * through them and stores each option found. The table decides which names exist and which take a
 * value; the chain of comparisons decides where the value goes, so a new option needs an entry in
 * both. The first error ends the parse with its reason in the caller's buffer.
 */
#include "desktop/desktop_options.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "common/options.h"

#include "common/whole_number.h"

// One literal, not built from the constants: the 16 at --scale must be changed by hand together
// with max_scale.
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
    "  --online-menu TEXT (the menu's own) start in the menu's Online page, TEXT\n"
    "                     shown there\n"
    "  --online-entry NAME, --online-address TEXT  (the menu's own) the Online\n"
    "                     page's entry and field that began a session, kept for\n"
    "                     the return to the page\n"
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

// GRELMONT_VERSION has to expand to a string literal, since the three pieces are joined at compile
// time.
const char desktop_version[] = "grelmont " GRELMONT_VERSION "\n";

namespace {

// A whole number from 1 to max_scale, or 0.
int32_t parse_scale(const char* text) {
  // Zero can stand for a refusal because the smallest accepted value is 1: "16" gives 16, while
  // "17" and "0" give 0.
  uint32_t value = 0;
  return parse_whole_number(text, 1, max_scale, value) ? static_cast<int32_t>(value) : 0;
}

constexpr OptionDef desktop_option_defs[] = {
    {"--help", OptionValue::none},         {"-h", OptionValue::none},
    {"--version", OptionValue::none},      {"--window", OptionValue::none},
    {"--fullscreen", OptionValue::none},   {"--mute", OptionValue::none},
    {"--scale", OptionValue::required},    {"--record", OptionValue::required},
    {"--dump-final", OptionValue::required}, {"--frame-log", OptionValue::required},
    {"--assets", OptionValue::required},    {"--online-menu", OptionValue::required},
    {"--online-entry", OptionValue::required}, {"--online-address", OptionValue::required},
};

// Compares the name in the table entry, not the argument as typed, so --scale=2 and --scale 2 both
// match "--scale".
bool is(const OptionFound& f, const char* name) { return std::strcmp(f.def->name, name) == 0; }

}  // namespace

OptionsOutcome parse_desktop_options(int argc, char** argv, DesktopOptions& options, char* error,
                             std::size_t error_size) {
  // Starts from the defaults, so nothing of an earlier parse remains; after a usage error the
  // options read before it stay set.
  options = DesktopOptions{};
  // --help and --version win wherever they are, before any other complaint.
  for (int i = 1; i < argc; ++i) {
    // The scan looks at an argument without regard to the one before it: --record --help shows the
    // help rather than recording to a file of that name.
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return OptionsOutcome::help;
    if (std::strcmp(argv[i], "--version") == 0) return OptionsOutcome::version;
  }
  OptionReader reader = option_reader(argc, argv, desktop_option_defs, std::size(desktop_option_defs));
  OptionFound f;
  for (;;) {
    switch (next_option(reader, f, error, error_size)) {
      case OptionStep::end: return OptionsOutcome::run;
      case OptionStep::error: return OptionsOutcome::usage_error;
      case OptionStep::unknown:
      // No plain arguments are taken, so an operand such as a bare file name is reported like an
      // unknown option.
      case OptionStep::operand:
        std::snprintf(error, error_size, "unknown option '%s'", f.text);
        return OptionsOutcome::usage_error;
      // Leaves the switch only; the option is then stored below and the loop goes on.
      case OptionStep::option: break;
    }
    if (is(f, "--mute")) {
      options.mute = true;
    } else if (is(f, "--window") || is(f, "--fullscreen")) {
      // The two exclude each other and the last one given wins: --window --fullscreen leaves
      // window false and fullscreen true.
      options.window = is(f, "--window");
      options.fullscreen = !options.window;
    } else if (is(f, "--scale")) {
      options.scale = parse_scale(f.value);
      if (options.scale == 0) {
        std::snprintf(error, error_size, "--scale needs a whole number from 1 to %d", max_scale);
        return OptionsOutcome::usage_error;
      }
    } else if (is(f, "--record")) {
      // Keeps the pointer without copying the text, here and for the other text values, so the
      // argument text must outlive options.
      options.record_path = f.value;
    } else if (is(f, "--assets")) {
      options.assets = f.value;
    } else if (is(f, "--dump-final")) {
      options.dump_final_path = f.value;
    } else if (is(f, "--online-menu")) {
      options.online_menu = f.value;
    } else if (is(f, "--online-entry")) {
      options.online_entry = f.value;
    } else if (is(f, "--online-address")) {
      options.online_address = f.value;
    } else {
      // --frame-log is what remains here, as the scan above has already returned for help and
      // version; a table entry without its own branch would also land here and overwrite this
      // path.
      options.frame_log_path = f.value;
    }
  }
}
