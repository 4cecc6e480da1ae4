/*
 * Keeps one record per frame in a fixed array: the start call adds it, the presented call
 * completes it and the write call prints them all. A presentation carries no frame number and goes
 * to the newest record.
 */
#include "platform/sdl/desktop_frame_log.h"

#include <cinttypes>
#include <cstdio>

namespace {

struct FrameTimes {
  uint32_t frame_start_ms;
  uint64_t start_us;
  uint64_t presented_us;
};

constexpr uint32_t log_room = 60000;
FrameTimes frame_times[log_room];
uint32_t frames_kept = 0;
bool enabled = false;

}  // namespace

void frame_log_enable() { enabled = true; }

void frame_log_start(uint32_t frame_start_ms, uint64_t monotonic_us) {
  if (!enabled || frames_kept == log_room) return;
  // The 0 marks a frame not yet presented.
  frame_times[frames_kept] = {frame_start_ms, monotonic_us, 0};
  ++frames_kept;
}

void frame_log_presented(uint64_t monotonic_us) {
  if (!enabled || frames_kept == 0) return;
  FrameTimes& last = frame_times[frames_kept - 1];
  // A time already set stays, also when the log is full and later frames are presented.
  if (last.presented_us == 0) last.presented_us = monotonic_us;
}

bool frame_log_write(const char* path) {
  std::FILE* file = std::fopen(path, "w");
  if (file == nullptr) return false;
  std::fputs("# frame frame_start_ms start_us presented_us\n", file);
  for (uint32_t i = 0; i < frames_kept; ++i) {
    const FrameTimes& t = frame_times[i];
    std::fprintf(file, "%" PRIu32 " %" PRIu32 " %" PRIu64 " %" PRIu64 "\n", i, t.frame_start_ms,
                 t.start_us, t.presented_us);
  }
  // Buffered lines may reach the disk only here, so a failed close counts as a failed write.
  return std::fclose(file) == 0;
}
