// The Windows program around the game core: the window, the message pump,
// the frame loop and the one way out.
#pragma once

#include <windows.h>

#include "game/world.h"
#include "draw/draw.h"

// The program's only window.
extern HWND main_window;

// The game, for the whole run.
extern World game_world;

// Releases the display, shows `text` in a box titled "Message" when it is not
// null, and ends the process with exit code 1.
[[noreturn]] void fatal_exit(const char* text);

// Dispatches every waiting message without blocking; the quit message ends
// the program.
void pump_messages();

// One frame step and one flip, then messages until 30 ms have passed since
// the frame began; forever.
[[noreturn]] void frame_loop();
