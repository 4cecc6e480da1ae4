// The headless runner's frame loop and its outputs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "game/world.h"
#include "platform/sdl/replay_options.h"
#include "platform/session_script.h"

// Runs a parsed script with checked options: opens the outputs, sets up the
// display and the assets, plays the frames. Returns the exit code; messages
// go to stderr.
int run_replay(const ReplayOptions& options, const std::vector<ScriptEvent>& events);
