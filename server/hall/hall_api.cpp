/*
 * Checks, replays, stores and reports runs, turning each outcome into an HTTP status and a body. A
 * submission meets its checks from cheap to costly: fields, size, name and signature, then the
 * replay, and only a recording that replays reaches the store. Answers about a run are read back
 * from the store rather than built from the request, so submitting and asking later give the same
 * shape. Replays for requests and for the queue share one count of turns under a mutex. The
 * checking helpers fill the answer before they return false, and the caller then just returns.
 */
#include "server/hall/hall_api.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/run_submission.h"
#include "server/hall/hall_crypto_sys.h"
#include "server/hall/hall_store.h"
#include "server/hall/hall_verify.h"

using nlohmann::json;

namespace {

// With replace, bytes that are not UTF-8 come out as U+FFFD; the default handler would throw
// instead.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// At most `verifiers` replays at once; a request waits for a turn a few seconds.
std::mutex turns_mutex;
std::condition_variable turns_freed;
// Guarded by turns_mutex. It counts the take_turn calls that returned true and whose turn has not
// been given back.
uint32_t turns_taken = 0;

// False after five seconds without a turn, with the count untouched, so only a true is paired with
// give_turn. With verifiers at 2 and two replays running, a third caller sleeps until turns_taken
// falls to 1, then makes it 2 again.
bool take_turn(uint32_t verifiers) {
  std::unique_lock<std::mutex> lock(turns_mutex);
  // The condition is tested under the lock at each wake-up, so a spurious one, or a turn taken
  // first by another thread, only means more waiting.
  if (!turns_freed.wait_for(lock, std::chrono::seconds(5), [&] { return turns_taken < verifiers; })) return false;
  ++turns_taken;
  return true;
}

// Must follow each successful take_turn exactly once. A missed call would lower the number of
// replays for good; an extra one would wrap the unsigned count below 0 to its largest value and
// block everyone.
void give_turn() {
  {
    std::lock_guard<std::mutex> lock(turns_mutex);
    --turns_taken;
  }
  // One turn came free, so one waiter is enough. The lock is already released, so the woken thread
  // need not wait for it here.
  turns_freed.notify_one();
}

// A refusal other than for size is 422: the request could be read, but its recording was not
// accepted.
int status_of(HallRefusal refusal) {
  switch (refusal) {
    case HallRefusal::too_large: return 413;
    case HallRefusal::none: return 200;
    default: return 422;
  }
}

// Takes digits only, with a value above 0: "42" gives 42 and "007" gives 7, while "", "0" and "-5"
// are refused. After false, `id` may hold part of a number.
bool read_id(const std::string& text, int64_t& id) {
  // Eighteen digits reach at most 999999999999999999, below the int64_t limit of about 9.2e18, so
  // the sum below cannot overflow.
  if (text.empty() || text.size() > 18) return false;
  id = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    id = id * 10 + (c - '0');
  }
  return id > 0;
}

// Modes and ranks belong to the entry at the same index, so neither list may be shorter than the
// entries.
json entries_json(const RunInfo& info) {
  json list = json::array();
  for (std::size_t i = 0; i < info.entries.size(); ++i) {
    const char* mode = hall_mode_name(info.modes[i]);
    list.push_back({{"game", info.entries[i].game}, {"mode", mode ? mode : "?"}, {"score", info.entries[i].score},
                    {"stage", info.entries[i].stage}, {"rank", info.ranks[i]}});
  }
  return list;
}

// False for an unknown id as well as for a database failure; a caller that must tell them apart
// asks store_run itself first. The reason and the recording's path are present only for the status
// they belong to.
bool run_json(HallApi& api, int64_t id, json& out, char* error, std::size_t error_size) {
  RunInfo info;
  if (store_run(api.store, id, info, error, error_size) != StoreOutcome::ok) return false;
  out = {{"id", info.id},
         {"status", info.status},
         {"player_name", info.player_name},
         {"public_key", info.public_key},
         {"rules_version", info.rules_version},
         {"frames", info.frames},
         {"start_high_score", info.start_high_score},
         {"submitted_at", info.submitted_at},
         {"entries", entries_json(info)}};
  if (info.status == "refused") out["reason"] = info.reason;
  if (info.status == "verified") out["recording"] = "/api/runs/" + std::to_string(info.id) + "/recording";
  return true;
}

