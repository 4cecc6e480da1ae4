// The stage setup of each mode, for a new game and for a continued one.
#include <gtest/gtest.h>

#include <algorithm>

#include "world_fixture.h"

namespace {

// Checks what stage_setup leaves in a World for each of the three modes, for a new game
// (carry_over 0) and a continued one (carry_over 1). The tests put known values into the fields
// first, call stage_setup and compare, so a field that must survive is tested as well as one that
// must be reset. Single counters go through a table with one rule per mode. The bullet limit, the
// invader formation, the shot and bullet slots and the bunkers have tests of their own, since
// their results are computed or fill arrays.
enum : char { when_new = 'n', when_every = 'e', kept = 'k' };

// One expected outcome: when_every applies in each setup, when_new only while carry_over is 0, and
// kept means the old value survives. The value counts only if the rule writes.
struct Rule {
  char when;
  int32_t value;
};

struct FieldRules {
  const char* name;
  // A pointer to member, so that one loop can fill and read back different fields of the same
  // World through w.*field.
  int32_t World::*field;
  // Indexed directly with the mode number, so the order of the three rules has to follow the
  // numbers 0, 1 and 2.
  Rule by_mode[3];  // normal, invader, versus
};

constexpr Rule n(int32_t v) { return {when_new, v}; }
constexpr Rule e(int32_t v) { return {when_every, v}; }
// The 0 is a filler: a kept field is compared with its sentinel and not with this value.
constexpr Rule k() { return {kept, 0}; }

// Reading a row: hp has {n(6), e(20), e(60)}, so a normal game starts with 6 and carries its hp
// into the next stage, while the other two modes go back to 20 and 60 in each setup. Rows with k()
// in all three modes matter too, as they catch a setup that starts to write a field it used to
// leave alone.
const FieldRules field_rules[] = {
    {"score", &World::score, {n(0), n(0), n(0)}},
    {"sp_p", &World::sp_p, {n(0), n(0), n(0)}},
    {"level_ups", &World::level_ups, {n(0), n(0), n(0)}},
    {"enemy_score", &World::enemy_score, {k(), n(0), e(0)}},
    {"hp", &World::hp, {n(6), e(20), e(60)}},
    {"shot_slots", &World::shot_slots, {n(3), n(2), n(2)}},
    {"shot_cooldown", &World::shot_cooldown, {n(0), e(20), e(0)}},
    {"bomb_active", &World::bomb_active, {n(0), e(0), e(0)}},
    {"fire_cooldown", &World::fire_cooldown, {e(60), e(1), n(1)}},
    {"march_dir", &World::march_dir, {e(1), n(1), n(1)}},
    {"march_drop", &World::march_drop, {e(0), n(0), n(0)}},
    {"march_speed", &World::march_speed, {n(10), n(10), e(10)}},
    {"aim_column", &World::aim_column, {k(), e(999), n(999)}},
    {"aim_row", &World::aim_row, {k(), e(5), n(5)}},
    {"hero_x", &World::hero_x, {k(), e(80), k()}},
    {"hero_ai_dir", &World::hero_ai_dir, {k(), e(1), k()}},
    {"ufo_active", &World::ufo_active, {e(0), k(), e(0)}},
    {"ufo_timer", &World::ufo_timer, {e(0), k(), e(0)}},
    {"beam_active", &World::beam_active, {e(0), e(0), e(0)}},
    {"beam_x", &World::beam_x, {k(), e(0), e(0)}},
    {"beam_y", &World::beam_y, {k(), e(0), e(0)}},
    {"star_active", &World::star_active, {k(), e(0), e(0)}},
    {"star_x", &World::star_x, {k(), e(0), e(0)}},
    {"star_y", &World::star_y, {k(), e(0), e(0)}},
    {"star_dx", &World::star_dx, {k(), e(0), e(0)}},
    {"star_dy", &World::star_dy, {k(), e(0), e(0)}},
    {"star_heading", &World::star_heading, {k(), e(0), e(0)}},
    {"hero_y", &World::hero_y, {k(), k(), k()}},
    {"march_timer", &World::march_timer, {k(), k(), k()}},
    {"ufo_x", &World::ufo_x, {k(), k(), k()}},
    {"ufo_burst", &World::ufo_burst, {k(), k(), k()}},
    {"star_boost", &World::star_boost, {k(), k(), k()}},
    {"bomb_x", &World::bomb_x, {k(), k(), k()}},
    {"bomb_y", &World::bomb_y, {k(), k(), k()}},
    {"time_stop", &World::time_stop, {k(), k(), k()}},
    {"time_stop_frames", &World::time_stop_frames, {k(), k(), k()}},
    {"hero_burst_x", &World::hero_burst_x, {k(), k(), k()}},
    {"hero_burst_timer", &World::hero_burst_timer, {k(), k(), k()}},
    {"high_score", &World::high_score, {k(), k(), k()}},
    {"anim_frame", &World::anim_frame, {k(), k(), k()}},
    {"anim_tick", &World::anim_tick, {k(), k(), k()}},
    {"carry_over", &World::carry_over, {k(), k(), k()}},
    {"mode", &World::mode, {k(), k(), k()}},
};

// A value per field that no rule writes, so that a kept field is recognised.
int32_t sentinel(size_t index) { return 1001 + static_cast<int32_t>(index) * 7; }

TEST(stage_setup, counters_per_mode_for_new_and_continued_games) {
  for (int32_t mode = 0; mode < 3; ++mode) {
    for (int32_t carry = 0; carry < 2; ++carry) {
      World& w = fresh_world();
      // Sentinels start at 1001, above the largest rule value of 999, and differ from row to row,
      // so neither a reset nor a copy from another listed field can pass for a kept value. This
      // loop must run before mode and carry_over are set, because both have rows and would be
      // overwritten.
      for (size_t i = 0; i < std::size(field_rules); ++i) w.*field_rules[i].field = sentinel(i);
      w.mode = mode;
      w.carry_over = carry;
      // Not in the table, because in a continued normal game the result depends on the old value.
      w.bullet_slots = 20;
      w.state = 1;
      stage_setup(w);
      for (size_t i = 0; i < std::size(field_rules); ++i) {
        const FieldRules& f = field_rules[i];
        const Rule rule = f.by_mode[mode];
        // A when_new rule with carry_over 1 counts as not written, so the field must still hold
        // its sentinel.
        const bool written =
            rule.when == when_every || (rule.when == when_new && carry == 0);
        // The fields mode and carry_over hold the inputs of this pass instead of a sentinel, so
        // they are picked out before the rule is looked at.
        const int32_t expected = f.field == &World::mode         ? mode
                                 : f.field == &World::carry_over ? carry
                                 : written                        ? rule.value
                                                                  : sentinel(i);
        EXPECT_EQ(w.*f.field, expected)
            << f.name << " in mode " << mode << " with carry_over " << carry;
      }
      // bullet_slots: 6 for a new player-mode game, and two more per normal stage.
      const int32_t slots_expected = mode == mode_normal ? (carry == 0 ? 5 : 22)
                                     : carry == 0         ? 6
                                                          : 20;
      // From 20, a continued normal game gets 22 and the other modes keep 20. A new game ignores
      // the 20 and gets 5 or 6.
      EXPECT_EQ(w.bullet_slots, slots_expected) << "mode " << mode << " carry " << carry;
      EXPECT_EQ(w.state, 2);
      EXPECT_EQ(recorded_count, 0);
    }
  }
}

TEST(stage_setup, normal_bullet_slots_grow_by_two_up_to_fifty) {
  const struct {
    int32_t before;
    int32_t after;
  } cases[] = {{7, 9}, {47, 49}, {48, 50}, {49, 50}, {50, 50}};
  for (auto c : cases) {
    World& w = fresh_world();
    w.mode = mode_normal;
    w.carry_over = 1;
    w.bullet_slots = c.before;
    stage_setup(w);
    EXPECT_EQ(w.bullet_slots, c.after) << c.before;
  }
  // Stage n of a normal game has the smaller of 3 + 2n and 50.
  World& w = fresh_world();
  w.mode = mode_normal;
  w.carry_over = 0;
  stage_setup(w);
  w.carry_over = 1;
  // The value is checked before the next setup, so stage 1 sees the 5 of the new game. Stage 23
  // has 49, and from stage 24 on, where the formula gives 51, the limit of 50 holds.
  for (int32_t stage = 1; stage <= 30; ++stage) {
    EXPECT_EQ(w.bullet_slots, std::min(3 + 2 * stage, 50)) << "stage " << stage;
    stage_setup(w);
  }
}

TEST(stage_setup, formation_is_placed_whole_in_every_mode) {
  // The x of column 0 in each row; further columns follow at steps of 40. The invader in column 2,
  // row 3 is expected at x 51 + 80 = 131, y 107.
  const int32_t row_x[6] = {55, 55, 51, 51, 50, 50};
  const int32_t row_y[6] = {35, 60, 82, 107, 132, 157};
  for (int32_t mode = 0; mode < 3; ++mode) {
    for (int32_t carry = 0; carry < 2; ++carry) {
      World& w = fresh_world();
      for (int c = 0; c < grid_columns; ++c) {
        for (int r = 0; r < grid_rows; ++r) {
          // Both zero and negative hp are tried, so an invader has to come back to 1 from either.
          w.invader_hp[c][r] = r % 2 == 0 ? 0 : -3;
          w.invader_x[c][r] = 999;
          w.invader_y[c][r] = 999;
          w.invader_burst[c][r] = 7;
          w.invader_kind[c][r] = 9;
        }
      }
      w.mode = mode;
      w.carry_over = carry;
      stage_setup(w);
      for (int c = 0; c < grid_columns; ++c) {
        for (int r = 0; r < grid_rows; ++r) {
          SCOPED_TRACE(testing::Message() << "mode " << mode << " carry " << carry << " ("
                                          << c << ", " << r << ")");
          // Two rows share a kind: rows 0 and 1 have 0, rows 2 and 3 have 1, rows 4 and 5 have 2.
          EXPECT_EQ(w.invader_kind[c][r], r / 2);
          EXPECT_EQ(w.invader_x[c][r], row_x[r] + 40 * c);
          EXPECT_EQ(w.invader_y[c][r], row_y[r]);
          EXPECT_EQ(w.invader_hp[c][r], 1);
          EXPECT_EQ(w.invader_burst[c][r], 0);
        }
      }
    }
  }
}

TEST(stage_setup, clears_the_first_thirty_or_ninety_five_slots) {
  const struct {
    int32_t mode;
    int cleared;
  } cases[] = {{mode_normal, 30}, {mode_invader, 95}, {mode_versus, 30}};
  for (auto c : cases) {
    SCOPED_TRACE(c.mode);
    World& w = fresh_world();
    for (int i = 0; i < slot_room; ++i) {
      w.shot_active[i] = 1;
      w.shot_x[i] = 100 + i;
      w.shot_y[i] = 200 + i;
      w.bullet_active[i] = 1;
      w.bullet_x[i] = 300 + i;
      w.bullet_y[i] = 400 + i;
    }
    w.mode = c.mode;
    w.carry_over = 1;
    stage_setup(w);
    for (int i = 0; i < slot_room; ++i) {
      // Slots from the limit on must stay 1, so clearing too many fails just as clearing too few
      // does.
      const int32_t expected = i < c.cleared ? 0 : 1;
      EXPECT_EQ(w.shot_active[i], expected) << "shot slot " << i;
      EXPECT_EQ(w.bullet_active[i], expected) << "bullet slot " << i;
      // Positions are not written.
      EXPECT_EQ(w.shot_x[i], 100 + i);
      EXPECT_EQ(w.shot_y[i], 200 + i);
      EXPECT_EQ(w.bullet_x[i], 300 + i);
      EXPECT_EQ(w.bullet_y[i], 400 + i);
    }
  }
}

// The expected bunker shape: arches repeat every 10 columns, 6 cells wide with a gap of 4. Rows 0
// to 3 are solid and row 4 has only the two outer legs. Column 23 has offset 3, so it stands in
// row 3 and is open in row 4; column 26 has offset 6 and lies in a gap.
bool in_arch(int c, int r) {
  if (c >= 50 || r >= 5) return false;
  const int offset = c % 10;
  if (offset > 5) return false;
  if (r <= 3) return true;
  return offset == 0 || offset == 5;
}

TEST(stage_setup, rebuilds_the_five_arches_and_nothing_else) {
  for (int32_t mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    World& w = fresh_world();
    w.mode = mode;
    stage_setup(w);
    // Wear some cells away, then set up the next stage.
    w.bunker_cells[0][0] = 0;
    // The worn cells lie in three different arches, this one in the body of the second and the
    // next in the right leg of the fifth.
    w.bunker_cells[12][3] = 0;
    w.bunker_cells[45][4] = 0;
    w.carry_over = 1;
    stage_setup(w);
    int standing = 0;
    for (int c = 0; c < bunker_room_columns; ++c) {
      for (int r = 0; r < bunker_room_rows; ++r) {
        EXPECT_EQ(w.bunker_cells[c][r], in_arch(c, r) ? 1 : 0) << "cell " << c << ", " << r;
        if (w.bunker_cells[c][r] >= 1) ++standing;
      }
    }
    // Each arch has 4 rows of 6 cells and 2 legs, which makes 26. The total is written out as a
    // check on in_arch itself.
    EXPECT_EQ(standing, 5 * 26);
  }
}

// Spot checks with literal cells, independent of in_arch. Column c starts at x 50 + 10c, so column
// 20 is x 250.
TEST(stage_setup, arch_pixels) {
  World& w = fresh_world();
  stage_setup(w);
  // Arch 2 spans x 250 to 309; its opening is x 260 to 299 in the bottom row.
  EXPECT_EQ(w.bunker_cells[20][4], 1);  // x 250, left leg
  EXPECT_EQ(w.bunker_cells[21][4], 0);  // x 260, opening
  EXPECT_EQ(w.bunker_cells[24][4], 0);  // x 290, opening
  EXPECT_EQ(w.bunker_cells[25][4], 1);  // x 300, right leg
  EXPECT_EQ(w.bunker_cells[26][0], 0);  // x 310, gap between arches
  // The last gap column, x 340; the next arch begins at column 30.
  EXPECT_EQ(w.bunker_cells[29][3], 0);
}

}  // namespace
