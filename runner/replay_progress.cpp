/*
 * Draws a progress bar over itself on a terminal. progress_start decides whether there is a bar at
 * all; without one, out stays null and the later calls do nothing. The caller passes in the time,
 * in microseconds on one clock.
 */
#include "runner/replay_progress.h"

#include <unistd.h>

#include <cstring>

namespace {

constexpr uint64_t redraw_us = 100000;
constexpr int bar_width = 30;

void draw(Progress& p, uint64_t now_us) {
  char line[160];
  progress_line(p, now_us, line, sizeof line);
  // The carriage return goes back to the line's start and the escape sequence erases what a longer
  // earlier text left behind; with no newline, the flush makes it appear.
  std::fprintf(p.out, "\r%s\033[K", line);
  std::fflush(p.out);
  p.drawn_us = now_us;
}

}  // namespace

void progress_start(Progress& p, std::FILE* out, bool wanted, uint32_t total, uint64_t now_us) {
  p = Progress{};
  if (!wanted || out == nullptr || total == 0 || isatty(fileno(out)) == 0) return;
  p.out = out;
  p.total = total;
  p.start_us = now_us;
}

void progress_line(const Progress& p, uint64_t now_us, char* line, std::size_t size) {
  const uint32_t done = p.done < p.total ? p.done : p.total;
  // Multiplied in 64 bits and rounded down: 50 of 200 frames fill 50 * 30 / 200 = 7 places.
  const int filled = p.total == 0 ? 0 : static_cast<int>(uint64_t{done} * bar_width / p.total);
  char bar[bar_width + 1];
  std::memset(bar, '#', static_cast<std::size_t>(filled));
  std::memset(bar + filled, '.', static_cast<std::size_t>(bar_width - filled));
  bar[bar_width] = '\0';
  const double seconds = static_cast<double>(now_us - p.start_us) / 1e6;
  const double rate = seconds > 0 ? done / seconds : 0;
  if (rate > 0) {
    // Rounded to the nearest second: 150 frames left at 20 a second are 7.5, shown as 0:08.
    const uint64_t left = static_cast<uint64_t>((p.total - done) / rate + 0.5);
    std::snprintf(line, size, "[%s] %u/%u frames, %.0f frames/s, %u:%02u left", bar, done, p.total, rate,
                  static_cast<unsigned>(left / 60), static_cast<unsigned>(left % 60));
  } else {
    std::snprintf(line, size, "[%s] %u/%u frames", bar, done, p.total);
  }
}

void progress_frame(Progress& p, uint32_t done, uint64_t now_us) {
  if (p.out == nullptr) return;
  p.done = done;
  if (now_us - p.drawn_us >= redraw_us) draw(p, now_us);
}

void progress_end(Progress& p, uint64_t now_us) {
  if (p.out == nullptr) return;
  // Ignores the redraw interval, so the last count is shown.
  draw(p, now_us);
  std::fputc('\n', p.out);
  p.out = nullptr;
}
