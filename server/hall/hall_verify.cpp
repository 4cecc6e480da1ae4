/*
 * Checks a recorded input script against the run limits, then feeds its key events to a fresh
 * World frame by frame and reads the results off that world. hall_verify chains the two steps:
 * hall_check_recording parses, cuts the list at the first quit and settles the frame count, and
 * hall_replay relies on that list being in frame order. A refusal leaves its reason in the
 * caller's error buffer.
 */
#include "server/hall/hall_verify.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "common/run_submission.h"
#include "game/world.h"

namespace {

bool is_quit(const ScriptEvent& e) { return e.down && (e.key == key_escape || e.key == key_pause); }

}  // namespace

HallRefusal hall_check_recording(const char* text, std::size_t size, uint32_t frames,
                                 std::vector<ScriptEvent>& events, ScriptStart& start, uint32_t& frames_to_play,
                                 char* error, std::size_t error_size) {
  if (size > run_recording_limit) {
    std::snprintf(error, error_size, "the recording is %zu bytes, more than the limit of %zu", size,
                  run_recording_limit);
    return HallRefusal::too_large;
  }
  if (frames > run_frame_limit) {
    std::snprintf(error, error_size, "the run is %u frames long, more than the limit of %u (3 hours)",
                  static_cast<unsigned>(frames), static_cast<unsigned>(run_frame_limit));
    return HallRefusal::too_long;
  }
  events.clear();
  start = {};
  char why[512];
  if (!parse_script(text, size, "recording", events, why, sizeof why, &start)) {
    std::snprintf(error, error_size, "the recording is not a valid input script: %s", why);
    return HallRefusal::format;
  }
  // The session ends at its first quit; the events after it never played.
  uint64_t end = frames;
  std::size_t used = events.size();
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (is_quit(events[i])) {
      // A quit at index 12 on frame 500 gives end 500 and used 12: frames 0 to 499 play, and the
      // quit itself is dropped with all that follows it.
      end = events[i].frame;
      used = i;
      break;
    }
  }
  // Frames count from 0, so a run of 100 frames has 99 as its last and an event on frame 100 is
  // refused. A count of 0 means the length was not given.
  if (frames != 0 && used > 0 && events[used - 1].frame >= frames) {
    std::snprintf(error, error_size, "the recording has key events after its last frame (%u)",
                  static_cast<unsigned>(frames));
    return HallRefusal::format;
  }
  // With neither a quit nor a given length, the last event's own frame must still run for it to be
  // fed: a last event on frame 99 makes 100 frames.
  if (used == events.size() && frames == 0 && !events.empty()) end = events.back().frame + 1;
  if (used > 0 && events[used - 1].frame >= run_frame_limit) {
    std::snprintf(error, error_size, "the recording has events past the limit of %u frames (3 hours)",
                  static_cast<unsigned>(run_frame_limit));
    return HallRefusal::too_long;
  }
  // A quit may lie far past the limit while the events before it do not; the clamp also makes the
  // cast to 32 bits below exact.
  if (end > run_frame_limit) end = run_frame_limit;
  std::size_t run = 0;
  for (std::size_t i = 0; i < used; ++i) {
    run = i > 0 && events[i].frame == events[i - 1].frame ? run + 1 : 1;
    if (run > run_frame_event_limit) {
      std::snprintf(error, error_size, "frame %llu has more than %zu key events",
                    static_cast<unsigned long long>(events[i].frame), run_frame_event_limit);
      return HallRefusal::too_many_events;
    }
  }
  events.resize(used);
  frames_to_play = static_cast<uint32_t>(end);
  return HallRefusal::none;
}

void hall_replay(const std::vector<ScriptEvent>& events, const ScriptStart& start, uint32_t frames, HallReplay& out) {
  out.frames = frames;
  out.start_high_score = start.high_score;
  out.entries.clear();
  // The high score is only shown and taken by a lost game: held at the
  // lowest value, it becomes exactly the score a game ends with.
  auto world = std::make_unique<World>();
  init_world(*world);
  World& w = *world;
  w.high_score = INT32_MIN;
  std::size_t next = 0;
  int32_t stage = 0;
  int32_t game_mode = -1;
  for (uint32_t frame = 0; frame < frames; ++frame) {
    // Only an exact frame match consumes an event, so one out of order would hold back all those
    // behind it.
    for (; next < events.size() && events[next].frame == frame; ++next) {
      if (events[next].down) key_event_down(w, events[next].key);
      else key_event_up(w, events[next].key);
    }
    // Read before the step, since games start and end are recognised by the change of state across
    // it.
    const int32_t state = w.state;
    frame_step(w, 30u * frame);
    if (state == state_title && w.state == state_stage_setup) {
      game_mode = w.mode;
      stage = 1;
    } else if (state == state_play && w.state == state_stage_over) {
      if (w.carry_over == 1) {
        add_to(stage, 1);
      } else if (game_mode == mode_normal || game_mode == mode_invader) {
        // next already counts this frame's events, so it is the number played up to the game's
        // end.
        out.entries.push_back({game_mode, w.high_score, stage, frame, next});
        w.high_score = INT32_MIN;
        game_mode = -1;
      }
    }
  }
}

HallRefusal hall_verify(const char* text, std::size_t size, uint32_t frames, HallReplay& out, char* error,
                        std::size_t error_size) {
  std::vector<ScriptEvent> events;
  ScriptStart start{};
  uint32_t to_play = 0;
  const HallRefusal refusal = hall_check_recording(text, size, frames, events, start, to_play, error, error_size);
  if (refusal != HallRefusal::none) return refusal;
  hall_replay(events, start, to_play, out);
  out.events = std::move(events);
  if (out.entries.empty()) {
    std::snprintf(error, error_size, "the recording ends no game of normal or invader mode in its %u frames",
                  static_cast<unsigned>(to_play));
    return HallRefusal::no_finished_game;
  }
  return HallRefusal::none;
}

const char* hall_mode_name(int32_t mode) {
  return mode == mode_normal ? "normal" : mode == mode_invader ? "invader" : nullptr;
}
