/*
 * Writes the state of the game world for one frame as one line of JSON, single values first and
 * arrays after them. The helpers append to one shared line buffer in the order they are called,
 * and write_trace_line hands the finished line to write_line and returns its result. Each key
 * after the first brings its own leading comma, so the frame number has to be written before
 * anything else.
 */
#include "common/session_trace.h"

#include "draw/line_buffer.h"

namespace {

// The widest trace line: 1,228 numbers of at most 11 characters, their
// names and punctuation, in well under this room.
using TraceLine = LineBuffer<32768>;
// Static, which keeps the large buffer off the stack; write_trace_line builds its line here, so
// two calls must not overlap.
TraceLine trace_line;

void field(TraceLine& line, const char* name, int64_t value) {
  append_literal(line, ",\"");
  append_text(line, name);
  append_literal(line, "\":");
  append_number(line, value);
}

// The first number stands outside the loop because it has no comma before it; `values` must hold
// slot_room numbers, at least one.
void slot_array(TraceLine& line, const char* name, const int32_t* values) {
  append_literal(line, ",\"");
  append_text(line, name);
  append_literal(line, "\":[");
  append_number(line, values[0]);
  for (int i = 1; i < slot_room; ++i) append_number_after(line, ',', values[i]);
  append_char(line, ']');
}

// A [column][row] grid as an array indexed columns x row + column.
template <std::size_t Rows>
void grid_array(TraceLine& line, const char* name, const int32_t (*grid)[Rows], int columns, int rows) {
  append_literal(line, ",\"");
  append_text(line, name);
  append_literal(line, "\":");
  // Rows form the outer loop although the grid is stored by column, which gives the order promised
  // above: with 3 columns, grid[1][2] lands at index 3 x 2 + 1 = 7. An empty grid would get no
  // opening bracket, so both counts must be at least 1.
  for (int r = 0; r < rows; ++r) {
    // The opening bracket stands before the first number as the commas before the others.
    for (int c = 0; c < columns; ++c) append_number_after(line, r == 0 && c == 0 ? '[' : ',', grid[c][r]);
  }
  append_char(line, ']');
}

}  // namespace

bool write_trace_line(std::FILE* f, uint32_t frame, const World& w) {
  TraceLine& line = trace_line;
  append_literal(line, "{\"frame\":");
  append_number(line, frame);
  // The order of this table is the order of the keys in the line. The braces refuse a narrowing
  // conversion, so a member that int32_t cannot hold needs its own call of field, which takes
  // int64_t.
  const struct {
    const char* name;
    int32_t value;
  } fields[] = {
      {"state", w.state}, {"mode", w.mode}, {"carry_over", w.carry_over},
      {"anim_frame", w.anim_frame}, {"anim_tick", w.anim_tick}, {"hero_x", w.hero_x},
      {"hero_y", w.hero_y}, {"hero_ai_dir", w.hero_ai_dir}, {"hp", w.hp}, {"score", w.score},
      {"high_score", w.high_score}, {"sp_p", w.sp_p}, {"enemy_score", w.enemy_score},
      {"level_ups", w.level_ups}, {"shot_slots", w.shot_slots}, {"shot_cooldown", w.shot_cooldown},
      {"hero_burst_x", w.hero_burst_x}, {"hero_burst_timer", w.hero_burst_timer},
      {"march_dir", w.march_dir}, {"march_speed", w.march_speed}, {"march_drop", w.march_drop},
      {"march_timer", w.march_timer}, {"bullet_slots", w.bullet_slots},
      {"fire_cooldown", w.fire_cooldown}, {"aim_column", w.aim_column}, {"aim_row", w.aim_row},
      {"bomb_active", w.bomb_active}, {"bomb_x", w.bomb_x}, {"bomb_y", w.bomb_y},
      {"time_stop", w.time_stop}, {"time_stop_frames", w.time_stop_frames},
      {"ufo_active", w.ufo_active}, {"ufo_x", w.ufo_x}, {"ufo_timer", w.ufo_timer},
      {"ufo_burst", w.ufo_burst}, {"beam_active", w.beam_active}, {"beam_x", w.beam_x},
      {"beam_y", w.beam_y}, {"star_active", w.star_active}, {"star_x", w.star_x},
      {"star_y", w.star_y}, {"star_dx", w.star_dx}, {"star_dy", w.star_dy},
      {"star_heading", w.star_heading}, {"star_boost", w.star_boost}, {"latch_s", w.latch_s},
      {"latch_space", w.latch_space},
  };
  for (const auto& entry : fields) field(line, entry.name, entry.value);
  field(line, "random_state", w.random_state);
  grid_array(line, "invader_hp", w.invader_hp, grid_columns, grid_rows);
  grid_array(line, "invader_x", w.invader_x, grid_columns, grid_rows);
  grid_array(line, "invader_y", w.invader_y, grid_columns, grid_rows);
  grid_array(line, "invader_burst", w.invader_burst, grid_columns, grid_rows);
  grid_array(line, "invader_kind", w.invader_kind, grid_columns, grid_rows);
  slot_array(line, "shot_active", w.shot_active);
  slot_array(line, "shot_x", w.shot_x);
  slot_array(line, "shot_y", w.shot_y);
  slot_array(line, "bullet_active", w.bullet_active);
  slot_array(line, "bullet_x", w.bullet_x);
  slot_array(line, "bullet_y", w.bullet_y);
  grid_array(line, "bunker_cells", w.bunker_cells, bunker_columns, bunker_rows);
  append_literal(line, "}\n");
  return write_line(line, f);
}
