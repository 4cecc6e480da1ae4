// The desktop program's sound, frame by frame: after each frame_step, the
// sound events of what the step noted go to the audio device.
#pragma once

void sound_after_step();
