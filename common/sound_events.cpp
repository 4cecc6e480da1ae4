#include "common/sound_events.h"

#include <cstdio>

#include "game/rules.h"
#include "game/world.h"

namespace {

bool playing(const World& w) { return w.state == state_play; }

// Whether the invader side of the play frame ran: the gate skips it while a
// time stop is in force, and a Return held in normal or versus mode starts
// one on the hero side, before the gate, when none is running.
bool invader_side_ran(const World& b) {
  if (!playing(b) || b.time_stop != 0) return false;
  return b.mode == mode_invader || !held(b, key_return);
}

bool column_alive(const World& w, int c) {
  for (int r = 0; r < grid_rows; ++r)
    if (alive(w, c, r)) return true;
  return false;
}

bool any_alive(const World& w) {
  for (int c = 0; c < grid_columns; ++c)
    if (column_alive(w, c)) return true;
  return false;
}

// The hero's shot leaves only when the cooldown has run down (to 0 or less
// after the frame's countdown), and leaving sets it to 3 or 4.
bool hero_fired(const World& b, const World& a) {
  return playing(b) && b.shot_cooldown <= 1 && a.shot_cooldown >= 3;
}

// Normal mode fires at most one bullet a frame: the aimed shot when slot 0 is
// free and an invader lives (liveness does not change after the fire), else a
// random shot, whose last draw of the shared generator picked the column: it
// fired when that column holds a living invader.
bool normal_mode_fired(const World& b, const World& a) {
  if (b.fire_cooldown > 1) return false;
  if (b.bullet_active[0] == 0 && any_alive(a)) return true;
  if (a.random_state == b.random_state) return false;
  const int32_t r = static_cast<int32_t>((a.random_state >> 16) & 0x7FFFu);
  return column_alive(a, (11 * r - 11) / 32767);
}

// The invader player's fire sets the cooldown to 1 or more, and only fire does.
bool player_fired(const World& b, const World& a) {
  return held(b, key_x) && b.fire_cooldown <= 1 && a.fire_cooldown >= 1;
}

bool invaders_fired(const World& b, const World& a) {
  if (!invader_side_ran(b)) return false;
  return b.mode == mode_normal ? normal_mode_fired(b, a) : player_fired(b, a);
}

// Kills happen on the hero side, so a killed invader was alive at the start.
// It is dead at the end, or, revived on the invader side of the same frame,
// alive with the explosion timer that the kill set (a living invader's timer
// does not otherwise change).
bool invader_killed(const World& b, const World& a) {
  if (!playing(b)) return false;
  for (int c = 0; c < grid_columns; ++c)
    for (int r = 0; r < grid_rows; ++r)
      if (alive(b, c, r) && (!alive(a, c, r) || a.invader_burst[c][r] != b.invader_burst[c][r]))
        return true;
  return false;
}

bool hero_destroyed(const World& b, const World& a) { return playing(b) && b.hp > 0 && a.hp <= 0; }

// Every hit sets the hero's explosion to 50 frames, and the frame's drawing
// takes one off; the countdown alone never shows 49 after a play frame.
bool hero_hit(const World& b, const World& a) { return playing(b) && a.hero_burst_timer == 49; }

// The beam moves before its test, so its place after the frame is where it
// hit; the hero's x at the hit is the explosion's x (a defeat moves the hero).
bool beam_hit(const World& b, const World& a) {
  if (!invader_side_ran(b) || a.beam_active != 1 || !hero_hit(b, a)) return false;
  const int64_t bx = a.beam_x, by = a.beam_y, hx = a.hero_burst_x, hy = b.hero_y;
  return by < hy && hy < by + beam_reach && bx - strike_left < hx && hx < bx + beam_reach;
}

// A new beam starts at y 40 and falls once in its first frame.
bool beam_launched(const World& b, const World& a) {
  const int32_t fall = b.mode == mode_normal ? 16 : 26;
  return invader_side_ran(b) && a.beam_active == 1 && a.beam_y == 40 + fall;
}

bool ufo_up(const World& w) { return playing(w) && w.ufo_active == 1; }

// Shots and the bomb show the UFO's explosion; leaving at the right edge does not.
bool ufo_destroyed(const World& b, const World& a) {
  return playing(b) && b.ufo_active == 1 && a.ufo_active == 0 && a.ufo_burst > 0;
}

bool star_launched(const World& b, const World& a) {
  return playing(b) && b.star_active == 0 && a.star_active == 1;
}

// Every steering press, and nothing else in flight, adds to the boost.
bool star_steered(const World& b, const World& a) {
  return playing(b) && b.star_active == 1 && a.star_boost > b.star_boost;
}

// A star ends by leaving its area or by hitting the hero.
bool star_hit(const World& b, const World& a) {
  if (!playing(b) || b.star_active != 1 || a.star_active != 0) return false;
  return a.star_x > -300 && a.star_x < 940 && a.star_y > -500 && a.star_y < 980;
}

// A launch places the bomb at the hero and moves it in the same frame; the end
// of a stage in that frame can clear bomb_active again, not the position.
bool bomb_launched(const World& b, const World& a) {
  return playing(b) && b.bomb_active == 0 &&
         (a.bomb_active == 1 || a.bomb_x != b.bomb_x || a.bomb_y != b.bomb_y);
}

bool bomb_exploded(const World& b, const World& a) {
  return playing(b) && b.bomb_active == 1 && a.bomb_active == 0 && a.bomb_y <= 0;
}

int64_t floor_div(int32_t x, int32_t d) { return x >= 0 ? x / d : -((-int64_t{x} + d - 1) / d); }

// The first living invader in the visiting order, or false.
bool first_living(const World& w, int& column, int& row) {
  for (int r = 0; r < grid_rows; ++r)
    for (int c = 0; c < grid_columns; ++c)
      if (alive(w, c, r)) {
        column = c;
        row = r;
        return true;
      }
  return false;
}

// The width of the beat in player modes: a steered formation glides, and it
// beats each time it crosses a multiple of this many pixels, so it beats the
// faster the faster it goes.
constexpr int32_t glide_beat_px = 24;

// A march step gives a beat on one of four pitches: in normal mode by the
// formation's x (every step moves it one pixel), in player modes by the
// stretch of the glide it reached.
int march_beat(const World& b, const World& a) {
  if (!invader_side_ran(b)) return -1;
  int c = 0, r = 0;
  if (b.mode == mode_normal) {
    const bool step = b.march_timer <= 0 || int64_t{b.march_timer} - b.march_speed <= 0;
    if (!step) return -1;
    if (!first_living(a, c, r)) return 0;
    return ((a.invader_x[c][r] % 4) + 4) % 4;
  }
  if (!first_living(a, c, r) || !alive(b, c, r)) return -1;
  const int64_t before = floor_div(b.invader_x[c][r], glide_beat_px);
  const int64_t after = floor_div(a.invader_x[c][r], glide_beat_px);
  if (before == after) return -1;
  return static_cast<int>(((after % 4) + 4) % 4);
}

void add(SoundEvents& events, SoundEvent code) { events.codes[events.count++] = code; }

void play_events(const World& b, const World& a, SoundEvents& e) {
  const bool destroyed = hero_destroyed(b, a);
  if (hero_fired(b, a)) add(e, sound_hero_shot);
  if (invaders_fired(b, a)) add(e, sound_invader_bullet);
  if (invader_killed(b, a)) add(e, sound_invader_destroyed);
  if (hero_hit(b, a) && !destroyed) add(e, sound_hero_hit);
  if (destroyed) add(e, sound_hero_destroyed);
  const int beat = march_beat(b, a);
  if (beat >= 0) add(e, static_cast<SoundEvent>(sound_march_0 + beat));
  if (!ufo_up(b) && ufo_up(a)) add(e, sound_ufo_flying);
  if (ufo_up(b) && !ufo_up(a)) add(e, sound_ufo_gone);
  if (ufo_destroyed(b, a)) add(e, sound_ufo_destroyed);
  if (beam_launched(b, a)) add(e, sound_beam_launched);
  if (beam_hit(b, a)) add(e, sound_beam_hit);
  if (star_launched(b, a)) add(e, sound_star_launched);
  if (star_steered(b, a)) add(e, sound_star_steered);
  if (star_hit(b, a)) add(e, sound_star_hit);
  if (bomb_launched(b, a)) add(e, sound_bomb_launched);
  if (bomb_exploded(b, a)) add(e, sound_bomb_exploded);
  if (b.time_stop == 0 && a.time_stop == 1) add(e, sound_time_stop_started);
  if (b.time_stop == 1 && a.time_stop == 0) add(e, sound_time_stop_ended);
  if (a.level_ups > b.level_ups) add(e, sound_level_up);
  const bool ended = a.state == state_stage_over || a.state == state_match_over;
  if (ended && a.carry_over == 1) add(e, sound_stage_cleared);
  if (ended && a.carry_over == 0) add(e, sound_dead_end);
}

}  // namespace

