// The desktop program's sound on SDL's audio device: every SDL audio call of
// the program goes through these functions. The game's one mix
// (common/sound_mix.h) runs in the device's callback on SDL's audio thread,
// straight into the device's buffer, so the player hears what the runner
// writes. The frame loop only hands events over, which never allocates.
#pragma once

#include <cstdint>

#include "common/sound_events.h"

// The device's buffer in sample frames: the audio thread wakes once for each.
constexpr int audio_buffer_frames = 512;

// Starts the sound on a thread of its own, away from the frames: opens the
// audio device (44.1 kHz, 16-bit mono, buffers of 512 frames, so a sound
// starts at most one buffer after its frame) and loads the effects with
// SDL's WAV reader from the sounds folder of `asset_directory`
// (the working directory when nullptr; regular files of a bounded size). The
// frames are silent until it is done. Without a device or a file it says so
// once on stderr and the program plays silently; that is not an error.
// `muted` starts it muted; `volume_percent` (0 to 100) is the loudness when
// not muted, and `group_percent` (nullptr: all 100) the volume of each
// SoundGroup (effects, march, hum).
void audio_open(const char* asset_directory, bool muted, int32_t volume_percent = 100,
                const int32_t* group_percent = nullptr);

// Waits up to `timeout_ms` for the start to finish; true when the sound plays.
bool audio_wait(uint32_t timeout_ms);

// The device buffers mixed since the program started (for the tests).
uint32_t audio_buffers_mixed();

// Starts and stops the effects of a frame's events.
void audio_play(const SoundEvents& events);

// Mutes or unmutes the sound; loops go on silently while muted.
void audio_toggle_mute();

// The loudness (0 to 100) and the mute as the menu sets them; a change of
// loudness plays the title cursor's tick at once, held or not, so that it
// is heard.
void audio_set_volume(int32_t volume_percent, bool muted);

// A group's volume (SoundGroup: effects, march, hum; 0 to 100) as the menu
// sets it; a change plays a sound of that group at once (the cursor's tick,
// a march beat, a moment of the UFO's hum), held or not.
void audio_set_group_volume(int32_t group, int32_t volume_percent);

// Whether the sound is off (the menu's mute or M).
bool audio_muted();

// Holds every playing sound where it is (the pause), or lets them go on.
void audio_hold(bool held);

// Stops the sound and closes the device; harmless to call again.
void audio_close();
