// Script lines come from the script format's own writer. The file is
// buffered in static storage, so recording allocates nothing while the game
// runs.
#include "platform/sdl/desktop_record.h"

#include <cstdio>

#include "platform/session_script.h"

namespace {

std::FILE* script_file = nullptr;
char script_buffer[16384];

}  // namespace

bool record_open(const char* path) {
  script_file = std::fopen(path, "w");
  if (script_file == nullptr) return false;
  std::setvbuf(script_file, script_buffer, _IOFBF, sizeof script_buffer);
  std::fputs("# Grelmont session: frame, event, key\n", script_file);
  return true;
}

void record_key(uint64_t frame, bool down, uint8_t key) {
  if (script_file == nullptr) return;
  char line[script_line_room];
  std::fwrite(line, 1, format_script_event(ScriptEvent{frame, down, key}, line), script_file);
}

void record_close() {
  if (script_file == nullptr) return;
  std::fclose(script_file);
  script_file = nullptr;
}
