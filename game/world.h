// The game core: the one record of game state and the steps that advance it.
//
// One call of frame_step is one frame of the game. The platform hands the core
// the millisecond clock and the key state, and shows what the core draws into
// back_surface through the contract of draw/draw.h.
#pragma once

#include <cstdint>

// Game states.
enum : int32_t {
  state_reset = -1,
  state_title = 0,
  state_stage_setup = 1,
  state_play = 2,
  state_stage_over = 3,
  state_match_over = 4,
};

// Modes.
enum : int32_t {
  mode_normal = 0,
  mode_invader = 1,
  mode_versus = 2,
};

// Virtual-key codes read by the game and the quit keys handled by the platforms.
enum : uint8_t {
  key_shift = 0x10,
  key_return = 0x0D,
  key_pause = 0x13,
  key_escape = 0x1B,
  key_space = 0x20,
  key_left = 0x25,
  key_up = 0x26,
  key_right = 0x27,
  key_down = 0x28,
  key_1 = 0x31,
  key_2 = 0x32,
  key_3 = 0x33,
  key_a = 0x41,
  key_c = 0x43,
  key_d = 0x44,
  key_s = 0x53,
  key_x = 0x58,
  key_z = 0x5A,
};

struct InvaderKind {
  int32_t width;
  int32_t height;
  int32_t atlas_x;
  int32_t atlas_y;
  int32_t x_offset;
  int32_t y_offset;
};

constexpr int grid_columns = 11;  // used of the room below
constexpr int grid_rows = 6;
constexpr int grid_room_columns = 16;
constexpr int grid_room_rows = 10;
constexpr int slot_room = 100;
constexpr int bunker_columns = 50;  // used of the room below
constexpr int bunker_rows = 5;
constexpr int bunker_room_columns = 100;
constexpr int bunker_room_rows = 20;

struct World {
  // Game flow.
  int32_t state;
  int32_t mode;
  int32_t carry_over;
  uint32_t frame_start_ms;
  int32_t anim_frame;
  int32_t anim_tick;

  // Hero and scores.
  int32_t hero_x;
  int32_t hero_y;
  int32_t hero_ai_dir;
  int32_t hp;
  int32_t score;
  int32_t high_score;
  int32_t sp_p;
  int32_t enemy_score;
  int32_t level_ups;
  int32_t shot_slots;
  int32_t shot_cooldown;
  int32_t hero_burst_x;
  int32_t hero_burst_timer;

  // Invaders.
  int32_t march_dir;
  int32_t march_speed;
  int32_t march_drop;
  int32_t march_timer;
  int32_t bullet_slots;
  int32_t fire_cooldown;
  int32_t aim_column;
  int32_t aim_row;

  // Specials.
  int32_t bomb_active;
  int32_t bomb_x;
  int32_t bomb_y;
  int32_t time_stop;
  int32_t time_stop_frames;
  int32_t ufo_active;
  int32_t ufo_x;
  int32_t ufo_timer;
  int32_t ufo_burst;
  int32_t beam_active;
  int32_t beam_x;
  int32_t beam_y;
  int32_t star_active;
  int32_t star_x;
  int32_t star_y;
  int32_t star_dx;
  int32_t star_dy;
  int32_t star_heading;
  int32_t star_boost;

  // Slot arrays, indexed by slot.
  int32_t shot_active[slot_room];
  int32_t shot_x[slot_room];
  int32_t shot_y[slot_room];
  int32_t bullet_active[slot_room];
  int32_t bullet_x[slot_room];
  int32_t bullet_y[slot_room];

  // Invader grid, indexed [column][row].
  int32_t invader_hp[grid_room_columns][grid_room_rows];
  int32_t invader_x[grid_room_columns][grid_room_rows];
  int32_t invader_y[grid_room_columns][grid_room_rows];
  int32_t invader_burst[grid_room_columns][grid_room_rows];
  int32_t invader_kind[grid_room_columns][grid_room_rows];

  // Bunker cells, indexed [column][row]; cell (c, r) is the 10 x 10 square at
  // (50 + 10c, 380 + 10r).
  int32_t bunker_cells[bunker_room_columns][bunker_room_rows];

  InvaderKind kind_table[3];

  // Key state, written by the platform between frames.
  uint8_t key_down[256];
  int32_t latch_s;
  int32_t latch_space;

  // State of random15.
  uint32_t random_state;
};

// ---- Start values, random source, key events (world.cpp) ----

// Zeroes the whole World, then sets the start values.
void init_world(World& w);

// Key events as the window procedure delivers them; quit keys are the platform's.
void key_event_down(World& w, uint8_t key);
void key_event_up(World& w, uint8_t key);

// The shared pseudo-random source: 0 to 32767.
int32_t random15(World& w);

// ---- Frame step (frame_step.cpp) ----

// One frame: stores the clock in frame_start_ms and runs the current state's
// step: the reset, the title screen, the stage setup, a play frame in the
// order of its mode, or a waiting screen.
void frame_step(World& w, uint32_t clock_ms);

// A sum or difference computed in 64 bits, saturated to a 32-bit quantity.
// Every addition or subtraction that stores a game quantity goes through it,
// so no counter can wrap.
inline int32_t saturate(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Stores q + amount into q, saturating.
inline void add_to(int32_t& q, int64_t amount) { q = saturate(int64_t{q} + amount); }

// Truncates toward zero into a 32-bit quantity, saturating at its limits.
inline int32_t trunc_to_int(double value) {
#if defined(__wasm_nontrapping_fptoint__)
  // WebAssembly's saturating conversion is exactly this, NaN to 0 included.
  return __builtin_wasm_trunc_saturate_s_i32_f64(value);
#endif
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// True when a key's entry is held.
inline bool held(const World& w, uint8_t key) { return w.key_down[key] != 0; }

// ---- Stage setup (stage_setup.cpp) ----
void stage_setup(World& w);

// ---- Formation (formation.cpp) ----
void march_formation(World& w);
void steer_formation(World& w);

// ---- Hero and hero shots (hero.cpp) ----
void move_hero_by_keys(World& w);
void move_hero_auto(World& w);
bool hero_has_target(const World& w);
void fire_shot(World& w);
void update_shots(World& w, int32_t speed);
// Returns whether the UFO counted as up for this frame's hit tests, the
// answer that bomb_hits_ufo takes in normal and versus modes.
bool shots_hit_ufo(World& w);

// ---- Invader bullets (invader_bullets.cpp) ----
void tick_fire_cooldown(World& w);
void fire_invader_bullets(World& w);
void fire_player_bullet(World& w);
void move_invader_bullets(World& w);

// ---- Hero powers: big bomb, time stop, score keys (hero_powers.cpp) ----
void launch_bomb(World& w);
void random_bomb_launch(World& w);
void update_bomb(World& w, int32_t speed);
void bomb_hits_ufo(World& w, bool ufo_was_up);
void start_time_stop(World& w);
void time_stop_upkeep(World& w);
void hero_score_key(World& w);
void invader_score_keys(World& w);

// ---- UFO, beam and star (ufo_beam_star.cpp) ----
void update_ufo(World& w);
void ufo_auto_beam(World& w);
void launch_beam(World& w);
void update_beam(World& w);
void launch_star(World& w);
void update_star(World& w);

// ---- Stage end and scoring (stage_end.cpp) ----
void level_up_check(World& w);
void stage_end_check(World& w);

// ---- Rendering (render.cpp) ----
void draw_play_frame(World& w);
void advance_animation(World& w);
// Written over the finished play picture by time_stop_upkeep and stage_end_check.
void draw_time_stop_caption();
void draw_stage_end_message(const char* text, bool red);
