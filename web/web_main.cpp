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
SoundBank bank;  // the packed effects
uint8_t picture[screen_width * screen_height * 4];
// A key event's `key` and `code` strings, each zero-terminated, as UTF-8.
char key_strings[128];

void present() { present_rgba(picture); }

}  // namespace

extern "C" {

// Returns the address of the RGBA picture that the page puts on its canvas.
uint8_t* web_start() {
  init_display();
  for (int e = 0; e < sound_event_count; ++e) {
    bank.samples[e] = web_sounds[e].samples;
    bank.length[e] = static_cast<uint32_t>(web_sounds[e].length);
  }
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

// The sound: the page pulls the mix, `count` samples of 16-bit mono at
// web_sound_rate a time, from the address returned; web_sound_started counts
// the effects started so far, and web_sound_stop fades every sound out.
const int16_t* web_sound_render(int32_t count) {
  web_sound_render(session.sounds, bank, count);
  return session.sounds.out;
}
uint32_t web_sound_started() { return session.sounds.mix.started; }
void web_sound_stop() { sound_mix_stop_all(session.sounds.mix); }
int32_t web_sound_rate() { return sound_rate; }
int32_t web_sound_block_room() { return web_sound_block; }

// The test interface: frames stepped by hand, on the runner's clock of 30 ms
// a frame.
void web_step() {
  web_session_step(session, 30u * session.frames);
  present();
}

// A script's event, delivered as the headless runner delivers it: straight
// to the key state, no tap held back, no pause key.
void web_key(int32_t virtual_key, int32_t down) {
  const auto key = static_cast<uint8_t>(virtual_key & 0xFF);
  if (down != 0) key_event_down(session.world, key);
  else key_event_up(session.world, key);
}

uint32_t web_frames() { return session.frames; }
int32_t web_game_state() { return session.world.state; }
int32_t web_game_mode() { return session.world.mode; }
int32_t web_hero_x() { return session.world.hero_x; }
int32_t web_score() { return session.world.score; }
}
