// Writes a random input script for soaks, rollback checks and comparisons:
//   random_script SEED FRAMES [normal|invader|versus|mixed]
// The script is played on the game core while it is written, so it knows
// each frame's state: on the title screen it picks the mode (mixed: a random
// one for each game), on the waiting screens it goes on, and in play it
// presses, holds, repeats and releases the keys of both sides at random, so
// that stages end, counters grow and every special is used. The same
// arguments give the same script.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/frame_period.h"
#include "game/world.h"

namespace {

uint64_t seed_state = 0;

uint32_t next_random() {
  seed_state = seed_state * 6364136223846793005ull + 1442695040888963407ull;
  return static_cast<uint32_t>(seed_state >> 33);
}

uint32_t below(uint32_t n) { return next_random() % n; }

struct KeyPlan {
  const char* name;
  uint8_t key;
  uint32_t press_chance;  // per thousand play frames
  uint32_t longest_hold;  // frames
};

constexpr KeyPlan play_keys[] = {
    {"LEFT", key_left, 60, 40}, {"RIGHT", key_right, 60, 40}, {"UP", key_up, 90, 90},
    {"SHIFT", key_shift, 8, 10}, {"RETURN", key_return, 4, 60}, {"3", key_3, 6, 200},
    {"Z", key_z, 50, 60},        {"C", key_c, 50, 60},         {"X", key_x, 80, 120},
    {"A", key_a, 10, 30},        {"SPACE", key_space, 15, 2},  {"D", key_d, 20, 10},
    {"S", key_s, 30, 2},         {"1", key_1, 6, 100},         {"2", key_2, 3, 60},
};
constexpr int play_key_count = sizeof play_keys / sizeof play_keys[0];

World world;
uint64_t release_at[play_key_count];

void emit(uint64_t frame, bool down, const char* name, uint8_t key) {
  std::printf("%llu %s %s\n", static_cast<unsigned long long>(frame), down ? "down" : "up", name);
  if (down) key_event_down(world, key);
  else key_event_up(world, key);
}

void release_all(uint64_t frame) {
  for (int k = 0; k < play_key_count; ++k) {
    if (release_at[k] == 0) continue;
    emit(frame, false, play_keys[k].name, play_keys[k].key);
    release_at[k] = 0;
  }
}

void random_play_keys(uint64_t frame) {
  for (int k = 0; k < play_key_count; ++k) {
    const KeyPlan& plan = play_keys[k];
    if (release_at[k] != 0 && frame >= release_at[k]) {
      emit(frame, false, plan.name, plan.key);
      release_at[k] = 0;
    } else if (release_at[k] == 0 && below(1000) < plan.press_chance) {
      emit(frame, true, plan.name, plan.key);
      release_at[k] = frame + 1 + below(plan.longest_hold);
    } else if (release_at[k] != 0 && below(1000) < 20) {
      emit(frame, true, plan.name, plan.key);  // an auto-repeat
    }
  }
}

// Title screen: walk the cursor to the wanted mode, one press a frame, then start.
void title_keys(uint64_t frame, int32_t wanted) {
  release_all(frame);
  if (world.key_down[key_up] != 0) emit(frame, false, "UP", key_up);
  if (world.mode < wanted) emit(frame, true, "RIGHT", key_right);
  else if (world.mode > wanted) emit(frame, true, "LEFT", key_left);
  else emit(frame, true, "UP", key_up);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: random_script SEED FRAMES [normal|invader|versus|mixed]\n", stderr);
    return 2;
  }
  seed_state = std::strtoull(argv[1], nullptr, 10) * 2654435761ull + 1;
  const uint64_t frames = std::strtoull(argv[2], nullptr, 10);
  const char* mode = argc > 3 ? argv[3] : "mixed";
  int32_t fixed_mode = -1;
  if (std::strcmp(mode, "normal") == 0) fixed_mode = mode_normal;
  else if (std::strcmp(mode, "invader") == 0) fixed_mode = mode_invader;
  else if (std::strcmp(mode, "versus") == 0) fixed_mode = mode_versus;
  else if (std::strcmp(mode, "mixed") != 0) {
    std::fprintf(stderr, "random_script: unknown mode '%s'\n", mode);
    return 2;
  }

  std::printf("# random script: seed %s, %s mode, %s frames\n", argv[1], mode, argv[2]);
  init_world(world);
  int32_t wanted = fixed_mode >= 0 ? fixed_mode : static_cast<int32_t>(below(3));
  for (uint64_t frame = 0; frame < frames; ++frame) {
    switch (world.state) {
      case state_title: title_keys(frame, wanted); break;
      case state_stage_over:
      case state_match_over:
        release_all(frame);
        if (below(4) == 0) emit(frame, true, "DOWN", key_down);
        break;
      case state_play:
        if (world.key_down[key_down] != 0) emit(frame, false, "DOWN", key_down);
        random_play_keys(frame);
        break;
      default: break;
    }
    const int32_t before = world.state;
    frame_step(world, static_cast<uint32_t>(frame_period_ms * frame));
    if (fixed_mode < 0 && before != state_title && world.state == state_title) {
      wanted = static_cast<int32_t>(below(3));
    }
  }
  return 0;
}
