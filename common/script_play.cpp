/*
 * Plays a script's key events into a World, reading one event ahead. The cursor holds the next
 * undelivered event, and each frame takes the events with its own number before it is stepped.
 * start_script_cursor must run before any delivery, as it reads the first event.
 */
#include "common/script_play.h"

#include "common/frame_pictures.h"

bool start_script_cursor(ScriptCursor& cursor, ScriptReader& reader, char* error, std::size_t error_size) {
  cursor = ScriptCursor{&reader, {}, ScriptRead::end};
  return advance_script_cursor(cursor, error, error_size);
}

bool advance_script_cursor(ScriptCursor& cursor, char* error, std::size_t error_size) {
  cursor.state = next_script_event(*cursor.reader, cursor.next, error, error_size);
  return cursor.state != ScriptRead::error;
}

void deliver_script_event(World& w, const ScriptEvent& e) {
  if (e.down) key_event_down(w, e.key);
  else key_event_up(w, e.key);
}

FrameDelivery deliver_frame_events(ScriptCursor& cursor, World& w, uint32_t frame, char* error,
                                 std::size_t error_size) {
  // Only an equal frame number matches, so events must come in frame order: one for a past frame
  // would hold up those behind it.
  while (cursor.state == ScriptRead::event && cursor.next.frame == frame) {
    // The cursor stays on the quit event, which is not delivered.
    if (is_quit_event(cursor.next)) return FrameDelivery::quit;
    deliver_script_event(w, cursor.next);
    if (!advance_script_cursor(cursor, error, error_size)) return FrameDelivery::error;
  }
  return FrameDelivery::delivered;
}

bool play_script_frames(World& w, ScriptReader& reader, uint32_t frames, uint32_t& played, char* error,
                        std::size_t error_size) {
  played = 0;
  init_world(w);
  ScriptCursor cursor{};
  if (!start_script_cursor(cursor, reader, error, error_size)) return false;
  // The high_score line comes before any event, so it has been read by now.
  w.high_score = reader.start.high_score;
  for (uint32_t frame = 0; frame < frames; ++frame) {
    const FrameDelivery events = deliver_frame_events(cursor, w, frame, error, error_size);
    if (events == FrameDelivery::error) return false;
    if (events == FrameDelivery::quit) return true;
    step_frame(w, 30u * frame, FramePicture::none);
    // Counted after the step: a quit in frame 5 leaves 5, for frames 0 to 4.
    played = frame + 1;
  }
  return true;
}
