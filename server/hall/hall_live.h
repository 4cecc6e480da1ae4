// Live matches: the confirmed keys that both players' programs stream to the
// meeting server while a room's match runs, and what watchers are given of
// them. Each player uploads the whole match (both sides' keys, as the input
// script both record), authenticated with the member token its room gave it;
// watchers get only the prefix on which the two streams agree, so neither
// player can put keys into the other's hands. Nothing here trusts a clock but
// the server's, and every length, count and wait is bounded.
//
// Thread-safe: the rooms' thread announces matches, HTTP threads upload and
// read, the hall's own thread sweeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/rendezvous_protocol.h"
#include "common/watch_code.h"

struct LiveLimits {
  uint32_t matches = 64;              // live matches held at once (ended ones included, while kept)
  uint32_t watchers_per_match = 32;
  uint32_t watchers = 256;            // in all
  uint32_t held = 8;                  // watch requests held open at once (the rest answer at once)
  uint32_t hold_ms = 2000;            // the longest a watch request is held for news
  uint32_t watcher_idle_ms = 15000;   // a watcher unheard of this long no longer counts
  std::size_t upload_bytes = 64 * 1024;
  uint32_t upload_frames = 3000;      // new confirmed frames in one upload
  uint32_t match_frames = 3u * 3600u * 1000u / 30u;  // 3 hours
  std::size_t match_bytes = std::size_t{4} << 20;    // one player's stream
  uint32_t pace_percent = 125;        // frames per wall-clock time, against real time
  uint32_t pace_margin_frames = 300;
  uint32_t start_ms = 60000;          // a matched room whose players never upload is dropped
  uint32_t idle_ms = 15000;           // a match whose players stop uploading ends
  uint32_t keep_ms = 60000;           // an ended match stays for its watchers
  std::size_t read_bytes = 256 * 1024;  // of the stream in one watch answer
};

struct LiveTable;

LiveTable* live_make(const LiveLimits& limits);
void live_free(LiveTable* table);

// The rooms' side: a room whose two members met (its tokens, host first),
// and a room whose joiner left or was turned away: a match that never
// started is forgotten, one being played goes on (the room ends as its
// players leave, the match when their streams do).
void live_room_matched(LiveTable& t, uint8_t server_tag, uint64_t room, const uint8_t (&host)[member_token_size],
                       const uint8_t (&joiner)[member_token_size], uint64_t now_ms);
void live_room_reopened(LiveTable& t, uint8_t server_tag, uint64_t room);

struct LiveAnswer {
  int status;          // HTTP
  std::string reason;  // for a refusal, a sentence
  uint32_t published;  // frames watchers may see
  std::size_t have;    // the bytes of this player's stream the server holds
};

// One upload: the stream's bytes from `offset` (whole lines, in frame
// order) and the frames it now covers (every key of a frame below `frames`
// is in the stream); `end` once the player's match is over.
struct LiveUpload {
  WatchCode code;
  const char* token_hex;  // 32 hex digits, or nullptr
  uint64_t offset;
  uint64_t frames;
  bool end;
  const char* data;
  std::size_t size;
};

void live_upload(LiveTable& t, const LiveUpload& upload, uint64_t now_ms, LiveAnswer& answer);

enum class LiveState : uint8_t { playing, ended };

struct LiveRead {
  int status;
  std::string reason;
  uint32_t frames;     // every key of a frame below it is in the text up to `bytes`
  uint64_t bytes;      // the agreed stream's length up to the end of `text`
  std::string text;    // the agreed stream from the asked offset
  LiveState state;
  bool disputed;       // the two streams parted: nothing after `frames` will come
  int64_t match_id;    // the recent match it became, once stored (0 before)
};

// A watcher's read from byte `from` of the agreed stream, having frames
// below `frames`. When there is nothing new it waits for news, at most the
// hold time and only while few requests are held. `watcher` is the
// watcher's own random number, for the counts.
void live_read(LiveTable& t, const WatchCode& code, uint64_t from, uint64_t frames, uint64_t watcher,
               uint64_t now_ms, LiveRead& read);

struct LiveListed {
  char code[watch_code_text_size];
  uint32_t frames;
  uint32_t watchers;
  LiveState state;
  int64_t match_id;
};

// The matches being played, and the ended ones still kept, oldest first.
void live_list(LiveTable& t, std::vector<LiveListed>& out);

struct LiveFinished {
  WatchCode code;
  uint32_t frames;
  std::string recording;  // the agreed stream: an input script
  uint64_t started_ms;    // on the clock given to the table
  uint64_t ended_ms;
  const char* ending;     // "finished", "stopped" (the players went silent) or "disputed"
};

// Ends the matches whose players both said so, or stopped, and drops what is
// past its time; the ended matches with any agreed frame come out in `ended`
// to be stored. Call about twice a second.
void live_sweep(LiveTable& t, uint64_t now_ms, std::vector<LiveFinished>& ended);

// The recent match an ended one was stored as (0: it could not be); only
// then are its watchers told that it ended.
void live_stored(LiveTable& t, const WatchCode& code, int64_t match_id);

// Wakes every held read (before stopping).
void live_wake_all(LiveTable& t);

// Counts for the benchmark and the tests.
uint32_t live_watchers(LiveTable& t);
uint32_t live_held(LiveTable& t);  // reads waiting for news now
std::size_t live_bytes(LiveTable& t);
