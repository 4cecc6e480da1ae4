// The DirectDraw display: the drawing contract of platform/draw.h on an
// exclusive full-screen 640 x 480 x 8 DirectDraw display, with GDI for text.
#pragma once

#include <windows.h>
#include <ddraw.h>

#include <cstddef>
#include <cstdint>

#include "platform/display.h"

// Switches the screen to 640 x 480 x 8 for the window and creates the flipping
// chain, the two off-screen surfaces and the palette (all entries as in
// palette_entries). On failure writes which step failed into `error` and
// returns false; what was created before that step stays until release_display,
// which releases the palette first and DirectDraw last.
bool init_display(HWND window, char* error, std::size_t error_size);

// The DirectDraw surface behind a handle.
IDirectDrawSurface* direct_draw_surface(Surface* surface);
