// Frame timing for the benchmarks: each frame's clock reading and when its
// picture was presented, kept in static storage and written at the exit.
#pragma once

#include <cstdint>

// Starts keeping frames; until then the two calls below do nothing.
void frame_log_enable();

// The top of a frame: the game's millisecond clock and the monotonic clock.
void frame_log_start(uint32_t frame_start_ms, uint64_t monotonic_us);

// The frame's picture has been presented.
void frame_log_presented(uint64_t monotonic_us);

// Writes "frame frame_start_ms start_us presented_us" lines; false when the
// file cannot be written. Frames past the log's room (about 30 minutes) are
// not kept.
bool frame_log_write(const char* path);