// A submission's fields, checked; false with the answer filled.
struct Submission {
  std::string recording;
  uint32_t frames = 0;
  std::string name;
  // As sent; api_submit turns it to small letters before storing.
  std::string key_hex;
  std::string signature_hex;
  int32_t rules = 0;
  // Tells a claimed score of 0 from no claim at all.
  bool has_claim = false;
  int64_t claimed_score = 0;
};

// Stops at the first bad field: 400 for a missing field or wrong type, 422 for a readable value
// this server does not take. Earlier fields are already written to `s` by then, so it is of use
// only after true.
bool read_submission(const std::string& body, Submission& s, HallAnswer& answer) {
  // The last argument turns exceptions off, so broken JSON comes back as a discarded value.
  const json doc = json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    api_error(answer, 400, "the body is not a JSON object");
    return false;
  }
  const auto text = [&](const char* field, std::string& out) {
    const auto it = doc.find(field);
    if (it == doc.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  if (!text("recording", s.recording)) {
    api_error(answer, 400, "the submission has no recording (a string)");
    return false;
  }
  if (!text("player_name", s.name) || !text("public_key", s.key_hex) || !text("signature", s.signature_hex)) {
    api_error(answer, 400, "the submission needs player_name, public_key and signature (strings)");
    return false;
  }
  const auto rules = doc.find("rules_version");
  if (rules == doc.end() || !rules->is_number_integer()) {
    api_error(answer, 400, "the submission has no rules_version (an integer)");
    return false;
  }
  // Compared in 64 bits before any narrowing: 4294967297 cut to 32 bits would become 1 and could
  // pass for another version.
  const int64_t rules_value = rules->get<int64_t>();
  if (rules_value != run_rules_version) {
    char reason[160];
    std::snprintf(reason, sizeof reason,
                  "the recording was made under rules version %lld; this server replays version %d",
                  static_cast<long long>(rules_value), static_cast<int>(run_rules_version));
    api_error(answer, 422, reason);
    return false;
  }
  s.rules = run_rules_version;
  const auto frames = doc.find("frames");
  // The JSON reader keeps integers from 0 up as unsigned, so -5, 2.5 and "60" fail the type test
  // and get 400, while 0 or a number above the limit gets 422. The range is tested before the cast
  // to 32 bits below.
  if (frames == doc.end() || !frames->is_number_unsigned() || frames->get<uint64_t>() == 0 ||
      frames->get<uint64_t>() > run_frame_limit) {
    char reason[160];
    std::snprintf(reason, sizeof reason, "frames (the frames the session ran) must be 1 to %u (3 hours)",
                  static_cast<unsigned>(run_frame_limit));
    api_error(answer, frames != doc.end() && frames->is_number_unsigned() ? 422 : 400, reason);
    return false;
  }
  s.frames = static_cast<uint32_t>(frames->get<uint64_t>());
  const auto claim = doc.find("score");
  if (claim != doc.end()) {
    if (!claim->is_number_integer()) {
      api_error(answer, 400, "score, when given, must be an integer");
      return false;
    }
    s.has_claim = true;
    s.claimed_score = claim->get<int64_t>();
  }
  return true;
}

// The signature and the name; false with the answer filled.
bool check_signer(const Submission& s, const uint8_t (&hash)[run_hash_bytes], HallAnswer& answer) {
  char why[160];
  if (!check_player_name(s.name.data(), s.name.size(), why, sizeof why)) {
    api_error(answer, 422, why);
    return false;
  }
  uint8_t key[run_public_key_bytes];
  uint8_t signature[run_signature_bytes];
  if (!from_hex(s.key_hex.data(), s.key_hex.size(), key, sizeof key)) {
    api_error(answer, 400, "public_key must be 64 hex digits");
    return false;
  }
  if (!from_hex(s.signature_hex.data(), s.signature_hex.size(), signature, sizeof signature)) {
    api_error(answer, 400, "signature must be 128 hex digits");
    return false;
  }
  char message[run_message_room];
  // The message is built from the rules version, frames, name and recording hash, so a change to
  // any of them after signing fails here. A length of 0 is treated like a bad signature.
  const std::size_t length = run_signed_message(s.rules, s.frames, s.name.data(), s.name.size(), hash, message);
  if (length == 0 || !hall_signature_ok(signature, message, length, key)) {
    api_error(answer, 403, "the signature does not match the recording, its frames, its name and this key");
    return false;
  }
  return true;
}

// Each game's identity: the hash of the start's high score and every key
// event up to the game's end.
std::vector<std::string> game_hashes(const HallReplay& replay) {
  // A game with 3 events gives 4 + 3 * 10 + 4 = 38 bytes. Every game starts from event 0, so a
  // second game's hash also covers the keys of the first. The order and widths must stay as they
  // are, or the same game would get another hash than the one already handed to the store.
  std::vector<std::string> hashes;
  std::vector<uint8_t> bytes;
  for (const HallEntry& e : replay.entries) {
    bytes.clear();
    const uint32_t start = static_cast<uint32_t>(replay.start_high_score);
    // Lowest byte first, whatever the machine's own order: 50000, hex C350, goes in as 50 C3 00
    // 00.
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(start >> (8 * k)));
    for (std::size_t i = 0; i < e.events_played; ++i) {
      const ScriptEvent& ev = replay.events[i];
      for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<uint8_t>(ev.frame >> (8 * k)));
      bytes.push_back(ev.down ? 1 : 0);
      bytes.push_back(ev.key);
    }
    // The end frame tells apart games with the same keys that ended at different times.
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(e.end_frame >> (8 * k)));
    uint8_t hash[run_hash_bytes];
    hall_sha256(bytes.data(), bytes.size(), hash);
    char text[2 * run_hash_bytes + 1];
    to_hex(hash, sizeof hash, text);
    hashes.push_back(text);
  }
  return hashes;
}

