// The sound events of a frame: small World set-ups, one real frame_step, and
// the sound events of what the step noted.
#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <vector>

#include "common/sound_events.h"
#include "game/frame_events.h"
#include "world_fixture.h"

namespace {

// Checks which sounds a frame of play gives. For a row of the table a World is prepared, set_up
// brings it to the brink of a situation, a single frame_step runs it, and sound_events turns what
// the step noted in frame_events into codes. The notes are read right after the step they belong
// to. Other tests count march beats over 300 frames and check, without a World, that the effects
// do not share channels.
constexpr int32_t title = -1;

// A case judges just the codes it lists: one in neither present nor absent may be heard or not,
// such as a march step during a hit on the hero.
struct Case {
  const char* name;
  int32_t mode;  // title: the title screen of a fresh World
  void (*set_up)(World& w);
  std::vector<SoundEvent> present;
  std::vector<SoundEvent> absent;
};

const std::vector<SoundEvent> marches = {sound_march_0, sound_march_1, sound_march_2, sound_march_3};

// A random_state from which the next 11 draws of random15 do (or do not) avoid `column`.
uint32_t seed_whose_draws_avoid(int32_t column, bool avoid) {
  // With avoid set, a seed passes if 11 draws in a row miss the column; without it, the first draw
  // alone has to hit. A draw of 29790 gives (327690 - 11) / 32767 = 10, and 29789 gives 9. A
  // column that no draw can give would make the search for a hit endless.
  for (uint32_t seed = 1;; ++seed) {
    uint32_t state = seed;
    bool met = false;
    for (int i = 0; i < (avoid ? 11 : 1); ++i) {
      state = next_random_state(state);
      met = met || (11 * random_value_of_state(state) - 11) / 32767 == column;
    }
    if (met != avoid) return seed;
  }
}

// One invader alive, at column 10 of the bottom row; slot 0 busy far from the hero.
void lone_invader_and_busy_slot(World& w) {
  kill_all_invaders(w);
  place_invader(w, 10, 5, 450, 157);
  w.bullet_active[0] = 1;
  w.bullet_x[0] = 300;
  w.bullet_y[0] = 100;
  w.fire_cooldown = 1;
}

// A shot that meets the bottom invader of column 0 (x 50, y 157) when it moves up by `speed`.
void shot_into_invader(World& w, int32_t speed) {
  w.shot_active[0] = 1;
  w.shot_x[0] = 60;
  // Starting speed below 190 makes the first move end there: from 202 for the 12 of the normal
  // mode case, from 200 for the 10 of the invader mode cases.
  w.shot_y[0] = 190 + speed;
}

// A bullet that falls onto the hero at (0, 450).
void bullet_onto_hero(World& w) {
  w.bullet_active[1] = 1;
  w.bullet_x[1] = 10;
  w.bullet_y[1] = 444;
}

const Case cases[] = {
    {"cursor moves", title, [](World& w) { hold(w, key_right); }, {sound_cursor_moved}, {sound_game_started}},
    {"cursor at the left end stays", title, [](World& w) { hold(w, key_left); }, {}, {sound_cursor_moved}},
    {"cursor moved left and back right in one frame", title,
     [](World& w) {
       // The cursor needs room to its left: from the left end the left key would do nothing, and
       // the right key alone would count as a move.
       w.mode = mode_invader;
       hold(w, key_left);
       hold(w, key_right);
     },
     {}, {sound_cursor_moved}},
    {"mode chosen", title, [](World& w) { hold(w, key_up); }, {sound_game_started}, {sound_cursor_moved}},

    {"hero shot", mode_normal, [](World& w) { hold(w, key_up); }, {sound_hero_shot}, {}},
    {"cooldown holds the shot", mode_normal,
     [](World& w) {
       hold(w, key_up);
       w.shot_cooldown = 2;
     },
     {}, {sound_hero_shot}},
    {"march step, pitch by the formation's x", mode_normal, [](World&) {}, {sound_march_0}, {}},
    {"no march between steps", mode_normal,
     [](World& w) {
       // A play World marches at once, as the case before shows; these two values put the
       // formation between steps.
       w.march_timer = 25;
       w.march_speed = 10;
     },
     {}, marches},
    {"aimed bullet", mode_normal, [](World& w) { w.fire_cooldown = 1; }, {sound_invader_bullet}, {}},
    {"random shot finds its column", mode_normal,
     [](World& w) {
       lone_invader_and_busy_slot(w);
       // The sole invader stands in column 10, so the first draw has to name that column.
       w.random_state = seed_whose_draws_avoid(10, false);
     },
     {sound_invader_bullet}, {}},
    {"random shot misses every column: cooldown, no bullet", mode_normal,
     [](World& w) {
       lone_invader_and_busy_slot(w);
       w.random_state = seed_whose_draws_avoid(10, true);
     },
     {}, {sound_invader_bullet}},
    {"time stop starts and freezes the invaders", mode_normal,
     [](World& w) {
       hold(w, key_return);
       w.sp_p = 1000;
       // The aimed-bullet case fires with this value and a play World marches at once, so the
       // silence of both here comes from the time stop.
       w.fire_cooldown = 1;
     },
     {sound_time_stop_started}, {sound_invader_bullet, sound_march_0, sound_time_stop_ended}},
    {"a time stop that runs out in its first frame is silent", mode_normal,
     [](World& w) { hold(w, key_return); }, {}, {sound_time_stop_started, sound_time_stop_ended}},
    {"time stop ends", mode_normal,
     [](World& w) {
       w.time_stop = 1;
       w.time_stop_frames = 44;
       w.sp_p = 1000;
     },
     {sound_time_stop_ended}, {sound_time_stop_started}},
    {"shot kills an invader", mode_normal, [](World& w) { shot_into_invader(w, 12); },
     {sound_invader_destroyed}, {}},
    {"bullet hits the hero", mode_normal, bullet_onto_hero, {sound_hero_hit}, {sound_hero_destroyed}},
    {"last hit point", mode_normal,
     [](World& w) {
       bullet_onto_hero(w);
       // The bullet of the case above now takes the last point: the destruction is heard instead
       // of the hit, not along with it.
       w.hp = 1;
     },
     {sound_hero_destroyed, sound_dead_end}, {sound_hero_hit, sound_stage_cleared}},
    {"UFO comes up", mode_normal, [](World& w) { w.ufo_timer = 179; }, {sound_ufo_flying}, {}},
    {"UFO leaves at the right edge", mode_normal,
     [](World& w) {
       w.ufo_active = 1;
       w.ufo_x = 636;
     },
     {sound_ufo_gone}, {sound_ufo_destroyed}},
    {"shot brings the UFO down", mode_normal,
     [](World& w) {
       // Both codes are due: one for the hit, the other to end the hum.
       w.ufo_active = 1;
       w.ufo_x = 200;
       w.shot_active[0] = 1;
       w.shot_x[0] = 220;
       w.shot_y[0] = 24;
     },
     {sound_ufo_destroyed, sound_ufo_gone}, {}},
    {"UFO drops the beam over the hero", mode_normal,
     [](World& w) {
       w.hero_x = 100;
       w.ufo_active = 1;
       w.ufo_x = 76;
     },
     {sound_beam_launched}, {sound_beam_hit}},
    {"beam hits", mode_normal,
     [](World& w) {
       w.hero_x = 100;
       w.beam_active = 1;
       w.beam_x = 100;
       w.beam_y = 400;
     },
     {sound_beam_hit, sound_hero_hit}, {sound_beam_launched}},
    {"bomb launched", mode_normal,
     [](World& w) {
       hold(w, key_shift);
       w.sp_p = 800;
     },
     {sound_bomb_launched}, {sound_bomb_exploded}},
    {"bomb bursts at the top", mode_normal,
     [](World& w) {
       // x 600 lies right of the formation, whose last column stands at 450, so the height
       // decides: 15 bursts, while 300 in the next case flies on.
       w.bomb_active = 1;
       w.bomb_x = 600;
       w.bomb_y = 15;
     },
     {sound_bomb_exploded}, {sound_bomb_launched}},
    {"bomb in flight", mode_normal,
     [](World& w) {
       w.bomb_active = 1;
       w.bomb_x = 600;
       w.bomb_y = 300;
     },
     {}, {sound_bomb_exploded, sound_bomb_launched}},
    {"level-up", mode_normal, [](World& w) { w.score = 1000; }, {sound_level_up}, {}},
    {"stage cleared", mode_normal, kill_all_invaders, {sound_stage_cleared}, {sound_dead_end}},
    {"the formation lands on the hero's row", mode_normal,
     [](World& w) {
       kill_all_invaders(w);
       place_invader(w, 0, 0, 10, 436);  // turns at the left edge and drops 8
     },
     {sound_hero_destroyed, sound_dead_end}, {sound_hero_hit}},
    {"a stage that ends under the UFO ends its hum", mode_normal,
     [](World& w) {
       kill_all_invaders(w);
       w.ufo_active = 1;
       w.ufo_x = 300;
     },
     {sound_ufo_gone, sound_stage_cleared}, {sound_ufo_flying}},
    {"a UFO that comes up as the stage ends is never heard", mode_normal,
     [](World& w) {
       kill_all_invaders(w);
       // 179 brings the UFO up in its own case; here the stage ends in that step, so neither the
       // start nor the end of the hum may be given.
       w.ufo_timer = 179;
     },
     {sound_stage_cleared}, {sound_ufo_flying, sound_ufo_gone}},

    {"player fire", mode_invader,
     [](World& w) {
       hold(w, key_x);
       w.fire_cooldown = 0;
     },
     {sound_invader_bullet}, {}},
    {"player fire held back by the cooldown", mode_invader,
     [](World& w) {
       hold(w, key_x);
       w.fire_cooldown = 5;
     },
     {}, {sound_invader_bullet}},
    {"killed and revived in one frame", mode_invader,
     [](World& w) {
       shot_into_invader(w, 10);
       hold(w, key_a);
       // The revival in the same step leaves the invader alive as before, so comparing the World
       // before and after would miss the kill; the sound has to come from what the step noted.
       w.enemy_score = 100;
     },
     {sound_invader_destroyed}, {}},
    {"killed again and revived in one frame, its explosion just begun", mode_invader,
     [](World& w) {
       shot_into_invader(w, 10);
       hold(w, key_a);
       w.enemy_score = 100;
       // With the burst counter already at the value a kill gives, that field looks unchanged too.
       w.invader_burst[0][5] = 20;  // as the kill sets it
     },
     {sound_invader_destroyed}, {}},
    {"star launched", mode_invader,
     [](World& w) {
       w.latch_s = 1;
       w.enemy_score = 50;
     },
     {sound_star_launched}, {sound_star_steered}},
    {"star steered", mode_invader,
     [](World& w) {
       w.star_active = 1;
       w.star_x = 100;
       w.star_y = 100;
       w.star_dy = 3;
       w.star_boost = 2;
       w.latch_s = 1;
       w.enemy_score = 20;
     },
     {sound_star_steered}, {sound_star_launched, sound_star_hit}},
    {"star hits the hero", mode_invader,
     [](World& w) {
       w.star_active = 1;
       w.star_x = 80;
       w.star_y = 410;
       w.star_dy = 3;
       w.star_boost = 2;
     },
     {sound_star_hit, sound_hero_hit}, {}},
    {"star leaves its area", mode_invader,
     [](World& w) {
       w.star_active = 1;
       w.star_x = 939;
       w.star_y = 100;
       w.star_dx = 2;
       w.star_dy = 1;
       w.star_heading = 1;
       w.star_boost = 2;
     },
     {}, {sound_star_hit}},
    {"steered formation crosses a beat", mode_invader,
     [](World& w) {
       hold(w, key_c);
       w.invader_x[0][0] = 62;  // glides 3 to 65, past 64
     },
     {sound_march_0}, {}},
    {"steered formation within a beat", mode_invader, [](World& w) { hold(w, key_c); }, {}, marches},
    {"the last invader's glide beats on the highest pitch", mode_invader,
     [](World& w) {
       hold(w, key_c);
       kill_all_invaders(w);
       place_invader(w, 3, 2, 58, 100);  // glides 3 to 61, past 60 of the narrowest beat
     },
     {sound_march_3}, {sound_march_0, sound_march_1, sound_march_2}},
    {"a leader revived in the frame gives no beat", mode_invader,
     [](World& w) {
       hold(w, key_c);
       hold(w, key_a);
       w.enemy_score = 26;
       // The leader starts the frame dead and is brought back within it, so its crossing from 62
       // to 65 must not count as a beat.
       w.invader_hp[0][0] = 0;
       w.invader_x[0][0] = 62;  // would cross 64 as it glides
     },
     {}, marches},
    {"UFO still up at a stage setup", mode_invader,
     [](World& w) {
       w.state = state_stage_setup;
       w.carry_over = 1;
       w.ufo_active = 1;
       w.ufo_x = 300;
     },
     {sound_ufo_flying}, {}},

    {"time stop holds the invader player's fire", mode_versus,
     [](World& w) {
       hold(w, key_x);
       hold(w, key_return);
       w.sp_p = 1000;
       // The cooldown would allow fire, as in the player-fire case, so the time stop alone holds
       // it back.
       w.fire_cooldown = 0;
     },
     {sound_time_stop_started}, {sound_invader_bullet}},
};

TEST(sound_events, each_set_up_gives_its_events) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World& w = c.mode == title ? fresh_world() : play_world(c.mode);
    if (c.mode == title) w.state = state_title;
    c.set_up(w);
    frame_step(w, 0);
    SoundEvents events;
    sound_events(frame_events, events);
    std::set<SoundEvent> heard(events.codes, events.codes + events.count);
    // A set drops repeats, so a size below the count means a code was given twice.
    EXPECT_EQ(heard.size(), events.count) << "an event listed twice";
    for (SoundEvent e : c.present) EXPECT_TRUE(heard.count(e)) << "missing event " << int{e};
    for (SoundEvent e : c.absent) EXPECT_FALSE(heard.count(e)) << "unexpected event " << int{e};
  }
}

