// The Windows program around the game core: window, message pump, frame loop,
// window procedure, asset loading and the one way out.
#pragma once

#include <windows.h>

#include "game/world.h"
#include "platform/draw.h"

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

// Keys into game_world's key state, Escape and Pause quit, window closing ends
// the program, no mouse pointer.
LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Palette from GM2.bmp, colour key 1 on the sprites, GM2.bmp into the sprite
// surface and cell111.bmp into the backdrop. A file that cannot be loaded ends
// the program with a message naming it.
void load_assets();

// Reads the palette file into palette_entries and the display palette.
void load_palette(const char* file_name);

// Copies the width x height picture of the bitmap file to (x, y) of the surface.
void load_bitmap(Surface* surface, const char* file_name, int x, int y, int width, int height);
