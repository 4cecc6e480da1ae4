// grelmont-replay: runs the game without a window from an input script.
#include <cstdio>

#include "runner/replay_options.h"
#include "runner/replay_run.h"
#include "common/session_script.h"

// Exit code 2 stands for a bad command line as well as a script that cannot be opened; otherwise
// run_replay decides the code, kept in a variable so that the script is closed before it is
// returned.
int main(int argc, char** argv) {
  ReplayOptions options;
  char error[512];
  switch (parse_options(argc, argv, options, error, sizeof error)) {
    case OptionsResult::help:
      std::fputs(replay_usage, stdout);
      return 0;
    case OptionsResult::error:
      std::fprintf(stderr, "grelmont-replay: %s (see --help)\n", error);
      return 2;
    case OptionsResult::run:
      break;
  }
  static ScriptReader script;
  if (!open_script(script, options.script, error, sizeof error)) {
    std::fprintf(stderr, "grelmont-replay: %s\n", error);
    return 2;
  }
  const int code = run_replay(options, script);
  close_script(script);
  return code;
}
