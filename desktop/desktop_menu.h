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

// Opens the menu on its Online page, with a message of online play when
// `message` is not empty (the program started again from a session that
// the menu began), the cursor on `entry` (the session's, as
// menu_entry_name names it) and `address` in the Code or address field; the
// pause then shows it.
void desktop_menu_open_online(const char* message, const char* entry, const char* address);

// A session begun from the menu: the host's waiting page with the room code
// (or the port) in `text` written large and Cancel, over a black picture;
// and a key or button pressed on it, true when it cancels.
void desktop_menu_show_waiting(const char* text);
bool desktop_menu_cancel_event(const DesktopEvent& event);

// Ends a session begun from the menu: the program starts again as it was
// started, its menu open on the Online page with `message`, the cursor on
// `entry` and `address` in its field again. Returns only when that fails
// (said on stderr).
void desktop_menu_return(const char* message, const char* entry, const char* address);

// The text the menu shows for the end of a session: the session's own
// message, which says what went wrong and what to do next, in the page's
// words.
const char* online_failure_text(const char* session_message);

// Draws the menu over the paused picture and shows it.
void desktop_menu_present();

// The line the title screen shows, naming the key that opens the menu.
const char* desktop_menu_title_line();
