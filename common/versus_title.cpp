/*
 * Filters each side's key events at the reset and on the title screen, then adds the Right that
 * moves the cursor; in other states both inputs are copied unchanged.
 */
#include "common/versus_title.h"

namespace {

bool mode_key(uint8_t key) { return key == key_left || key == key_right || key == key_z || key == key_c; }

bool start_key(uint8_t key) { return key == key_up || key == key_x; }

void take(const FrameInput& pressed, bool starts, FrameInput& taken) {
  taken.count = 0;
  for (int i = 0; i < pressed.count; ++i) {
    const KeyEvent& e = pressed.events[i];
    // Only presses are dropped; a release passes even when its press was dropped here.
    if (e.down != 0 && (mode_key(e.key) || (start_key(e.key) && !starts))) continue;
    taken.events[taken.count++] = e;
  }
}

}  // namespace

void versus_title_keys(const World& start, const FrameInput& hero, const FrameInput& invaders,
                       FrameInput (&taken)[2]) {
  if (start.state != state_title && start.state != state_reset) {
    taken[0] = hero;
    taken[1] = invaders;
    return;
  }
  // False at a reset whatever the mode, so start keys are dropped there too.
  const bool on_versus = start.state == state_title && start.mode == mode_versus;
  take(hero, on_versus, taken[0]);
  take(invaders, on_versus, taken[1]);
  // The reset keeps the keys for the title's first frame, which presses its own.
  if (start.state == state_title && !on_versus) add_key_event(taken[0], key_right, true);
}
