/*
 * Decides before the step whether the frame draws, then steps and flips it and puts drawing_on
 * back.
 */
#include "common/frame_pictures.h"

#include "draw/draw.h"

bool step_frame(World& w, uint32_t clock_ms, FramePicture picture) {
  const bool drawn = frame_drawn(w, picture);
  const bool was_on = drawing_on;
  drawing_on = drawn;
  frame_step(w, clock_ms);
  flip_frame();
  drawing_on = was_on;
  return drawn || picture == FramePicture::none || w.state == state_play;
}
