/*
 * Turns the text parameters of requests for live and recent matches into typed calls on a
 * LiveTable or a HallStore, and writes what comes back into a HallAnswer. A helper that returns
 * false has already filled in the error answer, so its caller just returns. The two watcher reads
 * share one path through watcher_read, and the three requests for a single match share load_match.
 * Both event answers parse a stream with parse_script and flatten it with flat_events. No state is
 * kept here between calls.
 */
#include "server/hall/hall_match_api.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <vector>

#include "common/watch_code.h"
#include "server/hall/hall_live.h"
#include "server/hall/hall_store.h"

using nlohmann::json;

namespace {

// Compact JSON; text that is not valid UTF-8 gets replacement characters, where the library's
// default would throw.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// The steady clock never steps back, but its values mean something only against each other.
// hall_server.cpp reads the same clock for the times it hands to the live table.
uint64_t now_ms() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// A whole number of at most 18 digits (empty: `otherwise`); false for anything else.
bool read_number(const std::string& text, uint64_t otherwise, uint64_t& value) {
  // A parameter missing from the request arrives as an empty string, so this is where defaults
  // come in. The comma expression assigns first and then returns true.
  if (text.empty()) return value = otherwise, true;
  // Eighteen digits stay below 2^63, so neither the sum below nor a later cast to int64_t can
  // overflow. Leading zeros count as digits.
  if (text.size() > 18) return false;
  value = 0;
  for (char c : text) {
    // Signs, spaces and decimal points are refused too. After a false, `value` may hold the digits
    // read so far and must not be used.
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

// Takes 1 to 16 lower-case hex digits, which at four bits each just fit 64 bits; "1f" gives 1,
// then 1 * 16 + 15 = 31. Unlike read_number it refuses an empty text, so a watcher must send its
// number.
bool read_hex64(const std::string& text, uint64_t& value) {
  if (text.empty() || text.size() > 16) return false;
  value = 0;
  for (char c : text) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    value = value * 16 + static_cast<uint64_t>(d);
  }
  return true;
}

// Has to come before anything that dereferences `live`, which is null when live matches are off.
bool live_on(LiveTable* live, HallAnswer& answer) {
  if (live == nullptr) api_error(answer, 404, "this server holds no rooms, so it has no live matches");
  return live != nullptr;
}

bool read_code(const std::string& text, WatchCode& code, HallAnswer& answer) {
  if (!parse_watch_code(text.c_str(), code)) {
    api_error(answer, 400, "a watch code is the room code's first two groups, as K7QD-2XMR");
    return false;
  }
  return true;
}

bool read_match_id(const std::string& text, int64_t& id, HallAnswer& answer) {
  uint64_t value = 0;
  // An empty id reads as 0, so the one test for zero refuses both a missing number and "0".
  if (!read_number(text, 0, value) || value == 0) {
    api_error(answer, 400, "a match is named by its number");
    return false;
  }
  id = static_cast<int64_t>(value);
  return true;
}

// Gives the recording as a path, not as text, so a row from store_matches, which comes without its
// recording, has the same form as a match loaded alone.
json match_json(const StoreMatch& m) {
  return {{"id", m.id},         {"watch_code", m.watch_code}, {"frames", m.frames},
          {"started_at", m.started_at}, {"ended_at", m.ended_at}, {"ending", m.ending},
          {"recording", "/api/matches/" + std::to_string(m.id) + "/recording"}};
}

bool load_match(HallStore* store, const std::string& id, StoreMatch& m, HallAnswer& answer) {
  int64_t value = 0;
  if (!read_match_id(id, value, answer)) return false;
  char error[512];
  const StoreOutcome o = store_match(store, value, m, error, sizeof error);
  // An unknown number is the client's 404; every other failure becomes a 503 with a fixed
  // sentence, and the text in `error` is not passed on.
  if (o == StoreOutcome::not_found) api_error(answer, 404, "no recent match has this number");
  else if (o != StoreOutcome::ok) api_error(answer, 503, "the database cannot be reached");
  return o == StoreOutcome::ok;
}

}  // namespace

void api_live_upload(LiveTable* live, const std::string& code_text, const std::string& authorization,
                     const std::string& offset, const std::string& frames, const std::string& end,
                     const std::string& body, HallAnswer& answer) {
  if (!live_on(live, answer)) return;
  LiveUpload u{};
  if (!read_code(code_text, u.code, answer)) return;
  uint64_t end_value = 0;
  // Missing numbers count as 0, so an upload without `end` leaves the stream open. The test of
  // end_value comes last because it needs the parsed number.
  if (!read_number(offset, 0, u.offset) || !read_number(frames, 0, u.frames) || !read_number(end, 0, end_value) ||
      end_value > 1) {
    api_error(answer, 400, "offset and frames are whole numbers and end is 0 or 1");
    return;
  }
  u.end = end_value == 1;
  const std::string bearer = "Bearer ";
  // The prefix is compared exactly, case and space included. A shorter header simply compares
  // unequal, and substr runs only after a match.
  const std::string token = authorization.compare(0, bearer.size(), bearer) == 0 ? authorization.substr(bearer.size()) : "";
  // `u` borrows the token and the body without copying them, so both must outlive the live_upload
  // call. A missing header and an empty token both become null.
  u.token_hex = token.empty() ? nullptr : token.c_str();
  u.data = body.data();
  u.size = body.size();
  LiveAnswer a;
  live_upload(*live, u, now_ms(), a);
  if (a.status != 200) {
    api_error(answer, a.status, a.reason.c_str());
    // Replaces the body made by api_error, so that a refused upload also tells the sender what
    // `have` and `published` stand at.
    answer.body = dump(json{{"error", a.reason}, {"have", a.have}, {"published", a.published}});
    if (a.status == 429) answer.retry_after = 1;
    return;
  }
  answer.body = dump(json{{"have", a.have}, {"published", a.published}});
}

namespace {

// A watcher's read, its answer made for an error; false then.
bool watcher_read(LiveTable* live, const std::string& code_text, const std::string& from, const std::string& frames,
                  const std::string& watcher, LiveRead& r, HallAnswer& answer) {
  if (!live_on(live, answer)) return false;
  WatchCode code{};
  if (!read_code(code_text, code, answer)) return false;
  uint64_t from_value = 0, frames_value = 0, watcher_value = 0;
  // Without `from` and `frames` a watcher starts at 0, the beginning of the stream.
  if (!read_number(from, 0, from_value) || !read_number(frames, 0, frames_value) ||
      !read_hex64(watcher, watcher_value)) {
    api_error(answer, 400, "from and frames are whole numbers, watcher a number of up to 16 hex digits");
    return false;
  }
  // This call may hold the thread for a while when nothing is new, which is why hall_start limits
  // the number of held requests.
  live_read(*live, code, from_value, frames_value, watcher_value, now_ms(), r);
  if (r.status != 200) {
    api_error(answer, r.status, r.reason.c_str());
    if (r.status == 503) answer.retry_after = 5;
    return false;
  }
  return true;
}

// Three numbers an event, flat: frame, 1 for down or 0 for up, key.
json flat_events(const std::vector<ScriptEvent>& events) {
  // Starts as an explicit array because a default json value is null: no events must give []. Key
  // 3 pressed at frame 120 and released at 125 gives [120,1,3,125,0,3].
  json flat = json::array();
  for (const ScriptEvent& e : events) {
    flat.push_back(e.frame);
    flat.push_back(e.down ? 1 : 0);
    flat.push_back(e.key);
  }
  return flat;
}

}  // namespace

void api_live_read(LiveTable* live, const std::string& code_text, const std::string& from, const std::string& frames,
                   const std::string& watcher, HallAnswer& answer) {
  LiveRead r;
  if (!watcher_read(live, code_text, from, frames, watcher, r, answer)) return;
  char head[128];
  // The line takes at most 68 characters even with the longest numbers, so it is never cut short
  // in `head`.
  std::snprintf(head, sizeof head, "live %u %llu %s %d %lld\n", r.frames, static_cast<unsigned long long>(r.bytes),
                r.state == LiveState::ended ? "ended" : "playing", r.disputed ? 1 : 0,
                static_cast<long long>(r.match_id));
  answer.type = "text/plain; charset=utf-8";
  answer.body = head + r.text;
}

void api_live_events(LiveTable* live, const std::string& code_text, const std::string& from,
                     const std::string& frames, const std::string& watcher, HallAnswer& answer) {
  LiveRead r;
  if (!watcher_read(live, code_text, from, frames, watcher, r, answer)) return;
  std::vector<ScriptEvent> events;
  char error[256];
  // Only the text from `from` on is parsed, so the answer holds just the new events. A text the
  // parser refuses gives a 500 with the parser's reason.
  if (!parse_script(r.text.data(), r.text.size(), "the match", events, error, sizeof error)) {
    api_error(answer, 500, error);
    return;
  }
  answer.body = dump(json{{"frames", r.frames},
                          {"bytes", r.bytes},
                          {"state", r.state == LiveState::ended ? "ended" : "playing"},
                          {"disputed", r.disputed},
                          {"match", r.match_id},
                          {"events", flat_events(events)}});
}

// A null table is no error here, unlike in the reads: a client can ask this way whether the server
// has live matches at all.
void api_live_list(LiveTable* live, HallAnswer& answer) {
  if (live == nullptr) {  // a hall of fame alone: no rooms, so no live matches
    answer.body = dump(json{{"live", false}, {"matches", json::array()}});
    return;
  }
  std::vector<LiveListed> list;
  live_list(*live, list);
  json out = json::array();
  for (const LiveListed& l : list)
    out.push_back({{"watch_code", l.code}, {"frames", l.frames}, {"watchers", l.watchers},
                   {"state", l.state == LiveState::ended ? "ended" : "playing"}, {"match", l.match_id}});
  answer.body = dump(json{{"live", true}, {"matches", out}});
}

void api_matches(HallStore* store, const std::string& offset, const std::string& limit, HallAnswer& answer) {
  uint64_t from = 0, count = 20;
  // A missing limit means 20, while an explicit 0 is refused. The upper bounds also keep both
  // casts to int64_t below in range.
  if (!read_number(offset, 0, from) || !read_number(limit, 20, count) || count < 1 || count > 100 || from > 1000000) {
    api_error(answer, 400, "offset must be 0 to 1000000 and limit 1 to 100");
    return;
  }
  std::vector<StoreMatch> rows;
  int64_t total = 0;
  char error[512];
  if (store_matches(store, static_cast<int64_t>(from), static_cast<int64_t>(count), rows, total, error,
                    sizeof error) != StoreOutcome::ok) {
    api_error(answer, 503, "the database cannot be reached");
    return;
  }
  json list = json::array();
  for (const StoreMatch& m : rows) list.push_back(match_json(m));
  answer.body = dump(json{{"offset", from}, {"limit", count}, {"total", total}, {"matches", list}});
}

// The row is loaded together with its recording, which match_json then leaves out.
void api_match(HallStore* store, const std::string& id, HallAnswer& answer) {
  StoreMatch m;
  if (load_match(store, id, m, answer)) answer.body = dump(match_json(m));
}

void api_match_recording(HallStore* store, const std::string& id, HallAnswer& answer) {
  StoreMatch m;
  if (!load_match(store, id, m, answer)) return;
  answer.type = "text/plain; charset=utf-8";
  // Named by the number in the row, not by the request's text, which may carry leading zeros.
  answer.file_name = "grelmont-match-" + std::to_string(m.id) + ".txt";
  // The recording is moved, not copied, so `m.recording` must not be read after this.
  answer.body = std::move(m.recording);
}

void api_match_events(HallStore* store, const std::string& id, HallAnswer& answer) {
  StoreMatch m;
  if (!load_match(store, id, m, answer)) return;
  std::vector<ScriptEvent> events;
  ScriptStart start{};
  char error[512];
  // Unlike the live events, this also asks the parser for the start values, since the answer
  // carries the high score the match began with.
  if (!parse_script(m.recording.data(), m.recording.size(), "match", events, error, sizeof error, &start)) {
    api_error(answer, 500, error);
    return;
  }
  answer.body = dump(json{{"id", m.id}, {"high_score", start.high_score}, {"frames", m.frames},
                          {"events", flat_events(events)}});
}
