// What a frame sounds like: the sound events of the frame's record of what
// happened (game/frame_events.h), and the one table of sound effects that
// every player (desktop, runner, web page) uses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/frame_period.h"

struct FrameEvents;
struct World;

enum SoundEvent : uint8_t {
  sound_hero_shot,          // a single or triple hero shot leaves the cannon
  sound_invader_bullet,     // the invaders fire (one sound for the frame's volley)
  sound_invader_destroyed,  // a shot or the big bomb kills one or more invaders
  sound_hero_hit,           // a bullet, the beam or the star hits the hero, who lives on
  sound_hero_destroyed,     // the hero's hit points run out
  sound_march_0,            // a beat of the formation's march while most of it stands;
  sound_march_1,            // march_1 to march_3 rise and weigh more as it thins
  sound_march_2,
  sound_march_3,
  sound_ufo_flying,         // the UFO comes up: its hum loops until sound_ufo_gone
  sound_ufo_gone,           // the UFO is no longer up (it left, was hit, or play ended)
  sound_ufo_destroyed,      // a shot or the big bomb brings the UFO down
  sound_beam_launched,      // the UFO drops its beam
  sound_beam_hit,           // the beam hits the hero (again in every frame in range)
  sound_star_launched,      // the invaders launch the star
  sound_star_steered,       // a steering press turns the star
  sound_star_hit,           // the star hits the hero
  sound_bomb_launched,      // the hero launches the big bomb
  sound_bomb_exploded,      // the big bomb bursts at the top of the screen
  sound_time_stop_started,  // "THE WORLD" begins
  sound_time_stop_ended,    // time runs again
  sound_level_up,           // a thousand points: a hit point and a shot slot
  sound_stage_cleared,      // a stage ends and the game goes on to the next
  sound_dead_end,           // a game ends and goes back to the title screen
  sound_cursor_moved,       // the title screen's mode cursor moves
  sound_game_started,       // a mode is chosen on the title screen
  sound_event_count,
};

// The events of one frame, each at most once, in the order of the enum.
struct SoundEvents {
  uint8_t count;
  SoundEvent codes[sound_event_count];
};

// Lists the sound events of a frame whose step filled `frame`.
void sound_events(const FrameEvents& frame, SoundEvents& events);

// Whether the UFO's hum should be sounding for this World: a player that
// re-simulates frames sets the loop from the newest World instead of from
// the edges, which a rollback may cancel.
bool sound_ufo_hum_wanted(const World& w);

enum class SoundPlay : uint8_t {
  once,       // plays the effect's file once
  loop,       // plays the effect's file over and over on its one channel
  stop_loop,  // no file: stops the loop of the effect named by `stops`
};

// How one event sounds. Every effect has channels of its own (`voices`, used
// in turn), so a burst of events never cuts another effect; a repeated event
// takes the next of its voices, the oldest one.
struct SoundEffect {
  const char* file;  // in the sounds folder beside the pictures; nullptr for stop_loop
  SoundPlay play;
  uint8_t voices;
  SoundEvent stops;  // for stop_loop only
};

extern const SoundEffect sound_effects[sound_event_count];

// Every effect's file is 16-bit mono PCM at this rate; a frame of the runner's
// sound track is 30 ms of it.
constexpr int sound_rate = 44100;
constexpr int sound_frame_samples = sound_rate * static_cast<int>(frame_period_ms) / 1000;
constexpr const char* sound_folder = "sounds";

// The file of an effect in the sounds folder of `asset_directory` (the
// working directory when nullptr or empty), written into `path`.
void sound_effect_path(const char* asset_directory, int effect, char* path, std::size_t size);

// The channels of all effects together, and the first channel of one.
int sound_channel_count();
int sound_first_channel(SoundEvent effect);

// The round-robin state of every effect's voices: which channel it plays next.
struct SoundVoices {
  uint8_t next[sound_event_count];
};

// The channel that the event plays on (or, for stop_loop, the loop to stop),
// moving the effect's turn on to its next voice.
int sound_take_channel(SoundVoices& voices, SoundEvent event);
