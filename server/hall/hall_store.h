// The hall of fame's tables: runs with their recordings, the queue of runs
// to verify (the runs' own status and claim columns), the entries a verified
// run gives, and the names each owned by a key. The same numbered migrations
// make the schema on SQLite and on PostgreSQL; several servers may share one
// PostgreSQL database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "server/hall/hall_verify.h"

struct HallStore;

// Opens `connections` connections (1 to 64) and brings the schema up to date.
HallStore* store_open(const char* url, std::size_t connections, char* error, std::size_t error_size);
void store_close(HallStore* store);

struct StoreSubmission {
  std::string content_hash;  // hex SHA-256 of the recording and its frame count
  std::string player_name;
  std::string public_key;    // hex
  std::string signature;     // hex
  int32_t rules_version;
  uint32_t frames;
  int32_t start_high_score;
  const char* recording;
  std::size_t recording_size;
  const char* claimed_by;  // stored already claimed by this server for claim_ms, when not null
  int64_t claim_ms;
};

enum class StoreOutcome { ok, duplicate, name_taken, not_found, unavailable };

// Stores a pending run (on disk when this returns ok); `id` is the new run's,
// or the earlier one's for a duplicate, whose status lands in `status`.
StoreOutcome store_submit(HallStore* store, const StoreSubmission& run, int64_t& id, std::string& status,
                          char* error, std::size_t error_size);

struct ClaimedRun {
  int64_t id;
  uint32_t frames;
  std::string recording;
};

// Claims a pending run whose claim is free or has lapsed, for `lease_ms`:
// the one of `id`, or with id 0 the oldest. ok, not_found when there is none.
StoreOutcome store_claim(HallStore* store, int64_t id, const char* worker, int64_t lease_ms, ClaimedRun& run,
                         char* error, std::size_t error_size);

// Marks a claimed run verified and stores its entries, once: a run another
// server verified meanwhile is left as it is (duplicate). A game already
// stored by an earlier run (the same start and keys up to its end, each
// entry's hash in `game_hashes`) is not stored again.
StoreOutcome store_finish(HallStore* store, int64_t id, const HallReplay& replay,
                          const std::vector<std::string>& game_hashes, char* error, std::size_t error_size);

// A claimed run whose replay ends no game: removed with what its submission
// stored (`remove`), or kept as refused with the reason for a later query.
StoreOutcome store_refuse(HallStore* store, int64_t id, const char* reason, bool remove, char* error,
                          std::size_t error_size);

struct BoardRow {
  int64_t run_id;
  int32_t game;
  std::string player_name;
  int32_t score;
  int32_t stage;
  int64_t submitted_at;  // ms since 1970
};

StoreOutcome store_leaderboard(HallStore* store, int32_t mode, int64_t offset, int64_t limit,
                               std::vector<BoardRow>& rows, int64_t& total, char* error, std::size_t error_size);

struct RunInfo {
  int64_t id;
  std::string status;  // pending, verified, refused
  std::string reason;
  std::string player_name;
  std::string public_key;
  int32_t rules_version;
  uint32_t frames;
  int32_t start_high_score;
  int64_t submitted_at;
  std::vector<BoardRow> entries;
  std::vector<int32_t> modes;  // of each entry
  std::vector<int64_t> ranks;  // of each entry in its mode
};

StoreOutcome store_run(HallStore* store, int64_t id, RunInfo& info, char* error, std::size_t error_size);
StoreOutcome store_recording(HallStore* store, int64_t id, std::string& recording, char* error,
                             std::size_t error_size);

// The rank an entry's score has in its mode (1 for the best).
StoreOutcome store_rank(HallStore* store, int32_t mode, int32_t score, int64_t& rank, char* error,
                        std::size_t error_size);

// Counts for tests and the operators: runs per status, and runs verified more than once (always 0).
StoreOutcome store_counts(HallStore* store, int64_t& pending, int64_t& verified, int64_t& refused, char* error,
                          std::size_t error_size);

// A recent online match: the keys both players' streams agreed on, as an
// input script that grelmont-replay plays for `frames` frames.
struct StoreMatch {
  int64_t id = 0;
  std::string watch_code;
  uint32_t frames = 0;
  std::string recording;
  int64_t started_at = 0;  // ms since 1970
  int64_t ended_at = 0;
  std::string ending;      // finished, stopped or disputed
};

// Stores an ended match; the oldest beyond the most recent
// recent_matches_kept are removed.
constexpr int64_t recent_matches_kept = 1000;
StoreOutcome store_add_match(HallStore* store, const StoreMatch& match, int64_t& id, char* error,
                             std::size_t error_size);
// The most recent first, without their recordings.
StoreOutcome store_matches(HallStore* store, int64_t offset, int64_t limit, std::vector<StoreMatch>& matches,
                           int64_t& total, char* error, std::size_t error_size);
// One match with its recording; not_found when there is none.
StoreOutcome store_match(HallStore* store, int64_t id, StoreMatch& match, char* error, std::size_t error_size);