// Reads the run back, so the body shows status, entries and ranks as the store has them. When that
// read fails the answer is 503, although the run itself is stored.
void answer_run(HallApi& api, int64_t id, int status, bool duplicate, HallAnswer& answer) {
  json run;
  char error[512];
  if (!run_json(api, id, run, error, sizeof error)) {
    api_error(answer, 503, error);
    return;
  }
  run["duplicate"] = duplicate;
  answer.status = status;
  answer.body = dump(run);
}

}  // namespace

// A wait already set in the answer is kept, so the rate limiter's own figure goes out; with none
// set, 503 and 429 ask for 2 seconds.
void api_error(HallAnswer& answer, int status, const char* reason) {
  answer.status = status;
  answer.type = "application/json";
  answer.body = dump(json{{"error", reason}});
  if (status == 503 || status == 429) answer.retry_after = answer.retry_after == 0 ? 2 : answer.retry_after;
}

void api_submit(HallApi& api, const std::string& body, bool wait, HallAnswer& answer) {
  Submission s;
  if (!read_submission(body, s, answer)) return;
  // Tested before hashing, so an oversized recording costs no more than its parsing.
  if (s.recording.size() > run_recording_limit) {
    char reason[160];
    std::snprintf(reason, sizeof reason, "the recording is %zu bytes, more than the limit of %zu",
                  s.recording.size(), run_recording_limit);
    api_error(answer, 413, reason);
    return;
  }
  uint8_t hash[run_hash_bytes];
  // The hash serves twice: in the signed message and, as hex, in the row's content hash.
  hall_sha256(s.recording.data(), s.recording.size(), hash);
  // Comes before the replay, so a request with a bad signature takes up no turn.
  if (!check_signer(s, hash, answer)) return;

  // The replay decides; nothing is stored for a recording it refuses.
  if (!take_turn(api.verifiers)) {
    api_error(answer, 503, "the server is busy verifying other runs; send again in a few seconds");
    return;
  }
  HallReplay replay;
  char why[600];
  const HallRefusal refusal = hall_verify(s.recording.data(), s.recording.size(), s.frames, replay, why, sizeof why);
  // Given back before any database work, so a slow store holds up no other replay. A return added
  // between take_turn and this line would lose the turn.
  give_turn();
  if (refusal != HallRefusal::none) {
    api_error(answer, status_of(refusal), why);
    return;
  }
  // A recording can hold several games, and the claim need only equal one score. With scores 1200
  // and 5400, a claim of 1200 passes, while 1300 is refused with 5400, the last game's, in the
  // message.
  if (s.has_claim) {
    bool found = false;
    for (const HallEntry& e : replay.entries) found = found || e.score == s.claimed_score;
    if (!found) {
      std::snprintf(why, sizeof why, "the claimed score %lld is not a score this recording plays to (%d)",
                    static_cast<long long>(s.claimed_score), static_cast<int>(replay.entries.back().score));
      api_error(answer, 422, why);
      return;
    }
  }

  StoreSubmission row;
  char hash_hex[2 * run_hash_bytes + 1];
  to_hex(hash, sizeof hash, hash_hex);
  // The frame count is part of the identity: one recording run for 600 and for 900 frames gives
  // HASH:600 and HASH:900, two different contents.
  row.content_hash = std::string(hash_hex) + ":" + std::to_string(s.frames);
  row.player_name = s.name;
  // Capitals A to F become small letters, so one key has one spelling in the store.
  for (char& c : s.key_hex) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  row.public_key = s.key_hex;
  row.signature = s.signature_hex;
  row.rules_version = s.rules;
  row.frames = s.frames;
  row.start_high_score = replay.start_high_score;
  row.recording = s.recording.data();
  row.recording_size = s.recording.size();
  // Waiting, this server verified it already: it is stored claimed, and any
  // server takes it from the queue should this one stop before the end.
  row.claimed_by = wait ? api.worker : nullptr;
  row.claim_ms = api.lease_ms;
  int64_t id = 0;
  std::string status;
  char error[512];
  // A duplicate is answered with the run already stored under `id` and 200, not as an error; only
  // a new run goes on past the switch.
  switch (store_submit(api.store, row, id, status, error, sizeof error)) {
    case StoreOutcome::ok: break;
    case StoreOutcome::duplicate: answer_run(api, id, 200, true, answer); return;
    case StoreOutcome::name_taken: api_error(answer, 409, error); return;
    default: api_error(answer, 503, "the database cannot be reached; send again later"); return;
  }
  // Stored and on disk: from here on the run is in the queue, and any
  // server verifies it should this one stop.
  if (wait) store_finish(api.store, id, replay, game_hashes(replay), error, sizeof error);
  answer_run(api, id, wait ? 201 : 202, false, answer);
}

