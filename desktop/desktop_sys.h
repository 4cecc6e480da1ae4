// The sys layer of the desktop program: every SDL call of the program goes
// through these functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "draw/draw.h"
#include "desktop/desktop_input.h"

struct Settings;

// Starts SDL's video (failing when it finds only a driver that shows
// nothing, unless SDL_VIDEODRIVER asks for it), creates the window "Grelmont" (full screen at the
// desktop's resolution, or a window of the picture's size), its renderer and
// the streaming texture, and hides the mouse pointer. `scale` is the picture's
// factor (0: the largest that fits). On failure writes into `error`.
bool sys_open_window(bool fullscreen, int32_t scale, char* error, std::size_t error_size);

// Builds the colour lookup from the display palette; call once the palette is loaded.
void sys_prepare_presentation();

// Key events follow the settings' key bindings from now on; until then no
// key is bound.
void sys_use_settings(const Settings& settings);

// The SDL key code of a key name, 0 when unknown.
int32_t sys_keycode_of_name(const char* name);

// Shows the surface, scaled by a whole factor and centred on black.
void sys_present(Surface* surface);

// Shows a 640 x 480 picture of palette indices (the menu over the paused
// picture), rows `pitch` bytes apart.
void sys_present_pixels(const uint8_t* pixels, int32_t pitch);

// A line of text (ASCII) shown along the picture's bottom edge by the
// presentation, over the picture and not in it; nullptr for none.
void sys_set_bottom_line(const char* text);

// Shows `text` (ASCII, at most 80 characters) over the picture's top left
// for `milliseconds`.
void sys_show_overlay(const char* text, uint32_t milliseconds);

// Switches between full screen and a window.
void sys_toggle_fullscreen();
void sys_set_fullscreen(bool fullscreen);

// The picture's factor from now on (0: the largest that fits); a window
// takes the new size.
void sys_set_scale(int32_t scale);

// SDL's name of a key code ("" for none).
const char* sys_key_name(int32_t keycode);

// Destroys the texture, the renderer and the window; harmless to call again.
void sys_close_window();

// The millisecond clock, wrapping at 2^32.
uint32_t sys_ticks_ms();

// A monotonic clock in microseconds, for the frame log.
uint64_t sys_monotonic_us();

// Sleeps for `us` microseconds on the monotonic clock.
void sys_sleep_us(uint32_t us);

// Takes the next event, waiting at most timeout_ms for one (0: do not wait).
// False when none came.
bool sys_wait_event(DesktopEvent& event, uint32_t timeout_ms);

// A message box with one OK button; returns when it is closed.
void sys_show_message(const char* title, const char* text);

// SDL's text for its last error (UTF-8).
const char* sys_last_error();

// Shuts SDL down.
void sys_quit();
