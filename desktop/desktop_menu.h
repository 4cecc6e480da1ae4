// The menu of the pause in the desktop program: the shared menu
// (common/menu.h) over the paused picture, fed with the keyboard and the
// pads, its changes written into the settings file at once and applied.
#pragma once

#include <cstdint>

#include "desktop/desktop_input.h"

struct World;
struct Settings;

// Call once the display (glyphs, palette) and the settings are up: the
// menu's lists follow `settings`, which its changes update.
void desktop_menu_start(Settings& settings);

// Opens the main page; the pause calls it.
void desktop_menu_open();

// An event while paused: the menu takes the keys and buttons it uses (a
// capture takes every one); the quit keys, Alt+Return, the sound switch, the
// pause key and the rest go to handle_desktop_event.
InputAction desktop_menu_event(World& w, const DesktopEvent& event, uint64_t frame);

// Draws the menu over the paused picture and shows it.
void desktop_menu_present();

// The line the title screen shows, naming the key that opens the menu.
const char* desktop_menu_title_line();