const SoundEffect sound_effects[sound_event_count] = {
    {"hero_shot.wav", SoundPlay::once, 2, sound_event_count},
    {"invader_bullet.wav", SoundPlay::once, 2, sound_event_count},
    {"invader_destroyed.wav", SoundPlay::once, 3, sound_event_count},
    {"hero_hit.wav", SoundPlay::once, 2, sound_event_count},
    {"hero_destroyed.wav", SoundPlay::once, 1, sound_event_count},
    {"march_0.wav", SoundPlay::once, 1, sound_event_count},
    {"march_1.wav", SoundPlay::once, 1, sound_event_count},
    {"march_2.wav", SoundPlay::once, 1, sound_event_count},
    {"march_3.wav", SoundPlay::once, 1, sound_event_count},
    {"ufo_flying.wav", SoundPlay::loop, 1, sound_event_count},
    {nullptr, SoundPlay::stop_loop, 0, sound_ufo_flying},
    {"ufo_destroyed.wav", SoundPlay::once, 1, sound_event_count},
    {"beam_launched.wav", SoundPlay::once, 1, sound_event_count},
    {"beam_hit.wav", SoundPlay::once, 2, sound_event_count},
    {"star_launched.wav", SoundPlay::once, 1, sound_event_count},
    {"star_steered.wav", SoundPlay::once, 2, sound_event_count},
    {"star_hit.wav", SoundPlay::once, 1, sound_event_count},
    {"bomb_launched.wav", SoundPlay::once, 1, sound_event_count},
    {"bomb_exploded.wav", SoundPlay::once, 1, sound_event_count},
    {"time_stop_started.wav", SoundPlay::once, 1, sound_event_count},
    {"time_stop_ended.wav", SoundPlay::once, 1, sound_event_count},
    {"level_up.wav", SoundPlay::once, 1, sound_event_count},
    {"stage_cleared.wav", SoundPlay::once, 1, sound_event_count},
    {"dead_end.wav", SoundPlay::once, 1, sound_event_count},
    {"cursor_moved.wav", SoundPlay::once, 2, sound_event_count},
    {"game_started.wav", SoundPlay::once, 1, sound_event_count},
};

