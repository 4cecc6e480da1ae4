// Stepping frames with their pictures drawn only where something reads them.
//
// A frame stepped without its picture ends in the same World as one drawn
// (draw/draw.h, drawing_on). Pictures are read in two ways: a frame's own
// picture is shown, saved or logged; and the frames outside play draw on the
// pictures before them (the waiting screens write their prompt over the
// last picture, the stage setup and the reset draw nothing and show the
// picture before it). So a frame whose own picture nobody reads is still
// drawn when a later picture may be built on it.
#pragma once

#include <cstdint>

#include "game/world.h"

enum class FramePicture : uint8_t {
  none,    // nothing reads this frame's picture nor any later frame's
  unread,  // nothing reads this frame's picture; a later frame's may be read
  read,    // this frame's picture is read
};

// Whether a frame that starts as `start` is drawn when stepped so.
inline bool frame_drawn(const World& start, FramePicture picture) {
  return picture == FramePicture::read || (picture == FramePicture::unread && start.state != state_play);
}

// One frame: frame_step with the clock, then flip_frame. With `unread`, a
// frame outside play is drawn and a play frame is not. Returns false only
// for an `unread` play frame that ended play: the waiting screen after it
// draws on its picture, so the caller steps that frame again, from the
// World it started from, with `read`.
bool step_frame(World& w, uint32_t clock_ms, FramePicture picture);
