// The title backdrop cell111.bmp: a night landscape, the title in bevelled
// letters drawn from strokes, and the three invader kinds below it.
#pragma once

#include "tools/raster.h"

Image draw_backdrop();
