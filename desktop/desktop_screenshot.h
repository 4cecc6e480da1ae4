// F12's screenshot: the game's picture as a PNG in the screenshots folder
// beside the lasting high score ($XDG_DATA_HOME/grelmont/screenshots), named
// by the time it was taken.
#pragma once

#include <cstdio>

#include "draw/draw.h"

// Writes the picture and tells on `messages` where it went, or why it could
// not be written; false then.
bool save_screenshot(const Surface* picture, std::FILE* messages);
