/*
 * Holds one pause flag; keys are released only on the change from running to paused, never on
 * resuming.
 */
#include "desktop/desktop_pause.h"

#include "desktop/desktop_input.h"

namespace {

bool paused = false;

}  // namespace

bool game_paused() { return paused; }

void pause_game(World& w, uint64_t frame) {
  if (paused) return;
  release_all_keys(w, frame);
  paused = true;
}

void toggle_pause(World& w, uint64_t frame) {
  if (paused) paused = false;
  else pause_game(w, frame);
}
