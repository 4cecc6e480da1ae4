// Game controllers on SDL's game-controller API: its mapping database, pads
// plugged in and out while the program runs. Pad buttons and the left stick
// become DesktopEvents of the pad's slot, which desktop_input turns into keys.
#pragma once

#include "desktop/desktop_input.h"

union SDL_Event;

// Starts SDL's game-controller part and adds the mappings of `mapping_file`
// when it exists (SDL's own database and SDL_GAMECONTROLLERCONFIG always
// apply). Pads already plugged in arrive as events like later ones. False,
// with the reason on stderr, when the part cannot start: the keyboard still plays.
bool sys_open_pads(const char* mapping_file);

// Looks for pads plugged in while none is open; called once a frame (an open
// pad is read by SDL whenever it takes events).
void sys_update_pads();

// Translates a controller event; false for any other event. Opens and
// closes pads as they come and go; a new pad takes the lowest free slot.
bool sys_pad_event(const SDL_Event& sdl_event, DesktopEvent& event);

// A second event owed by the last one (the stick swung from one side to the
// other in one motion); false when none is owed.
bool sys_pending_pad_event(DesktopEvent& event);

// The pad input of a settings name (SDL's button names, stickleft,
// stickright), or -1.
int32_t sys_pad_input_of_name(const char* name);

// The settings' name of a pad input ("" for none).
const char* sys_pad_input_name(int32_t input);
