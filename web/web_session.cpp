#include "web/web_session.h"

#include <cstring>

#include "common/key_codes.h"
#include "common/frame_pictures.h"
#include "draw/draw.h"

namespace {

constexpr uint8_t key_p = key_of_character('P');

}  // namespace

void web_session_start(WebSession& s) {
  init_world(s.world);
  forget_taps(s.taps);
  web_sound_reset(s.sounds);
  s.frames = 0;
  s.last_drawn = true;
  s.replay.valid = false;
  s.clock_started = false;
  s.paused = false;
  s.ended = false;
}

void web_session_step(WebSession& s, uint32_t clock_ms) {
  s.replay.valid = false;
  s.last_drawn = true;
  frame_step(s.world, clock_ms);
  flip_frame();
  web_sound_frame(s.sounds, frame_events);
  ++s.frames;
  web_keys_after_frame(s.world, s.taps);
}

namespace {

void forget_replay(WebSession& s);

// Steps the frames from the replay's first one up to `frame` again on a copy,
// `frame` with its picture; the copy ends as the game did, and is dropped.
void step_again_to(WebSession& s, uint32_t frame) {
  static World again;
  again = s.replay.start;
  int32_t next = 0;
  for (uint32_t f = s.replay.first; f <= frame; ++f) {
    for (; next < s.replay.count && s.replay.keys[next].frame == f; ++next) {
      if (s.replay.keys[next].down != 0) key_event_down(again, s.replay.keys[next].key);
      else key_event_up(again, s.replay.keys[next].key);
    }
    step_frame(again, frame_period_ms * f, f == frame ? FramePicture::read : FramePicture::none);
  }
}

}  // namespace

void web_session_test_step(WebSession& s) {
  WebReplay& r = s.replay;
  if (!r.valid || s.frames - r.first >= web_replay_frames) {
    r.valid = true;
    r.first = s.frames;
    r.start = s.world;
    r.count = 0;
  }
  s.last_drawn = frame_drawn(s.world, FramePicture::unread);
  if (!step_frame(s.world, frame_period_ms * s.frames, FramePicture::unread)) {
    // A play frame that ended play: the waiting screen after it draws on its picture.
    step_again_to(s, s.frames);
    s.last_drawn = true;
  }
  ++s.frames;
  web_keys_after_frame(s.world, s.taps);
}

void web_session_test_key(WebSession& s, uint8_t key, bool down) {
  WebReplay& r = s.replay;
  if (r.valid && r.count == web_replay_room) forget_replay(s);
  if (r.valid) r.keys[r.count++] = WebReplayKey{s.frames, key, static_cast<uint8_t>(down)};
  if (down) key_event_down(s.world, key);
  else key_event_up(s.world, key);
}

int32_t web_session_play(WebSession& s, const WebReplayKey* events, int32_t count, uint32_t until) {
  int32_t next = 0;
  for (;;) {
    for (; next < count && events[next].frame <= s.frames; ++next) {
      web_session_test_key(s, events[next].key, events[next].down != 0);
    }
    if (s.frames >= until) return next;
    web_session_test_step(s);
  }
}

void web_session_draw_last(WebSession& s) {
  if (s.frames == 0 || s.last_drawn) return;
  // Left out only by web_session_test_step, whose replay covers it: a play
  // frame that stayed in play, which draws on no picture before it.
  if (s.replay.valid && s.replay.first < s.frames) step_again_to(s, s.frames - 1);
  s.last_drawn = true;
}

int32_t web_session_animation_frame(WebSession& s, double now_ms) {
  if (s.paused || s.ended) return 0;
  if (!s.clock_started) {
    s.clock_started = true;
    s.next_step_ms = now_ms;
  }
  const bool stalled = now_ms - s.next_step_ms >= web_stall_pause_ms;
  int32_t steps = 0;
  for (; steps < web_max_catch_up_steps && now_ms >= s.next_step_ms; ++steps) {
    web_session_step(s, static_cast<uint32_t>(static_cast<uint64_t>(s.next_step_ms)));
    s.next_step_ms += web_frame_period_ms;
  }
  if (now_ms >= s.next_step_ms) s.next_step_ms = now_ms + web_frame_period_ms;
  if (stalled) web_session_focus_lost(s);
  return steps;
}

namespace {

// Ends the replay, its last frame drawn first: what comes next is not in it.
void forget_replay(WebSession& s) {
  web_session_draw_last(s);
  s.replay.valid = false;
}

}  // namespace

void web_session_key(WebSession& s, uint8_t key, bool down) {
  if (key == 0) return;
  forget_replay(s);
  if (s.ended) {
    if (down) web_session_start(s);
    return;
  }
  if (key == key_p || key == key_pause) {
    if (down) web_session_set_paused(s, !s.paused);
    return;
  }
  if (key == key_escape) {
    if (down) s.ended = true;
    return;
  }
  if (down) web_key_down(s.world, s.taps, key, s.frames);
  else web_key_up(s.world, s.taps, key, s.frames);
}

void web_session_focus_lost(WebSession& s) {
  forget_replay(s);
  web_release_keys(s.world, s.taps, s.frames);
  web_session_set_paused(s, true);
}

void web_session_set_paused(WebSession& s, bool paused) {
  s.paused = paused;
  s.clock_started = false;  // no catching up on the paused time
}
