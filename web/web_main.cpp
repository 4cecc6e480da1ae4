// The module's interface to the page script (grelmont.js). The page calls
// web_start once, then web_animation_frame from every animation frame and
// web_browser_key for every key event; the test interface of the page steps
// frames itself with web_step and feeds virtual-key codes with web_key.
#include <cstring>

#include "web/web_data.h"
#include "web/web_display.h"
#include "web/web_keys.h"
#include "web/web_menu.h"
#include "web/web_session.h"

namespace {

constexpr uint8_t key_sound_switch = 0x4D;  // M

WebSession session;
SoundBank bank;  // the packed effects
WebMenu menu;
// The menu's own sounds (a volume's tick), heard while the pause holds the
// game's mix.
WebMix menu_sounds;
bool in_menu() { return session.paused && !session.ended; }
uint8_t picture[screen_width * screen_height * 4];
// The events of a script's stretch that the test interface plays in one call.
constexpr int32_t play_room = 4096;
WebReplayKey play_events[play_room];
static_assert(sizeof(WebReplayKey) == 8, "the page writes 8 bytes an event");
// A key event's `key` and `code` strings, each zero-terminated, as UTF-8.
char key_strings[128];
// The settings text the page hands over from its localStorage.
char settings_in[web_settings_size];
int32_t kept_high_score = 0;

// The menu shows over the paused picture.
void present() {
  if (session.paused && !session.ended) {
    web_menu_draw(menu);
    present_rgba_pixels(&menu.shown[0][0], screen_width, picture);
  } else {
    present_rgba(picture);
  }
}

// A new game starts with the high score the page keeps.
void keep_high_score() {
  if (session.world.high_score < kept_high_score) session.world.high_score = kept_high_score;
  kept_high_score = session.world.high_score;
}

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
  web_sound_reset(menu_sounds);
  web_menu_start(menu, "");
  present();
  return picture;
}

// The settings: the page writes its kept text (zero-terminated) into
// web_settings_buffer and calls web_settings_load; after a change of the
// menu web_settings_changed is 1 once, and web_settings_text is the text to keep.
char* web_settings_buffer() { return settings_in; }
void web_settings_load() {
  settings_in[sizeof settings_in - 1] = '\0';
  web_menu_start(menu, settings_in);
}
int32_t web_settings_changed() {
  const bool changed = menu.text_changed;
  menu.text_changed = false;
  return changed ? 1 : 0;
}
const char* web_settings_text() { return menu.text; }
// The menu's values, for the page: 0 volume, 1 mute, 2 scale, 3 full
// screen, 4 pause on losing the focus, 5 to 7 the volumes of the effects,
// the march and the hum.
int32_t web_setting(int32_t which) {
  const MenuValues& v = menu.menu.values;
  switch (which) {
    case 0: return v.volume;
    case 1: return v.mute ? 1 : 0;
    case 2: return v.scale;
    case 3: return v.fullscreen ? 1 : 0;
    case 4: return v.pause_on_focus_loss ? 1 : 0;
    case 5:
    case 6:
    case 7: return v.group_volume[which - 5];
    default: return 0;
  }
}

void web_set_high_score(int32_t score) {
  kept_high_score = score;
  keep_high_score();
}
int32_t web_high_score() { return session.world.high_score; }

char* web_key_strings() { return key_strings; }

// Returns the steps run; the picture is new when it is above 0.
int32_t web_animation_frame(double now_ms) {
  web_menu_tick(menu, static_cast<uint32_t>(static_cast<uint64_t>(now_ms)));
  const int32_t steps = web_session_animation_frame(session, now_ms);
  if (steps > 0) keep_high_score();
  if (steps > 0 || (session.paused && !session.ended)) present();
  return steps;
}

// The key event whose strings the page wrote into web_key_strings. While
// paused the menu takes it; otherwise the key presses what it is bound to,
// or, `direct` (the touch controls' buttons), the game key it names.
void web_browser_key(int32_t down, int32_t repeat, int32_t direct) {
  key_strings[sizeof key_strings - 1] = '\0';
  const char* key = key_strings;
  const char* code = key + std::strlen(key) + 1;
  if (code >= key_strings + sizeof key_strings) code = key_strings + sizeof key_strings - 1;
  const uint8_t key_code = web_key_code(key, code);
  // M switches the sound off and on, the one state of the menu's Mute row,
  // unless a capture takes it, a text field types it or the keys bind it.
  const bool menu_takes = session.paused && !session.ended && (menu_capturing(menu.menu) || menu_editing_text(menu.menu));
  if (key_code == key_sound_switch && menu.bindings[key_code] == 0 && !menu_takes) {
    if (down != 0 && repeat == 0) menu_set_mute(menu.menu, !menu.menu.values.mute);
    if (session.paused && !session.ended) {
      present();
      return;
    }
  }
  if (session.paused && !session.ended) {
    switch (web_menu_key(menu, key, key_code, down != 0, repeat != 0)) {
      case WebMenuOutcome::resume: web_session_set_paused(session, false); break;
      case WebMenuOutcome::quit: session.ended = true; break;
      case WebMenuOutcome::none: break;
    }
    present();
    return;
  }
  const bool was_paused = session.paused;
  web_session_key(session, direct != 0 ? key_code : menu.bindings[key_code], down != 0);
  keep_high_score();
  if (session.paused && !was_paused) {
    // No key stays held through the menu, whose keys the game does not see.
    web_release_keys(session.world, session.taps, session.frames);
    menu_open(menu.menu);
    present();
  }
}

