/*
 * Logs one line of timings per frame: frame_log_start holds a frame's readings until
 * frame_log_presented adds its own and hands the finished line to the buffered output file. A
 * frame that is never presented leaves no line, but still uses up its number.
 */
#include "desktop/desktop_frame_log.h"

#include <cinttypes>
#include <cstdio>

#include "desktop/desktop_output_file.h"

namespace {

constexpr uint64_t flush_period_us = 500000;

OutputFile log_file;
uint64_t frames_started = 0;
uint32_t frame_start_ms = 0;
uint64_t start_us = 0;
// Starts true so that a present before the first frame_log_start writes nothing.
bool presented = true;  // no frame waits for its present
uint64_t last_flush_us = 0;

}  // namespace

bool frame_log_open(const char* path, char* error, std::size_t error_size) {
  if (!output_open(log_file, path, "frame log", error, error_size)) return false;
  static constexpr char header[] = "# frame frame_start_ms start_us presented_us\n";
  output_line(log_file, header, sizeof header - 1);
  output_flush(log_file);
  return true;
}

void frame_log_start(uint32_t clock_ms, uint64_t monotonic_us) {
  if (log_file.fd < 0) return;
  ++frames_started;
  frame_start_ms = clock_ms;
  start_us = monotonic_us;
  presented = false;
}

void frame_log_presented(uint64_t monotonic_us) {
  if (log_file.fd < 0 || presented) return;
  presented = true;
  char line[96];
  const int length = std::snprintf(line, sizeof line, "%" PRIu64 " %" PRIu32 " %" PRIu64 " %" PRIu64 "\n",
                                   frames_started - 1, frame_start_ms, start_us, monotonic_us);
  output_line(log_file, line, static_cast<std::size_t>(length));
  // Checked only when a line is added: after a flush at 1000000 us, the first line at 1500000 or
  // later triggers the next.
  if (monotonic_us - last_flush_us >= flush_period_us) {
    output_flush(log_file);
    last_flush_us = monotonic_us;
  }
}

void frame_log_flush() { output_flush(log_file); }

bool frame_log_close() { return output_close(log_file); }
