// The desktop program's start-up beyond the game's own: the settings file
// under the command line, the pads, the pictures' folder and the lasting
// high score.
#pragma once

#include <cstddef>
#include <cstdint>

struct DesktopOptions;
struct Settings;

// Reads the settings file, writing it with its defaults when it is absent,
// and lets the command-line options win over it. Messages go to stderr.
void load_desktop_settings(const DesktopOptions& options, Settings& settings);

// Hands the settings to the input and starts the pads, with the mapping file
// gamecontrollerdb.txt beside the settings when there is one.
void start_desktop_input(const Settings& settings);

// Finds the pictures' folder and loads the pictures. On failure writes the
// game's message (Shift-JIS) into `error`, and an English account of the
// file and the folders searched on stderr.
bool load_desktop_assets(const char* given_folder, char* error, std::size_t error_size);

// The folder the pictures were loaded from, for the sounds beside them.
const char* desktop_asset_folder();

// The high score kept from earlier sessions, 0 when none.
int32_t start_high_score();
