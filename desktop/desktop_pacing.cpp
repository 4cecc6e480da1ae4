/*
 * Decides from both clocks whether to wait for events, sleep or end the frame, which needs the
 * full period on each clock.
 */
#include "desktop/desktop_pacing.h"

PacingStep next_pacing_step(uint32_t now_ms, uint32_t start_ms, uint64_t now_us, uint64_t start_us) {
  constexpr uint64_t period_us = uint64_t{frame_period_ms} * 1000;
  const uint64_t elapsed_us = now_us >= start_us ? now_us - start_us : 0;
  const bool ms_over = now_ms - start_ms >= frame_period_ms;
  if (elapsed_us >= period_us) {
    // The two clocks may disagree by a fraction of a millisecond.
    if (ms_over) return {PacingStep::frame_over, 0, 0};
    return {PacingStep::sleep, 0, 100};
  }
  const uint64_t left_us = period_us - elapsed_us;
  if (left_us >= precise_stretch_us) {
    // Stops about 2 ms early, rounded down to whole milliseconds: with 20500 us left it waits 18
    // ms.
    return {PacingStep::wait_for_events, static_cast<uint32_t>((left_us - 2000) / 1000), 0};
  }
  return {PacingStep::sleep, 0, static_cast<uint32_t>(left_us)};
}
