// The DirectDraw display: the drawing contract of draw/draw.h on an
// exclusive full-screen 640 x 480 x 8 DirectDraw display, with GDI for text.
#pragma once

#include <windows.h>
#include <ddraw.h>

#include <cstddef>
#include <cstdint>

#include "draw/display.h"

// Switches the screen to 640 x 480 x 8 for the window and creates the flipping
// chain, the two off-screen surfaces and the palette (all entries as in
// palette_entries). On failure writes which step failed into `error` and
// returns false; what was created before that step stays until release_display,
// which releases the palette first and DirectDraw last.
bool init_display(HWND window, char* error, std::size_t error_size);

// Converts zero-terminated Shift-JIS text to UTF-16 into `wide` (room for
// `room` characters; a text that does not fit gives an empty one); returns
// its length without the zero.
int shift_jis_to_wide(const char* text, wchar_t* wide, int room);

// The font draw_text selects: a Japanese face where the system's code page is
// not Shift-JIS, nullptr where the device context's default font has the glyphs.
HFONT text_font();

// The DirectDraw surface behind a handle.
IDirectDrawSurface* direct_draw_surface(Surface* surface);
