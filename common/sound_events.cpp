/*
 * Turns one frame's record of events into a short list of sound codes, and holds the constant
 * table that says how each code is played. The list is built from plain event pairs, with the
 * hero's hit or end and the march beat worked out in between. The channel functions lay the
 * effects' voices side by side, in table order, and pick the voice for each start. The only state
 * that lasts between frames is the caller's SoundVoices.
 */
#include "common/sound_events.h"

#include <cstdio>

#include "game/frame_events.h"
#include "game/world.h"

namespace {

// Rounds down where plain division rounds toward zero, so the cells on both sides of 0 are equally
// wide: -1 by 8 gives -((1 + 7) / 8) = -1, not 0. Widening before the negation keeps the lowest
// int32_t from overflowing. The divisor must be positive.
int64_t floor_div(int32_t x, int32_t d) { return x >= 0 ? x / d : -((-int64_t{x} + d - 1) / d); }

// The march's urgency, 0 to 3, rises as the formation thins: it picks the
// beat's pitch and weight (march_0 to march_3) and its width.
int march_urgency(int32_t invaders_left) {
  // Each bound belongs to the more urgent side: 41 gives 0, 40 gives 1, 20 gives 2, 8 gives 3.
  return invaders_left > 40 ? 0 : invaders_left > 20 ? 1 : invaders_left > 8 ? 2 : 3;
}

// The formation beats each time its leader crosses a multiple of the beat's
// width, so the beat follows the formation's own speed: in normal mode every
// step moves it one pixel, in player modes it glides by the root of its
// speed. The width shrinks as the formation thins, so the march hurries.
constexpr int32_t step_beat_px[4] = {8, 6, 4, 2};
constexpr int32_t glide_beat_px[4] = {32, 24, 16, 10};

// Returns the urgency of the beat due in this frame, or -1 for none. A step takes precedence when
// a glide is noted too.
int march_beat(const FrameEvents& f) {
  const bool stepped = event_noted(f, event_march_step);
  if (!stepped && !event_noted(f, event_formation_glided)) return -1;
  if (f.lead == 0) return -1;
  const int urgency = march_urgency(f.invaders_left);
  const int32_t width = stepped ? step_beat_px[urgency] : glide_beat_px[urgency];
  // Comparing cells instead of testing for a multiple catches a move that jumps over one: with
  // width 32, 30 to 35 goes from cell 0 to 1. Both ends use the same width, so a change of width
  // alone makes no beat.
  if (floor_div(f.lead_from_x, width) == floor_div(f.lead_to_x, width)) return -1;
  return urgency;
}

// Has no bounds check: the array holds one slot per code, so a code must not be added twice in a
// frame.
void add(SoundEvents& events, SoundEvent code) { events.codes[events.count++] = code; }

// The sound events that are one event of the frame each, in the enum's order.
struct Direct {
  FrameEvent event;
  SoundEvent sound;
};

constexpr Direct direct_before_march[] = {
    {event_hero_shot, sound_hero_shot},
    {event_invader_bullet, sound_invader_bullet},
    {event_invader_destroyed, sound_invader_destroyed},
};

constexpr Direct direct_after_march[] = {
    {event_ufo_flying, sound_ufo_flying},
    {event_ufo_gone, sound_ufo_gone},
    {event_ufo_destroyed, sound_ufo_destroyed},
    {event_beam_launched, sound_beam_launched},
    {event_beam_hit, sound_beam_hit},
    {event_star_launched, sound_star_launched},
    {event_star_steered, sound_star_steered},
    {event_star_hit, sound_star_hit},
    {event_bomb_launched, sound_bomb_launched},
    {event_bomb_exploded, sound_bomb_exploded},
    {event_time_stop_started, sound_time_stop_started},
    {event_time_stop_ended, sound_time_stop_ended},
    {event_level_up, sound_level_up},
    {event_stage_cleared, sound_stage_cleared},
    {event_dead_end, sound_dead_end},
    {event_cursor_moved, sound_cursor_moved},
    {event_game_started, sound_game_started},
};

}  // namespace

// Indexed by SoundEvent, so the rows must keep the enum's order; a missing row would still compile
// and leave a zeroed one at the end. In the last field, sound_event_count means that no loop is
// stopped.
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

void sound_events(const FrameEvents& f, SoundEvents& events) {
  events.count = 0;
  for (const Direct& d : direct_before_march)
    if (event_noted(f, d.event)) add(events, d.sound);
  // A hit that ends the hero sounds as his end alone.
  const bool destroyed = event_noted(f, event_hero_destroyed);
  if (event_noted(f, event_hero_hit) && !destroyed) add(events, sound_hero_hit);
  if (destroyed) add(events, sound_hero_destroyed);
  const int beat = march_beat(f);
  // Relies on the four march codes being consecutive in the enum: beat 2 gives sound_march_2.
  if (beat >= 0) add(events, static_cast<SoundEvent>(sound_march_0 + beat));
  for (const Direct& d : direct_after_march)
    if (event_noted(f, d.event)) add(events, d.sound);
}

int sound_channel_count() { return sound_first_channel(sound_event_count); }

// Sums the voices of the effects before this one: sound_invader_destroyed starts at 2 + 2 = 4 and
// owns channels 4 to 6. Passing sound_event_count gives the total.
int sound_first_channel(SoundEvent effect) {
  int channel = 0;
  for (int e = 0; e < effect; ++e) channel += sound_effects[e].voices;
  return channel;
}

int sound_take_channel(SoundVoices& voices, SoundEvent event) {
  const SoundEffect& effect = sound_effects[event];
  // Must come before the turn is taken: a stop_loop row has 0 voices, and the remainder below
  // would divide by zero. The first channel is the right one only while the loop has a single
  // voice.
  if (effect.play == SoundPlay::stop_loop) return sound_first_channel(effect.stops);
  const int channel = sound_first_channel(event) + voices.next[event];
  voices.next[event] = static_cast<uint8_t>((voices.next[event] + 1) % effect.voices);
  return channel;
}

bool sound_ufo_hum_wanted(const World& w) { return w.state == state_play && w.ufo_active == 1; }

// The effect must have a file, so not a stop_loop row. A path longer than the buffer is cut to
// fit.
void sound_effect_path(const char* asset_directory, int effect, char* path, std::size_t size) {
  const bool here = asset_directory == nullptr || *asset_directory == '\0';
  std::snprintf(path, size, "%s/%s/%s", here ? "." : asset_directory, sound_folder, sound_effects[effect].file);
}
