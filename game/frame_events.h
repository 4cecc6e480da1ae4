// The events contract between the game core and a player of sounds.
//
// While frame_step runs, the core notes each event at the place where it
// happens into its thread's record frame_events, which frame_step clears
// first. A player reads the record after the step, before the next one; a
// player that steps again later (a rollback) keeps a copy of each frame's
// record.
#pragma once

#include <cstdint>

#include "game/world.h"

enum FrameEvent : uint8_t {
  event_hero_shot,          // a single or triple shot leaves the cannon
  event_invader_bullet,     // an invader fires a bullet
  event_invader_destroyed,  // a shot or the big bomb kills an invader
  event_hero_hit,           // a bullet, the beam or the star hits the hero
  event_hero_destroyed,     // the hero's hit points run out (a hit, or the formation landing)
  event_march_step,         // the formation of normal mode steps one pixel
  event_formation_glided,   // the steered formation moved, its leader living since the frame began
  event_ufo_flying,         // the UFO comes up
  event_ufo_gone,           // the UFO that was up is no longer (it left, was hit, or play ended)
  event_ufo_destroyed,      // a shot or the big bomb brings the UFO down
  event_beam_launched,      // the UFO drops its beam
  event_beam_hit,           // the beam hits the hero
  event_star_launched,      // the invaders launch the star
  event_star_steered,       // a steering press turns the star
  event_star_hit,           // the star hits the hero
  event_bomb_launched,      // the hero launches the big bomb
  event_bomb_exploded,      // the big bomb bursts at the top of the screen
  event_time_stop_started,  // a time stop begins (and lasts beyond this frame)
  event_time_stop_ended,    // time runs again
  event_level_up,           // a thousand points: a hit point and a shot slot
  event_stage_cleared,      // a stage ends and the game goes on to the next
  event_dead_end,           // a game ends and goes back to the title screen
  event_cursor_moved,       // the title screen's mode cursor moved
  event_game_started,       // a mode is chosen on the title screen
  frame_event_count,
};
static_assert(frame_event_count <= 32, "one bit of `happened` per event");

struct FrameEvents {
  uint32_t happened;  // bit e is set when event e happened in the frame
  // After event_march_step and event_formation_glided: the leading invader
  // (the first living one, rows before columns) before and after the move;
  // lead 0 when none lives; and how many invaders live.
  uint8_t lead;
  int32_t lead_from_x;
  int32_t lead_to_x;
  int32_t invaders_left;
  // The invaders the frame killed: bit r of fallen[c] for the one at (c, r).
  uint16_t fallen[grid_columns];
  // Set by a revival that made a dead invader the leader.
  uint8_t lead_revived;
};

// One record a thread: the hall of fame's server steps several worlds at once,
// each on a thread of its own. A web module built without threads has one.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define GRELMONT_PER_THREAD
#else
#define GRELMONT_PER_THREAD thread_local
#endif

extern GRELMONT_PER_THREAD FrameEvents frame_events;

inline void note_event(FrameEvent e) { frame_events.happened |= 1u << e; }
inline void unnote_event(FrameEvent e) { frame_events.happened &= ~(1u << e); }
inline bool event_noted(const FrameEvents& events, FrameEvent e) {
  return (events.happened >> e & 1u) != 0;
}
