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

// The high score kept from earlier sessions, 0 when none (after start_program).
int32_t start_high_score();

struct World;

// The start-up that local and online play share, after the settings: the
// window (none for a headless side), the display with the game's texts, the
// keys and pads from the settings, the pictures from --assets or the folders
// searched, and the presentation. False with the message to show (UTF-8) in
// `message`, the English account of a missing picture already on stderr;
// `shown` tells whether a window is there to show it.
bool start_program(const DesktopOptions& options, const Settings& settings, bool headless, char* message,
                   std::size_t message_size, bool& shown);

// Every output file is created before the game starts (--record,
// --dump-final, --frame-log); two options naming one file are refused. False
// with the reason on stderr.
bool open_outputs(const DesktopOptions& options);

// Writes the state trace line of the last frame to the --dump-final file
// (nothing without one). False, reported on stderr, when the write fails.
bool write_final_dump(uint32_t frame, const World& world);

// Closes the sound, the display and the window, then the outputs; false when
// an output's write failed (each reported on stderr as it failed).
bool close_program();

// A message box over everything, while the ending signals end at once.
void show_message(const char* text);

// SIGPIPE is ignored: a write to a pipe whose reader left fails, and is
// reported, as every other failed write is.
void ignore_broken_pipes();
