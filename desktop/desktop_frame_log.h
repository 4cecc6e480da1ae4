// Frame timing for the benchmarks: each frame's clock reading and when its
// picture was presented, one line per frame, written in whole lines at least
// twice a second, at every stage end and at the exit.
#pragma once

#include <cstddef>
#include <cstdint>

// Creates the log with its header line; until then the calls below do
// nothing. False with a message naming the file in `error`.
bool frame_log_open(const char* path, char* error, std::size_t error_size);

// The top of a frame: the game's millisecond clock and the monotonic clock.
void frame_log_start(uint32_t frame_start_ms, uint64_t monotonic_us);

// The frame's picture has been presented: its line is complete. A second call
// for one frame keeps the first.
void frame_log_presented(uint64_t monotonic_us);

// Writes the complete lines not yet written.
void frame_log_flush();

// Flushes and closes; false when any write failed. Harmless when not open.
bool frame_log_close();