void sound_events(const World& before, const World& after, SoundEvents& events) {
  events.count = 0;
  if (before.state == state_title) {
    if (after.mode != before.mode) add(events, sound_cursor_moved);
    if (after.state == state_stage_setup) add(events, sound_game_started);
    return;
  }
  // A stage setup brings the UFO of an invader-mode stage back up.
  if (before.state == state_stage_setup && ufo_up(after)) add(events, sound_ufo_flying);
  if (playing(before)) play_events(before, after, events);
}

int sound_channel_count() { return sound_first_channel(sound_event_count); }

int sound_first_channel(SoundEvent effect) {
  int channel = 0;
  for (int e = 0; e < effect; ++e) channel += sound_effects[e].voices;
  return channel;
}

int sound_take_channel(SoundVoices& voices, SoundEvent event) {
  const SoundEffect& effect = sound_effects[event];
  if (effect.play == SoundPlay::stop_loop) return sound_first_channel(effect.stops);
  const int channel = sound_first_channel(event) + voices.next[event];
  voices.next[event] = static_cast<uint8_t>((voices.next[event] + 1) % effect.voices);
  return channel;
}

bool sound_ufo_hum_wanted(const World& w) { return ufo_up(w); }

void sound_effect_path(const char* asset_directory, int effect, char* path, std::size_t size) {
  const bool here = asset_directory == nullptr || *asset_directory == '\0';
  std::snprintf(path, size, "%s/%s/%s", here ? "." : asset_directory, sound_folder, sound_effects[effect].file);
}
