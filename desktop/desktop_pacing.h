// The desktop program's frame pacing: a frame lasts 30 ms from its start, on
// the millisecond clock and on the microsecond clock alike. Most of the wait
// is spent waiting for events; the last stretch is one precise sleep, so the
// frame ends close to 30.0 ms without the processor spinning.
#pragma once

#include <cstdint>

#include "game/frame_period.h"

struct PacingStep {
  enum Kind : int32_t {
    wait_for_events,  // take events, waiting at most event_wait_ms for one
    sleep,            // take pending events, then sleep sleep_us unless one came
    frame_over,       // take pending events, then begin the next frame
  } kind;
  uint32_t event_wait_ms;
  uint32_t sleep_us;
};

// Events are waited for until this much of the frame is left.
constexpr uint32_t precise_stretch_us = 3000;

// The next step of the wait, from the clocks now and at the frame's start.
// Unsigned 32-bit subtraction keeps the millisecond count right across the
// clock's wrap.
PacingStep next_pacing_step(uint32_t now_ms, uint32_t start_ms, uint64_t now_us, uint64_t start_us);
