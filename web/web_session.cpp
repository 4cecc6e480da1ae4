#include "web/web_session.h"

#include <cstring>

#include "common/frame_pictures.h"
#include "draw/draw.h"

namespace {

constexpr uint8_t key_p = 0x50;

}  // namespace

void web_session_start(WebSession& s) {
  init_world(s.world);
  forget_taps(s.taps);
  std::memset(&s.sounds, 0, sizeof s.sounds);
  s.frames = 0;
  s.last_drawn = true;
  s.last_clock_ms = 0;
  s.clock_started = false;
  s.paused = false;
  s.ended = false;
}

void web_session_step(WebSession& s, uint32_t clock_ms, FramePicture picture) {
  s.before_step = s.world;
  s.last_drawn = frame_drawn(s.world, picture);
  if (!step_frame(s.world, clock_ms, picture)) {
    s.world = s.before_step;
    step_frame(s.world, clock_ms, FramePicture::read);
    s.last_drawn = true;
  }
  s.last_clock_ms = clock_ms;
  queue_frame_sounds(s.sounds, s.before_step, s.world);
  ++s.frames;
  web_keys_after_frame(s.world, s.taps);
}

void web_session_draw_last(WebSession& s) {
  if (s.frames == 0 || s.last_drawn) return;
  static World again;
  again = s.before_step;
  // A frame left out is a play frame that stays in play: it draws on
  // nothing before it, and the flip it was spared happens now.
  step_frame(again, s.last_clock_ms, FramePicture::read);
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

void web_session_key(WebSession& s, uint8_t key, bool down) {
  if (key == 0) return;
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
  web_release_keys(s.world, s.taps, s.frames);
  web_session_set_paused(s, true);
}

void web_session_set_paused(WebSession& s, bool paused) {
  s.paused = paused;
  s.clock_started = false;  // no catching up on the paused time
}
