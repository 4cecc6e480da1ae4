// Script lines are "FRAME down|up KEY", keys by name where the script format
// has one. The file is buffered in static storage, so recording allocates
// nothing while the game runs.
#include "platform/sdl/desktop_record.h"

#include <cinttypes>
#include <cstdio>

#include "game/world.h"

namespace {

std::FILE* script_file = nullptr;
char script_buffer[16384];

struct KeyName {
  uint8_t key;
  const char* name;
};

constexpr KeyName key_names[] = {
    {key_shift, "SHIFT"}, {key_return, "RETURN"}, {key_space, "SPACE"},   {key_left, "LEFT"},
    {key_up, "UP"},       {key_right, "RIGHT"},   {key_down, "DOWN"},     {key_escape, "ESCAPE"},
    {key_pause, "PAUSE"},
};

bool is_digit_or_letter(uint8_t key) {
  return (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z');
}

void write_key(uint8_t key) {
  if (is_digit_or_letter(key)) {
    std::fputc(key, script_file);
    return;
  }
  for (const KeyName& entry : key_names) {
    if (entry.key == key) {
      std::fputs(entry.name, script_file);
      return;
    }
  }
  std::fprintf(script_file, "0x%02X", static_cast<unsigned>(key));
}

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
  std::fprintf(script_file, "%" PRIu64 " %s ", frame, down ? "down" : "up");
  write_key(key);
  std::fputc('\n', script_file);
}

void record_close() {
  if (script_file == nullptr) return;
  std::fclose(script_file);
  script_file = nullptr;
}
