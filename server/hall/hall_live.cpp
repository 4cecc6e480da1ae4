#include "server/hall/hall_live.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "common/session_script.h"
#include "game/frame_period.h"

namespace {

// Each side's keys of a frame (16 at most) and the Escape that ends a session.
constexpr uint32_t events_in_a_frame = 2 * 16 + 1;

struct Member {
  uint8_t token[member_token_size];
  std::string text;         // the stream as uploaded
  uint64_t frames = 0;      // covered: every key of a frame below it is in `text`
  uint64_t last_frame = 0;  // of the last line
  bool ended = false;
  uint64_t last_ms = 0;     // the last upload
};

struct Watcher {
  uint64_t id;
  uint64_t last_ms;
};

struct Match {
  WatchCode code;
  uint64_t matched_ms;
  Member member[2];
  bool uploaded = false;
  std::size_t agreed = 0;   // bytes, the same in both streams
  uint32_t published = 0;   // frames
  bool disputed = false;
  LiveState state = LiveState::playing;
  uint64_t ended_ms = 0;
  int64_t match_id = 0;
  bool stored = false;  // ended, and its recent match stored (or not to be): watchers are told it ended
  std::vector<Watcher> watchers;
  uint64_t version = 0;  // moves with what watchers are given
};

// A line of a stream: its length with the line end, and its frame.
struct Line {
  bool there;
  std::size_t length;
  uint64_t frame;
};

Line line_at(const std::string& text, std::size_t at) {
  if (at >= text.size()) return {false, 0, 0};
  const std::size_t end = text.find('\n', at);  // uploads hold whole lines only
  uint64_t frame = 0;
  for (std::size_t i = at; i < end && text[i] >= '0' && text[i] <= '9'; ++i)
    frame = frame * 10 + static_cast<uint64_t>(text[i] - '0');
  return {true, end - at + 1, frame};
}

bool same_code(const WatchCode& a, const WatchCode& b) { return a.server_tag == b.server_tag && a.room == b.room; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool read_token(const char* hex, uint8_t (&token)[member_token_size]) {
  if (hex == nullptr || std::strlen(hex) != 2 * member_token_size) return false;
  for (std::size_t i = 0; i < member_token_size; ++i) {
    const int high = hex_digit(hex[2 * i]), low = hex_digit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    token[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

// In constant time: the comparison tells nothing of where a guess went wrong.
bool same_token(const uint8_t (&a)[member_token_size], const uint8_t (&b)[member_token_size]) {
  uint8_t differ = 0;
  for (std::size_t i = 0; i < member_token_size; ++i) differ |= static_cast<uint8_t>(a[i] ^ b[i]);
  return differ == 0;
}

// The words of one event line, "FRAME down|up KEY\n", and its frame; false
// for anything else.
bool read_event_line(const char* line, std::size_t length, uint64_t& frame) {
  std::size_t i = 0;
  frame = 0;
  while (i < length && i < 10 && line[i] >= '0' && line[i] <= '9') frame = frame * 10 + static_cast<uint64_t>(line[i++] - '0');
  if (i == 0 || i >= length || line[i] != ' ') return false;
  ++i;
  if (length - i > 5 && std::memcmp(line + i, "down ", 5) == 0) i += 5;
  else if (length - i > 3 && std::memcmp(line + i, "up ", 3) == 0) i += 3;
  else return false;
  uint8_t key = 0;
  const std::size_t key_length = length - i - 1;
  return line[length - 1] == '\n' && key_length > 0 && parse_key(line + i, key_length, key);
}

}  // namespace

struct LiveTable {
  LiveLimits limits;
  std::mutex mutex;
  std::condition_variable news;
  std::vector<std::unique_ptr<Match>> matches;
  uint32_t watchers = 0;
  uint32_t held = 0;
  uint64_t changes = 0;   // counts every change a held read waits for
  uint64_t removals = 0;  // matches dropped: a held read finds its match again
  bool waking = false;
};

namespace {

Match* find_match(LiveTable& t, const WatchCode& code) {
  for (auto& m : t.matches)
    if (same_code(m->code, code)) return m.get();
  return nullptr;
}

void remove_match(LiveTable& t, std::size_t i) {
  t.watchers -= static_cast<uint32_t>(t.matches[i]->watchers.size());
  ++t.removals;
  t.matches.erase(t.matches.begin() + static_cast<std::ptrdiff_t>(i));
}

// Wakes the held reads; each goes back to waiting unless its match moved.
void changed(LiveTable& t, Match* m) {
  if (m != nullptr) ++m->version;
  ++t.changes;
  t.news.notify_all();
}

// Extends the agreed prefix over the frames both streams cover. Where the
// two part, the published frames stop at the first frame whose keys differ,
// for good: streams only grow, so they can never agree again.
void agree(Match& m) {
  if (m.disputed) return;
  const std::string& a = m.member[0].text;
  const std::string& b = m.member[1].text;
  const uint64_t covered = std::min(m.member[0].frames, m.member[1].frames);
  std::size_t at = m.agreed;
  for (;;) {
    const Line x = line_at(a, at), y = line_at(b, at);
    const bool in_x = x.there && x.frame < covered, in_y = y.there && y.frame < covered;
    if (!in_x && !in_y) break;
    if (in_x && in_y && x.length == y.length && std::memcmp(a.data() + at, b.data() + at, x.length) == 0) {
      at += x.length;
      continue;
    }
    m.disputed = true;
    m.agreed = at;
    m.published = static_cast<uint32_t>(in_x && in_y ? std::min(x.frame, y.frame) : in_x ? x.frame : y.frame);
    return;
  }
  m.agreed = at;
  m.published = static_cast<uint32_t>(covered);
}

void refuse(LiveAnswer& a, int status, const char* reason) {
  a.status = status;
  a.reason = reason;
}

// A watcher counted once however often it asks; false when the match or the
// server has no room for another.
bool count_watcher(LiveTable& t, Match& m, uint64_t id, uint64_t now) {
  auto& w = m.watchers;
  const std::size_t before = w.size();
  w.erase(std::remove_if(w.begin(), w.end(), [&](const Watcher& x) { return now - x.last_ms > t.limits.watcher_idle_ms; }),
          w.end());
  t.watchers -= static_cast<uint32_t>(before - w.size());
  for (Watcher& x : w)
    if (x.id == id) return x.last_ms = now, true;
  if (w.size() >= t.limits.watchers_per_match || t.watchers >= t.limits.watchers) return false;
  w.push_back({id, now});
  ++t.watchers;
  return true;
}

}  // namespace

LiveTable* live_make(const LiveLimits& limits) {
  LiveTable* t = new LiveTable;
  t->limits = limits;
  return t;
}

void live_free(LiveTable* table) { delete table; }

void live_room_matched(LiveTable& t, uint8_t server_tag, uint64_t room, const uint8_t (&host)[member_token_size],
                       const uint8_t (&joiner)[member_token_size], uint64_t now_ms) {
  std::lock_guard<std::mutex> lock(t.mutex);
  const WatchCode code{server_tag, room};
  for (std::size_t i = 0; i < t.matches.size(); ++i)
    if (same_code(t.matches[i]->code, code)) remove_match(t, i--);
  if (t.matches.size() >= t.limits.matches) {
    // Room for a new match is made by dropping the oldest ended one only.
    std::size_t i = 0;
    while (i < t.matches.size() && t.matches[i]->state != LiveState::ended) ++i;
    if (i == t.matches.size()) return;  // full: this match is not shown
    remove_match(t, i);
  }
  auto m = std::make_unique<Match>();
  m->code = code;
  m->matched_ms = now_ms;
  std::memcpy(m->member[0].token, host, member_token_size);
  std::memcpy(m->member[1].token, joiner, member_token_size);
  t.matches.push_back(std::move(m));
  changed(t, nullptr);
}

void live_room_reopened(LiveTable& t, uint8_t server_tag, uint64_t room) {
  std::lock_guard<std::mutex> lock(t.mutex);
  for (std::size_t i = 0; i < t.matches.size(); ++i)
    if (same_code(t.matches[i]->code, {server_tag, room}) && !t.matches[i]->uploaded) remove_match(t, i--);
  changed(t, nullptr);
}

void live_upload(LiveTable& t, const LiveUpload& u, uint64_t now, LiveAnswer& a) {
  a = LiveAnswer{200, "", 0, 0};
  const LiveLimits& L = t.limits;
  uint8_t token[member_token_size];
  if (!read_token(u.token_hex, token))
    return refuse(a, 403, "an upload needs the player's member token; watchers cannot send keys");
  std::lock_guard<std::mutex> lock(t.mutex);
  Match* m = find_match(t, u.code);
  if (m == nullptr || m->state != LiveState::playing)
    return refuse(a, 404, "no match is being played in this room");
  int who = -1;
  for (int i = 0; i < 2; ++i)
    if (same_token(m->member[i].token, token)) who = i;
  if (who < 0) return refuse(a, 403, "this token is not one of the room's players'");
  Member& p = m->member[who];
  a.have = p.text.size();
  a.published = m->published;
  if (p.ended) return refuse(a, 409, "this player's stream has ended");
  if (u.size > L.upload_bytes) return refuse(a, 413, "an upload holds at most 64 KB of the stream");
  if (u.offset != p.text.size()) return refuse(a, 409, "the upload does not continue the stream where the server has it");
  if (p.text.size() + u.size > L.match_bytes) return refuse(a, 413, "the stream is longer than a match may be");
  if (u.frames < p.frames) return refuse(a, 400, "the frames covered went back");
  if (u.frames > L.match_frames) return refuse(a, 422, "the match is longer than 3 hours");
  if (u.frames - p.frames > L.upload_frames) return refuse(a, 422, "too many frames in one upload");
  const uint64_t elapsed = now - m->matched_ms;
  const uint64_t pace = elapsed / frame_period_ms * L.pace_percent / 100 + L.pace_margin_frames;
  if (u.frames > pace) return refuse(a, 429, "the match runs faster than it can be played");
  // Whole event lines, in frame order, none in a frame already covered and
  // none at or past the frames now covered.
  uint64_t last = p.text.empty() ? 0 : p.last_frame;
  uint32_t in_frame = 0;
  for (std::size_t at = 0; at < u.size;) {
    const void* nl = std::memchr(u.data + at, '\n', std::min(u.size - at, script_line_room));
    if (nl == nullptr) return refuse(a, 400, "the upload is not whole lines of key events");
    const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(nl) - (u.data + at)) + 1;
    uint64_t frame = 0;
    if (!read_event_line(u.data + at, length, frame)) return refuse(a, 400, "a line is not a key event");
    if (frame < p.frames || frame < last || frame >= u.frames)
      return refuse(a, 400, "a key event is out of order or outside the frames covered");
    in_frame = frame == last && (at > 0 || !p.text.empty()) ? in_frame + 1 : 1;
    if (in_frame > events_in_a_frame) return refuse(a, 400, "more key events in one frame than play has");
    last = frame;
    at += length;
  }
  p.text.append(u.data, u.size);
  p.last_frame = last;
  p.frames = u.frames;
  p.ended = u.end;
  p.last_ms = now;
  m->uploaded = true;
  const std::size_t agreed = m->agreed;
  const uint32_t published = m->published;
  agree(*m);
  a.have = p.text.size();
  a.published = m->published;
  if (m->agreed != agreed || m->published != published) changed(t, m);
}

void live_read(LiveTable& t, const WatchCode& code, uint64_t from, uint64_t frames, uint64_t watcher,
               uint64_t now, LiveRead& r) {
  r = LiveRead{200, "", 0, 0, "", LiveState::playing, false, 0};
  std::unique_lock<std::mutex> lock(t.mutex);
  Match* m = find_match(t, code);
  if (m == nullptr) {
    r.status = 404;
    r.reason = "no live match has this watch code here: it has not started, or it ended";
    return;
  }
  if (!count_watcher(t, *m, watcher, now)) {
    r.status = 503;
    r.reason = "this match has as many watchers as the server takes; try again later";
    return;
  }
  const std::string& agreed = m->member[0].text;
  if (from > m->agreed || (from > 0 && agreed[from - 1] != '\n')) {
    r.status = 400;
    r.reason = "the offset is not a line's start in the match's stream";
    return;
  }
  // Nothing new: wait for news, while few wait.
  if (from == m->agreed && frames >= m->published && !m->stored && t.held < t.limits.held) {
    ++t.held;
    const uint64_t seen = m->version;
    uint64_t removals = t.removals;
    t.news.wait_for(lock, std::chrono::milliseconds(t.limits.hold_ms), [&] {
      if (t.waking) return true;
      if (t.removals != removals) {  // this match may be gone, or another in its place
        m = find_match(t, code);
        removals = t.removals;
        return true;
      }
      return m->version != seen;
    });
    --t.held;
    m = find_match(t, code);
    if (m == nullptr) {
      r.status = 404;
      r.reason = "the match ended and is no longer kept live";
      return;
    }
  }
  const std::string& text = m->member[0].text;
  std::size_t end = m->agreed;
  r.frames = m->published;
  const bool cut = end - from > t.limits.read_bytes;
  if (cut) {
    end = text.rfind('\n', from + t.limits.read_bytes - 1) + 1;
    r.frames = static_cast<uint32_t>(line_at(text, end).frame);
  }
  r.text.assign(text, from, end - from);
  r.bytes = end;
  // Ended only with the last of the stream: a watcher asks until then.
  r.state = cut || !m->stored ? LiveState::playing : LiveState::ended;
  r.disputed = m->disputed;
  r.match_id = m->match_id;
}

void live_list(LiveTable& t, std::vector<LiveListed>& out) {
  std::lock_guard<std::mutex> lock(t.mutex);
  out.clear();
  for (auto& m : t.matches) {
    if (!m->uploaded) continue;
    LiveListed l{};
    format_watch_code(m->code, l.code);
    l.frames = m->published;
    l.watchers = static_cast<uint32_t>(m->watchers.size());
    l.state = m->state;
    l.match_id = m->match_id;
    out.push_back(l);
  }
}

void live_sweep(LiveTable& t, uint64_t now, std::vector<LiveFinished>& ended) {
  std::lock_guard<std::mutex> lock(t.mutex);
  const LiveLimits& L = t.limits;
  for (std::size_t i = 0; i < t.matches.size(); ++i) {
    Match& m = *t.matches[i];
    if (m.state == LiveState::ended) {
      if (now - m.ended_ms > L.keep_ms) remove_match(t, i--);
      continue;
    }
    if (!m.uploaded) {
      if (now - m.matched_ms > L.start_ms) remove_match(t, i--);
      continue;
    }
    const bool both_ended = m.member[0].ended && m.member[1].ended;
    const uint64_t last = std::max(m.member[0].last_ms, m.member[1].last_ms);
    if (!both_ended && now - last <= L.idle_ms) continue;
    m.state = LiveState::ended;
    m.ended_ms = now;
    // Watchers need only the agreed stream from now on.
    m.member[0].text.resize(m.agreed);
    m.member[0].text.shrink_to_fit();
    std::string().swap(m.member[1].text);
    m.stored = m.published == 0;  // else once live_stored says so
    if (m.published > 0) {
      ended.push_back({m.code, m.published, m.member[0].text, m.matched_ms, now,
                       m.disputed ? "disputed" : both_ended ? "finished" : "stopped"});
    }
    changed(t, &m);
  }
}

void live_stored(LiveTable& t, const WatchCode& code, int64_t match_id) {
  std::lock_guard<std::mutex> lock(t.mutex);
  Match* m = find_match(t, code);
  if (m != nullptr) {
    m->match_id = match_id;
    m->stored = true;
  }
  changed(t, m);
}

void live_wake_all(LiveTable& t) {
  std::lock_guard<std::mutex> lock(t.mutex);
  t.waking = true;
  t.news.notify_all();
}

uint32_t live_watchers(LiveTable& t) {
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.watchers;
}

uint32_t live_held(LiveTable& t) {
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.held;
}

std::size_t live_bytes(LiveTable& t) {
  std::lock_guard<std::mutex> lock(t.mutex);
  std::size_t bytes = sizeof(LiveTable);
  for (auto& m : t.matches)
    bytes += sizeof(Match) + m->member[0].text.capacity() + m->member[1].text.capacity() +
             m->watchers.capacity() * sizeof(Watcher);
  return bytes;
}
