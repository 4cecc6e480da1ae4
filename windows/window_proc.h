// The window procedure of the program's window.
#pragma once

#include <windows.h>

// Keys into game_world's key state, Escape and Pause quit, window closing ends
// the program, no mouse pointer.
LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
