// The desktop program's sound, frame by frame: the World is kept before each
// frame_step, and the events of the step go to the audio device.
#pragma once

struct World;

void sound_before_step(const World& w);
void sound_after_step(const World& w);
