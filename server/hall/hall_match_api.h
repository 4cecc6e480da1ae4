// The API of live and recent matches, apart from HTTP: uploads of the
// players' streams, watchers' reads, the list of live matches and the
// recent matches stored with their recordings.
#pragma once

#include <cstdint>
#include <string>

#include "server/hall/hall_api.h"

struct HallStore;
struct LiveTable;

// POST /api/live/CODE?offset=N&frames=N&end=0|1, the player's member token
// in "Authorization: Bearer HEX", the stream's new lines in the body.
void api_live_upload(LiveTable* live, const std::string& code, const std::string& authorization,
                     const std::string& offset, const std::string& frames, const std::string& end,
                     const std::string& body, HallAnswer& answer);

// GET /api/live/CODE?from=BYTES&frames=N&watcher=HEX: text, a first line
// "live FRAMES BYTES playing|ended DISPUTED MATCH_ID", then the agreed stream
// from BYTES; held a little while nothing is new.
void api_live_read(LiveTable* live, const std::string& code, const std::string& from, const std::string& frames,
                   const std::string& watcher, HallAnswer& answer);

// GET /api/live/CODE/events?from=BYTES&frames=N&watcher=HEX: the same as
// JSON, the new keys as a run's events are (for the page's Watch):
// {"frames", "bytes", "state", "disputed", "match", "events": [frame, down, key, ...]}.
void api_live_events(LiveTable* live, const std::string& code, const std::string& from, const std::string& frames,
                     const std::string& watcher, HallAnswer& answer);

// GET /api/live: {"live": whether this server holds rooms, "matches": the
// matches being played (and those just ended)}.
void api_live_list(LiveTable* live, HallAnswer& answer);

// GET /api/matches?offset=N&limit=N, /api/matches/ID, /api/matches/ID/recording
// and /api/matches/ID/events (as a run's events, for the page's Watch).
void api_matches(HallStore* store, const std::string& offset, const std::string& limit, HallAnswer& answer);
void api_match(HallStore* store, const std::string& id, HallAnswer& answer);
void api_match_recording(HallStore* store, const std::string& id, HallAnswer& answer);
void api_match_events(HallStore* store, const std::string& id, HallAnswer& answer);
