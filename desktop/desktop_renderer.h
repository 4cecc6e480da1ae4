// The renderer of the desktop program's window, shared with the bare
// presentation benchmark so that both present the same way.
#pragma once

struct SDL_Window;
struct SDL_Renderer;

// An accelerated renderer when the display can render in hardware, else (or
// when that fails) the software renderer on the window's own framebuffer.
SDL_Renderer* sys_create_renderer(SDL_Window* window);
