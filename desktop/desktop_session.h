// An online session of the desktop program: two programs, one side each,
// over ENet, with rollback. It starts at the title screen like the local
// game; both sides' keys reach the game as if from one keyboard.
#pragma once

#include "common/rollback.h"
#include "desktop/desktop_options.h"
#include "desktop/desktop_session_options.h"

struct Settings;

// Runs the session to its end and returns the exit code: 0 when a headless
// peer played all its frames, 1 for every other end (as the local game), 2
// for options that do not apply or a script or file that cannot be read or
// written. The program's start (settings, signals, outputs) is done.
int run_session(const SessionOptions& session, const DesktopOptions& options, const Settings& settings);
