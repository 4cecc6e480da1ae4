// The game's frame period. Every program steps the game once in this many
// milliseconds and hands frame_step a clock that advances by it each frame;
// the runner's sound track gives each frame this much sound.
#pragma once

#include <cstdint>

constexpr uint32_t frame_period_ms = 30;
