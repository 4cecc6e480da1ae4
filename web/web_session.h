// The game of the page: the World, its key state, the frame clock, pause.
//
// The page calls web_session_animation_frame from every animation frame with
// the page's clock; the game steps once for every 30 ms of it. After a gap
// (a hidden tab, a stalled machine) it catches up at most a few steps and
// drops the rest, and a gap of a second or more pauses it, as losing the
// keyboard does. P and Pause pause and resume; Escape ends the game, and the
// next key press starts a new one.
#pragma once

#include <cstdint>

#include "game/frame_period.h"
#include "common/frame_pictures.h"
#include "game/world.h"
#include "web/web_input.h"
#include "web/web_sound.h"

constexpr double web_frame_period_ms = frame_period_ms;
constexpr int32_t web_max_catch_up_steps = 4;
constexpr double web_stall_pause_ms = 1000.0;

// The frames the test interface stepped since a recent one, to step them
// again for a picture that was left out: the World at the start of `first`
// and the key events fed since, each before the step of its frame.
constexpr uint32_t web_replay_frames = 64;
constexpr int32_t web_replay_room = 256;
struct WebReplayKey {
  uint32_t frame;
  uint8_t key;
  uint8_t down;
};
struct WebReplay {
  bool valid;
  uint32_t first;
  World start;
  int32_t count;
  WebReplayKey keys[web_replay_room];
};

struct WebSession {
  World world;
  bool last_drawn;    // whether the last frame's picture was drawn
  WebReplay replay;   // the test interface's frames since a recent one
  TapKeys taps;
  WebMix sounds;
  uint32_t frames;        // frame_step calls so far
  double next_step_ms;    // page clock of the next step
  bool clock_started;     // next_step_ms holds a time
  bool paused;
  bool ended;
};

// A new game: the World's start values, no key held, no sound playing, not
// paused.
void web_session_start(WebSession& s);

// One frame: frame_step with the clock, the flip, the frame's sounds started,
// the held-back key-ups.
void web_session_step(WebSession& s, uint32_t clock_ms);

// The test interface's frame, on the runner's clock of 30 ms a frame, as the
// headless runner steps one without outputs: no sound queued (the page plays
// none in that mode), the picture drawn only where a later one is built on
// it (common/frame_pictures.h).
void web_session_test_step(WebSession& s);

// A key event of the test interface: straight to the key state, as the
// runner delivers a script's, no tap held back.
void web_session_test_key(WebSession& s, uint8_t key, bool down);

// A script's stretch played by the test interface in one call: up to frame
// `until`, each of the `count` events (in the order of their frames) given
// before the step of its frame, as web_session_test_key and
// web_session_test_step give them one at a time; the events of frame
// `until` itself are given too, the frame not stepped. Returns the events
// given; those of later frames are left for the next call.
int32_t web_session_play(WebSession& s, const WebReplayKey* events, int32_t count, uint32_t until);

// Draws the last frame's picture if it was left out, by stepping again on a
// copy from the World of a recent frame: the game goes on unchanged.
void web_session_draw_last(WebSession& s);

// Runs the steps due at the page clock `now_ms`; returns how many ran.
int32_t web_session_animation_frame(WebSession& s, double now_ms);

// A key event of the page, as a virtual-key code (0 for keys the game ignores).
void web_session_key(WebSession& s, uint8_t key, bool down);

// The page lost the keyboard or was hidden: every key released, paused.
void web_session_focus_lost(WebSession& s);

void web_session_set_paused(WebSession& s, bool paused);