// True means that a run was claimed, not that it was verified: when no turn comes free in time,
// the run is left unfinished under its claim. A replay that fails is recorded as a refusal with
// its reason.
bool api_verify_next(HallApi& api) {
  ClaimedRun run;
  char error[512];
  if (store_claim(api.store, 0, api.worker, api.lease_ms, run, error, sizeof error) != StoreOutcome::ok) return false;
  if (!take_turn(api.verifiers)) return true;
  HallReplay replay;
  char why[600];
  const HallRefusal refusal = hall_verify(run.recording.data(), run.recording.size(), run.frames, replay, why, sizeof why);
  give_turn();
  if (refusal == HallRefusal::none) store_finish(api.store, run.id, replay, game_hashes(replay), error, sizeof error);
  else store_refuse(api.store, run.id, why, false, error, sizeof error);
  return true;
}

void api_leaderboard(HallApi& api, const std::string& mode, const std::string& offset, const std::string& limit,
                     HallAnswer& answer) {
  int32_t mode_value = -1;
  if (mode == "normal") mode_value = 0;
  else if (mode == "invader") mode_value = 1;
  if (mode_value < 0) {
    api_error(answer, 400, "mode must be normal or invader");
    return;
  }
  int64_t from = 0;
  int64_t count = 20;
  // read_id refuses 0, so an offset of "0" is let through by its text and keeps the 0 set above. A
  // limit of 0 is refused, and an empty text keeps the default of 0 or 20.
  if ((!offset.empty() && offset != "0" && !read_id(offset, from)) || (!limit.empty() && !read_id(limit, count)) ||
      count > 100 || from > 1000000) {
    api_error(answer, 400, "offset must be 0 to 1000000 and limit 1 to 100");
    return;
  }
  std::vector<BoardRow> rows;
  int64_t total = 0;
  char error[512];
  if (store_leaderboard(api.store, mode_value, from, count, rows, total, error, sizeof error) != StoreOutcome::ok) {
    api_error(answer, 503, "the database cannot be reached");
    return;
  }
  json list = json::array();
  // Ranks go on from the offset: with offset 20 the first row is 21. They count rows, so equal
  // scores still get different ranks.
  int64_t rank = from;
  for (const BoardRow& r : rows) {
    list.push_back({{"rank", ++rank}, {"run", r.run_id}, {"game", r.game}, {"player_name", r.player_name},
                    {"score", r.score}, {"stage", r.stage}, {"submitted_at", r.submitted_at}});
  }
  answer.body = dump(json{{"mode", mode}, {"offset", from}, {"limit", count}, {"total", total}, {"entries", list}});
}

