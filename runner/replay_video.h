// The runner's per-frame outputs beside the trace and the pictures: the video
// file (--video, from --from to --to) and the progress bar.
#pragma once

#include <cstdint>

#include "runner/replay_options.h"

// Checks the video path (its extension, no other output or the script) and,
// with --video, opens the file for the display's pictures; starts the
// progress bar. False with a message on stderr.
bool frame_outputs_open(const ReplayOptions& options);

// Frame F is on the screen and `samples` holds its sound (nullptr when no
// sound is mixed): adds it to the video when F is in the cut; moves the bar.
// False with a message on stderr when the video cannot be written.
bool frame_outputs_done(uint32_t frame, const int16_t* samples);

// Finishes the video (`keep` false: the run failed, the file is removed) and
// the bar. False with a message on stderr when the video cannot be finished.
bool frame_outputs_close(bool keep);

// Whether frame F's picture goes into the video.
bool video_frame_wanted(const ReplayOptions& options, uint32_t frame);
