// The title screen of an online session offers versus mode only: in the
// other modes one player would have nothing to do. The game's rules stay as
// they are; the keys the World takes at the title are chosen so that the
// cursor goes to versus by itself and no key moves it away, and both peers
// choose them from the same World and the same inputs, so that they agree
// on every key. The keys chosen are the ones recorded, so a recording stays
// a script that the runner plays to the same end.
#pragma once

#include "common/rollback.h"

// The keys of both sides that the World starting a frame as `start` takes,
// from the keys the players pressed. At the reset and on the title screen the
// mode keys (Left, Right, Z, C) are not taken, nor the start keys (Up, X)
// until the cursor is on versus; while it is not, a Right is pressed for the
// hero side, one step a frame. Key releases always pass; nothing changes
// outside the title.
void versus_title_keys(const World& start, const FrameInput& hero, const FrameInput& invaders,
                       FrameInput (&taken)[2]);
