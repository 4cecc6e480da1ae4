// Small World set-ups shared by the game core's tests.
#pragma once

#include <cstdint>

#include "game/world.h"
#include "recording_display.h"

// The Shift-JIS texts the game draws, written out byte by byte.
inline constexpr char text_normal_mode[] = "\x92\xca\x8f\xed\x83\x82\x81\x5b\x83\x68";
inline constexpr char text_invader_mode[] =
    "\x83\x43\x83\x93\x83\x78\x81\x5b\x83\x5f\x81\x5b\x83\x82\x81\x5b\x83\x68";
inline constexpr char text_versus_mode[] = "\x91\xce\x90\xed\x83\x82\x81\x5b\x83\x68";
inline constexpr char text_cleared[] = "\x83\x4e\x83\x8a\x83\x41\x81\x5b\x81\x49\x81\x49";

// The one World of a test: at its start values, with an empty recording and
// the display's buffers in their first places.
World& fresh_world();

// A World in its first play frame of a new game in the given mode: the title
// screen's start (hero at (0, 450)) followed by the stage setup. The recording
// is empty.
World& play_world(int32_t mode);

// Every invader of the 11 x 6 grid dead, with no explosion showing.
void kill_all_invaders(World& w);
// One living invader at (x, y), of the kind of its row.
void place_invader(World& w, int column, int row, int32_t x, int32_t y);
// Every bunker cell of the record gone.
void clear_bunkers(World& w);

// A hero shot in flight in the slot, at (x, y).
void add_shot(World& w, int slot, int32_t x, int32_t y);
// An invader bullet in flight in the slot, its reference point at (x, y).
void add_bullet(World& w, int slot, int32_t x, int32_t y);
// The UFO flying at x.
void fly_ufo(World& w, int32_t x);
// The star in flight at (x, y), going the way of its heading (down, right and
// down, right and up, up, left and up, left and down) with the given boost.
void fly_star(World& w, int32_t x, int32_t y, int32_t heading, int32_t boost);
// The star in flight but standing still at (x, y), heading 0: its hit test is
// made where it is put.
void still_star(World& w, int32_t x, int32_t y, int32_t boost);

void hold(World& w, uint8_t key);
void release(World& w, uint8_t key);
void release_all_keys(World& w);

// The shared generator's rule: the next state, and the value a call returns
// after moving to a state.
uint32_t next_random_state(uint32_t state);
int32_t random_value_of_state(uint32_t state);
// A generator state from which the next random15 call returns value.
uint32_t state_before_value(int32_t value);
