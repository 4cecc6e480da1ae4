// Script lines come from the script format's own writer; recording allocates
// nothing while the game runs.
#include "desktop/desktop_record.h"

#include "desktop/desktop_clip.h"
#include "desktop/desktop_output_file.h"
#include "common/session_script.h"

namespace {

OutputFile script_file;

// The copy in memory, in room set aside before the game starts.
char* copy_room = nullptr;
std::size_t copy_size = 0;
std::size_t copy_used = 0;
// Once set, this holds until the next record_keep_copy, so a shorter later line cannot follow a
// missing one.
bool copy_full = false;

void write_line(const char* line, std::size_t length) {
  if (copy_room != nullptr && !copy_full) {
    // A line is copied whole or not at all: with 10 bytes of room and 8 used, a 3-byte line sets
    // copy_full and leaves copy_used at 8.
    if (copy_used + length <= copy_size) {
      for (std::size_t i = 0; i < length; ++i) copy_room[copy_used + i] = line[i];
      copy_used += length;
    } else {
      copy_full = true;
    }
  }
  output_line(script_file, line, length);
  output_flush(script_file);
}

}  // namespace

bool record_open(const char* path, char* error, std::size_t error_size) {
  if (!output_open(script_file, path, "script", error, error_size)) return false;
  static constexpr char header[] = "# Grelmont session: frame, event, key\n";
  // sizeof counts the terminating zero, which must stay out of the script.
  write_line(header, sizeof header - 1);
  return true;
}

void record_key(uint64_t frame, bool down, uint8_t key) {
  clip_key(frame, down, key);
  char line[script_line_room];
  write_line(line, format_script_event(ScriptEvent{frame, down, key}, line));
}

void record_high_score(int32_t high_score) {
  clip_high_score(high_score);
  char line[script_line_room];
  write_line(line, format_script_high_score(high_score, line));
}

bool record_close() { return output_close(script_file); }

// The room stays the caller's and is not freed here. Call this before record_open, or the copy
// lacks the header line.
void record_keep_copy(char* room, std::size_t size) {
  copy_room = room;
  copy_size = size;
  copy_used = 0;
  copy_full = false;
}

// Both outputs are set even when the result is false; after an overflow they give the lines that
// fitted.
bool record_copy(const char*& text, std::size_t& size) {
  text = copy_room;
  size = copy_used;
  return copy_room != nullptr && !copy_full;
}
