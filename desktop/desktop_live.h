// A room's match streamed to the meeting server for its watchers: the keys
// of every frame both sides confirmed (the lines of the session's input
// script, never a predicted frame), sent with the room's member token over
// HTTP at the server's address and port. The frame side only writes into a
// buffer made at the start and moves counters; a thread of its own sends.
// Without a hall on the server the stream simply stops: the match is not
// watched, and the players are told nothing.
#pragma once

#include <cstdint>

// Before the session, with its meeting server (nothing without one): the
// buffer is made and the sending thread started, waiting for the play.
void live_stream_prepare(const char* server, uint16_t port);

// From the session's loop: once it plays (`playing`), the thread takes the
// room from the bridge and sends; `covered` is the frames whose keys are all
// confirmed. A direct session has no room: nothing is sent.
void live_stream_follow(bool playing, uint32_t covered);

// A confirmed key, from the session's record hook, in frame order.
void live_stream_key(uint32_t frame, bool down, uint8_t key);

// The session is over: the last frames covered go out (waiting at most a
// few seconds), then the thread stops. Harmless without a stream.
void live_stream_finish(uint32_t covered);