void api_run(HallApi& api, const std::string& id, HallAnswer& answer) {
  int64_t value = 0;
  if (!read_id(id, value)) {
    api_error(answer, 400, "a run is named by its number");
    return;
  }
  json run;
  char error[512];
  RunInfo probe;
  // This read is there to tell 404 from 503, which run_json folds into one false; the answer's
  // data comes from the second read.
  const StoreOutcome found = store_run(api.store, value, probe, error, sizeof error);
  if (found == StoreOutcome::not_found) {
    api_error(answer, 404, "no such run");
    return;
  }
  if (found != StoreOutcome::ok || !run_json(api, value, run, error, sizeof error)) {
    api_error(answer, 503, "the database cannot be reached");
    return;
  }
  answer.body = dump(run);
}

namespace {

// A verified run's recording; false with the answer filled.
bool verified_recording(HallApi& api, const std::string& id, int64_t& value, std::string& recording,
                        HallAnswer& answer) {
  // `value` and `recording` are of use only after true.
  if (!read_id(id, value)) {
    api_error(answer, 400, "a run is named by its number");
    return false;
  }
  char error[512];
  const StoreOutcome found = store_recording(api.store, value, recording, error, sizeof error);
  if (found == StoreOutcome::not_found) {
    api_error(answer, 404, "no verified run of that number");
    return false;
  }
  if (found != StoreOutcome::ok) {
    api_error(answer, 503, "the database cannot be reached");
    return false;
  }
  return true;
}

}  // namespace

void api_recording(HallApi& api, const std::string& id, HallAnswer& answer) {
  int64_t value = 0;
  std::string recording;
  if (!verified_recording(api, id, value, recording, answer)) return;
  answer.type = "text/plain; charset=utf-8";
  answer.body = std::move(recording);
  // Built from the parsed number, not the request's text, so "0042" gives a name with 42.
  answer.file_name = "grelmont-run-" + std::to_string(value) + ".txt";
}

void api_events(HallApi& api, const std::string& id, HallAnswer& answer) {
  int64_t value = 0;
  std::string recording;
  if (!verified_recording(api, id, value, recording, answer)) return;
  RunInfo info;
  char error[512];
  // The recording alone is not enough: the check below also takes the frame count stored with the
  // run.
  if (store_run(api.store, value, info, error, sizeof error) != StoreOutcome::ok) {
    api_error(answer, 503, "the database cannot be reached");
    return;
  }
  std::vector<ScriptEvent> events;
  ScriptStart start{};
  uint32_t frames = 0;
  // The recording was accepted when it was submitted, so a refusal now is answered as the server's
  // failure, 500, not as the client's.
  if (hall_check_recording(recording.data(), recording.size(), info.frames, events, start, frames, error,
                           sizeof error) != HallRefusal::none) {
    api_error(answer, 500, error);
    return;
  }
  // Three numbers an event, flat: frame, 1 for down or 0 for up, key.
  json flat = json::array();
  // Key 4 pressed at frame 120 and let go at 130 gives 120, 1, 4, 130, 0, 4, so a reader steps
  // through the list by three.
  for (const ScriptEvent& e : events) {
    flat.push_back(e.frame);
    flat.push_back(e.down ? 1 : 0);
    flat.push_back(e.key);
  }
  answer.body = dump(json{{"id", value}, {"high_score", start.high_score}, {"frames", frames}, {"events", flat}});
}
