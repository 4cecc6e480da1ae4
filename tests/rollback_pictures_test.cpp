// The picture a rollback shows, on the SDL display with the build's assets:
// the newest frame's, as a straight run draws it, though the frames
// simulated again under it are stepped without pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "common/rollback.h"
#include "draw/soft_display.h"
#include "game/texts.h"
#include "sdl/assets.h"
#include "sdl/display.h"

namespace {

// The hero fires, stops time, moves just before it is beaten (play ends
// after frame 2661), waits on the stage-over screen, goes back to the title
// (2700) and starts again.
struct Press {
  uint32_t frame;
  uint8_t key;
  bool down;
};
constexpr Press presses[] = {{0, key_up, true},      {1500, key_up, false},  {1600, key_return, true},
                             {1601, key_return, false}, {2658, key_right, true}, {2660, key_right, false},
                             {2700, key_down, true}, {2702, key_down, false},
                             {2710, key_up, true},    {2711, key_up, false}};
constexpr uint32_t frames = 2720;

FrameInput input_of(uint32_t frame) {
  FrameInput input{};
  for (const Press& p : presses)
    if (p.frame == frame) add_key_event(input, p.key, p.down);
  return input;
}

void start_display() {
  release_display();
  char error[512];
  ASSERT_TRUE(init_display(texts::all, texts::count, error, sizeof error)) << error;
  ASSERT_TRUE(load_assets(GRELMONT_ASSET_DIR, error, sizeof error)) << error;
}

std::size_t front_picture() {
  const SoftSurface* s = soft_surface_view(front_surface);
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(s->pixels), static_cast<std::size_t>(s->pitch) * static_cast<std::size_t>(s->height)));
}

TEST(rollback_pictures, the_newest_frame_shows_as_in_a_straight_run) {
  start_display();
  static World straight;
  init_world(straight);
  std::vector<std::size_t> pictures;
  for (uint32_t f = 0; f < frames; ++f) {
    apply_input(straight, input_of(f));
    frame_step(straight, frame_period_ms * f);
    flip_frame();
    pictures.push_back(front_picture());
  }

  // This side plays the invaders; the hero's keys arrive `late` frames late,
  // so the newest frame is drawn from a prediction until they come. Where
  // they all come at once, the frames since the first mispredicted one are
  // simulated again, and the newest shows as in the straight run: around
  // the end of play too, where the waiting screen writes over the picture of
  // the last play frame, which the prediction had drawn otherwise.
  start_display();
  static Rollback r;
  rollback_start(r, Side::invaders, 0);
  constexpr uint32_t late = 6;
  uint32_t delivered = 0;
  auto deliver_up_to = [&](uint32_t end) {
    for (; delivered < end; ++delivered) ASSERT_TRUE(rollback_add_remote(r, delivered, input_of(delivered)));
  };
  for (uint32_t f = 0; f < frames; ++f) {
    rollback_add_local(r, FrameInput{});
    ASSERT_TRUE(rollback_can_advance(r));
    rollback_advance(r);
    if ((f % 7 == 3 && (f < 2650 || f > 2661)) || (f >= 2662 && f <= 2715)) {
      deliver_up_to(f + 1);
      rollback_settle(r);
      ASSERT_EQ(front_picture(), pictures[f]) << "frame " << f;
    } else if (f + 1 >= late) {
      deliver_up_to(f + 1 - late);
    }
  }
  release_display();
}

}  // namespace
