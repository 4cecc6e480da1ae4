// The headless runner's frame loop and its outputs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "game/world.h"
#include "runner/replay_options.h"
#include "common/session_script.h"

// Runs an open script with checked options: opens the outputs, sets up the
// display and the assets, plays the frames, reading the script's events as
// the frames reach them. Returns the exit code (2 for a bad script line, met
// before the game starts or while it runs); messages go to stderr.
int run_replay(const ReplayOptions& options, ScriptReader& script);
