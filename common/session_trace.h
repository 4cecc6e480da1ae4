// The state trace: the World after a frame as one JSON object per line, the
// format the headless runner writes and the desktop program's --dump-final
// uses for its last frame. Numbers through std::to_chars, no display.
#pragma once

#include <cstdint>
#include <cstdio>

#include "game/world.h"

// Writes the World after frame F as one JSON object and a line end, in one
// write; false when the write fails.
bool write_trace_line(std::FILE* file, uint32_t frame, const World& w);