void web_focus_lost() {
  if (menu.menu.values.pause_on_focus_loss || session.paused) {
    const bool was_paused = session.paused;
    web_session_focus_lost(session);
    if (!was_paused) menu_open(menu.menu);
    present();
  } else {
    web_release_keys(session.world, session.taps, session.frames);
  }
}

int32_t web_paused() { return session.paused ? 1 : 0; }

// The menu's large layout (1) for a picture shown small, or the usual (0).
void web_menu_large(int32_t large) { menu_set_large(menu.menu, large != 0); }
int32_t web_ended() { return session.ended ? 1 : 0; }

// The sound: the page pulls the mix, `count` samples of 16-bit mono at
// web_sound_rate a time, from the address returned; web_sound_started counts
// the effects started so far, and web_sound_stop fades every sound out.
// While the menu is up the game's mix holds and the menu's plays.
const int16_t* web_sound_render(int32_t count) {
  WebMix& sounds = in_menu() ? menu_sounds : session.sounds;
  web_sound_render(sounds, bank, count);
  return sounds.out;
}
uint32_t web_sound_started() { return session.sounds.mix.started; }
void web_sound_stop() { sound_mix_stop_all(session.sounds.mix); }
int32_t web_sound_rate() { return sound_rate; }
int32_t web_sound_block_room() { return web_sound_block; }
// A change of loudness in the menu: the mix takes it, and with `tick` the
// title cursor's tick is heard at once.
void web_sound_volume(int32_t percent, int32_t tick) {
  sound_mix_set_volume(session.sounds.mix, percent);
  sound_mix_set_volume(menu_sounds.mix, percent);
  if (tick == 0) return;
  SoundEvents events{};
  events.codes[0] = sound_cursor_moved;
  events.count = 1;
  sound_mix_start(in_menu() ? menu_sounds.mix : session.sounds.mix, events);
}

// A group's volume (0 effects, 1 march, 2 hum; 0 to 100) in the mix.
void web_sound_group_volume(int32_t group, int32_t percent) {
  if (group < 0 || group >= sound_group_count) return;
  sound_mix_set_group_volume(session.sounds.mix, static_cast<SoundGroup>(group), percent);
  sound_mix_set_group_volume(menu_sounds.mix, static_cast<SoundGroup>(group), percent);
}

int32_t web_sound_group_gain(int32_t group) {
  return group >= 0 && group < sound_group_count ? session.sounds.mix.group_gain[group] : 0;
}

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

// A script's stretch in one call: the page writes `count` events (at most
// web_play_room; each a frame, then the key's byte and 1 for down, 0 for up,
// in 8 bytes) into web_play_buffer and plays them up to frame `until`
// (web_session_play). Returns the events played.
WebReplayKey* web_play_buffer() { return play_events; }
int32_t web_play_room() { return play_room; }
int32_t web_play(int32_t count, uint32_t until) {
  const int32_t n = count < 0 ? 0 : count > play_room ? play_room : count;
  return web_session_play(session, play_events, n, until);
}

uint32_t web_frames() { return session.frames; }

// Watching a recording (the hall of fame's page): a new game with the
// recording's high score; steps without a picture for seeking, and the
// World's bytes with the frame count, which the page keeps as snapshots to
// seek back to.
void web_watch_start(int32_t high_score) {
  web_session_start(session);
  session.world.high_score = high_score;
  present();
}
void web_watch_step() {
  web_session_step(session, frame_period_ms * session.frames);
  present();
}
void web_step_quiet() {
  web_session_step(session, 30u * session.frames);
  sound_mix_stop_all(session.sounds.mix);
}
void web_present() { present(); }
World* web_world() { return &session.world; }
uint32_t web_world_size() { return sizeof(World); }
void web_set_frames(uint32_t frames) { session.frames = frames; }
int32_t web_game_state() { return session.world.state; }
int32_t web_game_mode() { return session.world.mode; }
int32_t web_hero_x() { return session.world.hero_x; }
int32_t web_score() { return session.world.score; }
}
