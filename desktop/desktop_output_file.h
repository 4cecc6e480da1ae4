// The desktop program's output files, written in whole lines: every write
// carries whole lines only, so a file that a kill cuts short still ends at a
// line end. A write that fails is reported once on stderr, naming the file.
#pragma once

#include <cstddef>

struct OutputFile {
  int fd = -1;
  const char* path = nullptr;
  const char* what = "";  // the output's name in messages
  bool failed = false;
  std::size_t pending = 0;  // bytes of whole lines not yet written
  char buffer[16384];
};

// Creates or empties the file. False with "cannot write the WHAT 'PATH': why"
// in `error`.
bool output_open(OutputFile& file, const char* path, const char* what, char* error, std::size_t error_size);

// Queues one whole line (its line end included); writes the queue first when
// the line does not fit beside it.
void output_line(OutputFile& file, const char* line, std::size_t length);

// Writes the queued lines with one write. False once a write has failed.
bool output_flush(OutputFile& file);

// Flushes and closes; false when any write failed. Harmless when not open.
bool output_close(OutputFile& file);

// True when the two paths name one file (or would, once created).
bool same_output_path(const char* a, const char* b);