TEST(sound_events, waiting_screens_are_silent) {
  // The picture of the last play frame stays, and nothing changes.
  for (int32_t state : {state_stage_over, state_match_over}) {
    World& w = play_world(mode_normal);
    w.state = state;
    frame_step(w, 0);
    SoundEvents events;
    sound_events(frame_events, events);
    EXPECT_EQ(events.count, 0) << "state " << state;
  }
}

// Beats of the march in `frames` frames of normal mode with `left` invaders,
// and the pitch of the last one.
struct Beats {
  int count;
  int last;
};

// Counting goes row by row from row 0, so the first invaders stay and the rest die: with 20, row 0
// keeps its 11 and row 1 its first 9. Row 5 is the bottom one, so the lowest rows go first.
Beats normal_march(int32_t left, int frames) {
  World& w = play_world(mode_normal);
  int32_t living = 0;
  for (int r = 0; r < grid_rows; ++r)
    for (int c = 0; c < grid_columns; ++c)
      if (living++ >= left) w.invader_hp[c][r] = 0;
  Beats beats{0, -1};
  for (int f = 0; f < frames; ++f) {
    w.fire_cooldown = 100;  // no bullet ends the hero
    frame_step(w, 30u * static_cast<uint32_t>(f));
    SoundEvents events;
    sound_events(frame_events, events);
    for (int i = 0; i < events.count; ++i) {
      // The four march codes have to stay consecutive, for this range test and for the pitch taken
      // as a difference from the first.
      if (events.codes[i] < sound_march_0 || events.codes[i] > sound_march_3) continue;
      ++beats.count;
      beats.last = events.codes[i] - sound_march_0;
    }
  }
  return beats;
}

