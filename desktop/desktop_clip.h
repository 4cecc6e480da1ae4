// The clip key (F11 by default): the last seconds of the session as a video
// in $XDG_DATA_HOME/grelmont/clips, made by grelmont-replay in the
// background from the session's key events so far, so that the game never
// waits for the encoder. The events are kept in memory from the start (in
// room made before the game starts; a session too long for it gets no more
// clips, and says so).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The session's events, as the recorder sees them (desktop_record.h).
void clip_key(uint64_t frame, bool down, uint8_t key);
void clip_high_score(int32_t high_score);

// Starts the clip of the last `seconds` before frame `frames` (the number of
// frames stepped so far): its frames are frames - seconds x 1000/30 (rounded up)
// to frames - 1. Says on `messages` where it goes, and writes into `shown` the
// short text for the screen; false (with the reason said) when no clip starts.
bool save_clip(uint64_t frames, int32_t seconds, const char* asset_folder, std::FILE* messages, char* shown,
               std::size_t shown_size);

// Reaps the clips that are done and says on `messages` whether each was saved.
// Call once a frame; cheap when none runs.
void clip_poll(std::FILE* messages);

// The runner that makes the clips: beside the program, or in the build
// tree's runner folder. False when there is none.
bool clip_runner_path(char* path, std::size_t size);
