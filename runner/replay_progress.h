// The runner's progress bar: frames done, frames a second and the time left,
// redrawn on one line of stderr a few times a second, only when stderr is a
// terminal.
#pragma once

#include <cstdint>
#include <cstdio>

struct Progress {
  std::FILE* out = nullptr;  // nullptr: no bar
  uint32_t total = 0;
  uint64_t start_us = 0;
  uint64_t drawn_us = 0;  // when the bar was last drawn
  uint32_t done = 0;
};

// A bar over `total` frames on `out`, when `out` is a terminal and `wanted`.
void progress_start(Progress& p, std::FILE* out, bool wanted, uint32_t total, uint64_t now_us);

// Frame count `done` reached at `now_us`; redraws at most ten times a second.
void progress_frame(Progress& p, uint32_t done, uint64_t now_us);

// Draws the bar as it ended and moves to the next line.
void progress_end(Progress& p, uint64_t now_us);

// Formats the bar into `line` (for the terminal and for tests).
void progress_line(const Progress& p, uint64_t now_us, char* line, std::size_t size);