// The counts sit in pairs on either side of a change of pitch: 41 and 40, 21 and 20, 9 and 8.
TEST(sound_events, the_march_rises_and_hurries_as_the_formation_thins) {
  const struct {
    int32_t left;
    int pitch;
  } table[] = {{66, 0}, {41, 0}, {40, 1}, {21, 1}, {20, 2}, {9, 2}, {8, 3}, {1, 3}};
  int previous = 0;
  for (const auto& row : table) {
    SCOPED_TRACE(row.left);
    const Beats beats = normal_march(row.left, 300);
    EXPECT_EQ(beats.last, row.pitch);
    EXPECT_GE(beats.count, previous) << "fewer invaders never beat slower";
    previous = beats.count;
  }
  // The loop accepts equal counts, so a march that never sped up would pass it; this line asks for
  // at least three times the beats.
  EXPECT_GE(normal_march(1, 300).count, 3 * normal_march(66, 300).count) << "the last invader's march hurries";
}

TEST(sound_effects, every_effect_has_channels_of_its_own) {
  // Holds the effect that took each channel, or -1. An effect may meet its own mark again, but not
  // another's.
  std::vector<int> owner(static_cast<std::size_t>(sound_channel_count()), -1);
  SoundVoices voices{};
  for (int e = 0; e < sound_event_count; ++e) {
    const SoundEffect& effect = sound_effects[e];
    SCOPED_TRACE(e);
    // An effect that stops a loop has no channel of its own: it is given the first channel of the
    // loop it names.
    if (effect.play == SoundPlay::stop_loop) {
      ASSERT_LT(effect.stops, sound_event_count);
      EXPECT_EQ(sound_effects[effect.stops].play, SoundPlay::loop);
      EXPECT_EQ(sound_take_channel(voices, static_cast<SoundEvent>(e)), sound_first_channel(effect.stops));
      continue;
    }
    EXPECT_NE(effect.file, nullptr);
    if (effect.play == SoundPlay::loop) {
      // With one voice a loop stays on its first channel, the one its stop is given.
      EXPECT_EQ(effect.voices, 1);
    }
    // Its voices in turn, then the first again.
    for (int v = 0; v <= effect.voices; ++v) {
      const int channel = sound_take_channel(voices, static_cast<SoundEvent>(e));
      EXPECT_EQ(channel, sound_first_channel(static_cast<SoundEvent>(e)) + v % effect.voices);
      ASSERT_LT(channel, sound_channel_count());
      EXPECT_TRUE(owner[static_cast<std::size_t>(channel)] == -1 || owner[static_cast<std::size_t>(channel)] == e);
      owner[static_cast<std::size_t>(channel)] = e;
    }
  }
}

}  // namespace
