// The module's interface to the page script (grelmont.js). The page calls
// web_start once, then web_animation_frame from every animation frame and
// web_browser_key for every key event; the test interface of the page steps
// frames itself with web_step and feeds virtual-key codes with web_key.
#include <cstring>

#include "web/web_data.h"
#include "web/web_display.h"
#include "web/web_keys.h"
#include "web/web_session.h"

namespace {

WebSession session;
uint8_t picture[screen_width * screen_height * 4];
// A key event's `key` and `code` strings, each zero-terminated, as UTF-8.
char key_strings[128];

void present() { present_rgba(picture); }

}  // namespace

extern "C" {

// Returns the address of the RGBA picture that the page puts on its canvas.
uint8_t* web_start() {
  init_display();
  web_session_start(session);
  present();
  return picture;
}

char* web_key_strings() { return key_strings; }

// Returns the steps run; the picture is new when it is above 0.
int32_t web_animation_frame(double now_ms) {
  const int32_t steps = web_session_animation_frame(session, now_ms);
  if (steps > 0) present();
  return steps;
}

// The key event whose strings the page wrote into web_key_strings.
void web_browser_key(int32_t down) {
  key_strings[sizeof key_strings - 1] = '\0';
  const char* key = key_strings;
  const char* code = key + std::strlen(key) + 1;
  if (code >= key_strings + sizeof key_strings) code = key_strings + sizeof key_strings - 1;
  web_session_key(session, virtual_key_of_browser_key(key, code), down != 0);
}

void web_focus_lost() { web_session_focus_lost(session); }

int32_t web_paused() { return session.paused ? 1 : 0; }
int32_t web_ended() { return session.ended ? 1 : 0; }

// The sounds queued since the page last took them: web_sound_count plays of
// two bytes each (event, channel) at web_sound_plays.
int32_t web_sound_count() { return session.sounds.count; }
const WebSoundPlay* web_sound_plays() { return session.sounds.plays; }
void web_sound_taken() { session.sounds.count = 0; }

// The effects: samples (16-bit mono at web_sound_rate), how each plays
// (0 once, 1 loop, 2 stop a loop), and the channels of all of them.
const int16_t* web_sound_samples(int32_t event) {
  return event >= 0 && event < sound_event_count ? web_sounds[event].samples : nullptr;
}
int32_t web_sound_length(int32_t event) {
  return event >= 0 && event < sound_event_count ? web_sounds[event].length : 0;
}
int32_t web_sound_mode(int32_t event) {
  return event >= 0 && event < sound_event_count ? static_cast<int32_t>(sound_effects[event].play) : 0;
}
int32_t web_sound_events() { return sound_event_count; }
int32_t web_sound_channels() { return sound_channel_count(); }
int32_t web_sound_rate() { return sound_rate; }

// The test interface: frames stepped by hand, on the runner's clock of 30 ms
// a frame, as the headless runner steps them (web_session_test_step);
// web_picture draws the last frame's picture if it was left out and
// converts it for the canvas.
void web_step(int32_t count) {
  for (int32_t i = 0; i < count; ++i) web_session_test_step(session);
}

void web_picture() {
  web_session_draw_last(session);
  present();
}

// A script's event, delivered as the headless runner delivers it: straight
// to the key state, no tap held back, no pause key.
void web_key(int32_t virtual_key, int32_t down) {
  web_session_test_key(session, static_cast<uint8_t>(virtual_key & 0xFF), down != 0);
}

uint32_t web_frames() { return session.frames; }
int32_t web_game_state() { return session.world.state; }
int32_t web_game_mode() { return session.world.mode; }
int32_t web_hero_x() { return session.world.hero_x; }
int32_t web_score() { return session.world.score; }
}
