// The pause of the desktop program. While paused no frame steps, so neither
// the game nor a recording sees the paused time.
#pragma once

#include <cstdint>

struct World;

bool game_paused();

// Pausing releases every held key, so that none is stuck at the resume.
void toggle_pause(World& w, uint64_t frame);
void pause_game(World& w, uint64_t frame);
