#include "common/settings_edit.h"

#include <cstring>

namespace {

struct Span {
  std::size_t begin;
  std::size_t end;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The end of the line that starts at `at`, its line break included.
std::size_t line_end(const char* text, std::size_t size, std::size_t at) {
  while (at < size && text[at] != '\n') ++at;
  return at < size ? at + 1 : at;
}

// The line's text without its line break.
Span content(const char* text, Span line) {
  std::size_t end = line.end;
  if (end > line.begin && text[end - 1] == '\n') --end;
  if (end > line.begin && text[end - 1] == '\r') --end;
  return {line.begin, end};
}

Span trimmed(const char* text, Span s) {
  while (s.begin < s.end && is_blank(text[s.begin])) ++s.begin;
  while (s.end > s.begin && is_blank(text[s.end - 1])) --s.end;
  return s;
}

bool equals(const char* text, Span s, const char* word) {
  const std::size_t n = std::strlen(word);
  return s.end - s.begin == n && std::memcmp(text + s.begin, word, n) == 0;
}

bool is_comment(char c) { return c == '#' || c == ';'; }

// The first of `chars` from `from` on, as the reader looks for it: an inline
// comment (a ; after a blank) ends the search; `end` when none is found.
std::size_t find_before_comment(const char* text, std::size_t from, std::size_t end, const char* chars) {
  for (std::size_t i = from; i < end; ++i) {
    if (text[i] == ';' && i > from && is_blank(text[i - 1])) return end;
    if (std::strchr(chars, text[i]) != nullptr) return i;
  }
  return end;
}

// The section a "[name]" line opens, or an empty span when the line is none.
bool section_of(const char* text, Span line, Span& name) {
  const Span t = trimmed(text, content(text, line));
  if (t.begin == t.end || text[t.begin] != '[') return false;
  const std::size_t close = find_before_comment(text, t.begin + 1, t.end, "]");
  if (close == t.end) return false;
  name = trimmed(text, {t.begin + 1, close});
  return true;
}

// The name of a "name = value" line and where its value lies (before an
// inline comment: a ; after a blank, as the reader takes it).
bool entry_of(const char* text, Span line, Span& name, Span& value) {
  const Span c = content(text, line);
  const Span t = trimmed(text, c);
  if (t.begin == t.end || is_comment(text[t.begin]) || text[t.begin] == '[') return false;
  const std::size_t equal = find_before_comment(text, t.begin, t.end, "=:");
  if (equal == t.end) return false;
  name = trimmed(text, {t.begin, equal});
  std::size_t v = equal + 1;
  while (v < c.end && is_blank(text[v])) ++v;
  std::size_t end = v;
  while (end < c.end && !(text[end] == ';' && end > v && is_blank(text[end - 1]))) ++end;
  while (end > v && is_blank(text[end - 1])) --end;
  value = {v, end};
  return true;
}

bool has_any(const char* s, const char* forbidden) {
  for (; *s != '\0'; ++s)
    if (std::strchr(forbidden, *s) != nullptr) return true;
  return false;
}

struct Writer {
  char* out;
  std::size_t size;
  std::size_t at;
  bool fits;
};

void put(Writer& w, const char* bytes, std::size_t n) {
  if (!w.fits || n >= w.size - w.at) {
    w.fits = false;
    return;
  }
  std::memcpy(w.out + w.at, bytes, n);
  w.at += n;
}

void put(Writer& w, const char* s) { put(w, s, std::strlen(s)); }

// What one pass over the lines finds of an entry: the value of the last
// line of the name in the section (and, where indented lines continue it,
// where the last of them ends), and where a missing line would go (after the
// last line that is not blank of the section's first stretch). The lines are
// taken as the reader takes them: after an entry, a line that starts with a
// blank and is not a comment continues that entry's value, a "[...]" too.
struct Found {
  const char* eol;
  bool section_seen;
  bool found;
  Span value;
  std::size_t entry_end;      // the end of the found entry's own line
  std::size_t continued_to;   // the end of its last continuation line, 0 for none
  std::size_t insert_at;
  bool insert_continues;      // a line added there would take the indented line after it
};

bool is_comment_line(const char* in, Span t) { return t.begin != t.end && is_comment(in[t.begin]); }

Found scan(const char* in, std::size_t in_size, const char* section, const char* name) {
  Found f{"\n", false, false, {0, 0}, 0, 0, 0, false};
  bool eol_known = false;
  bool inside = false;
  bool insert_known = false;
  bool after_entry = false;  // an entry since the last section line
  bool last_is_found = false;
  for (std::size_t at = 0; at < in_size;) {
    const Span line{at, line_end(in, in_size, at)};
    at = line.end;
    if (!eol_known && line.end > line.begin && in[line.end - 1] == '\n') {
      f.eol = line.end - line.begin >= 2 && in[line.end - 2] == '\r' ? "\r\n" : "\n";
      eol_known = true;
    }
    const Span c = content(in, line);
    const Span t = trimmed(in, c);
    if (t.begin == t.end) continue;
    const bool indented = t.begin > c.begin;
    if (is_comment_line(in, t)) {
      if (inside && insert_known) f.insert_at = line.end;
      continue;
    }
    if (after_entry && indented) {
      if (inside && insert_known) f.insert_at = line.end;
      if (last_is_found) f.continued_to = line.end;
      continue;
    }
    Span heading{};
    if (section_of(in, line, heading)) {
      const bool was_inside = inside;
      inside = equals(in, heading, section);
      after_entry = false;
      last_is_found = false;
      if (inside && !f.section_seen) {
        f.section_seen = true;
        f.insert_at = line.end;
        insert_known = true;
      }
      if (was_inside && !inside) insert_known = false;  // the first stretch ended
      continue;
    }
    Span entry{}, v{};
    const bool is_entry = entry_of(in, line, entry, v);
    if (is_entry) {
      after_entry = entry.begin != entry.end;  // the reader continues only a named entry
      last_is_found = inside && equals(in, entry, name);
      if (last_is_found) {
        f.found = true;
        f.value = v;
        f.entry_end = line.end;
        f.continued_to = 0;
      }
    }
    if (inside && insert_known) f.insert_at = line.end;
  }
  // An added entry would take an indented line after it (a section line
  // that follows no entry, say) as a continuation of its value.
  for (std::size_t at = f.insert_at; f.section_seen && at < in_size;) {
    const Span line{at, line_end(in, in_size, at)};
    at = line.end;
    const Span c = content(in, line);
    const Span t = trimmed(in, c);
    if (t.begin == t.end) continue;
    f.insert_continues = t.begin > c.begin && !is_comment_line(in, t);
    break;
  }
  return f;
}

}  // namespace

bool settings_edit_get(const char* in, std::size_t in_size, const char* section, const char* name, char* out,
                       std::size_t out_size) {
  const Found f = scan(in, in_size, section, name);
  if (!f.found || out_size == 0) return false;
  const std::size_t n = f.value.end - f.value.begin < out_size - 1 ? f.value.end - f.value.begin : out_size - 1;
  std::memcpy(out, in + f.value.begin, n);
  out[n] = '\0';
  return true;
}

int64_t settings_edit_set(const char* in, std::size_t in_size, const char* section, const char* name,
                          const char* value, char* out, std::size_t out_size) {
  if (out_size == 0 || has_any(section, "\r\n]") || has_any(name, "\r\n=:") || has_any(value, "\r\n") ||
      name[0] == '\0')
    return -1;
  const Found f = scan(in, in_size, section, name);
  const char* eol = f.eol;
  Writer w{out, out_size, 0, true};
  if (f.found) {
    // Continuation lines were part of the old value: they go with it.
    const std::size_t rest = f.continued_to != 0 ? f.continued_to : f.entry_end;
    put(w, in, f.value.begin);
    put(w, value);
    put(w, in + f.value.end, f.entry_end - f.value.end);
    put(w, in + rest, in_size - rest);
  } else if (f.section_seen && !f.insert_continues) {
    const std::size_t insert_at = f.insert_at;
    put(w, in, insert_at);
    // The section's last line may lack its line break when it ends the text.
    if (insert_at > 0 && in[insert_at - 1] != '\n') put(w, eol);
    put(w, name);
    put(w, " = ");
    put(w, value);
    put(w, eol);
    put(w, in + insert_at, in_size - insert_at);
  } else {
    put(w, in, in_size);
    if (in_size > 0 && in[in_size - 1] != '\n') put(w, eol);
    if (in_size > 0) put(w, eol);
    put(w, "[");
    put(w, section);
    put(w, "]");
    put(w, eol);
    put(w, name);
    put(w, " = ");
    put(w, value);
    put(w, eol);
  }
  if (!w.fits) return -1;
  out[w.at] = '\0';
  return static_cast<int64_t>(w.at);
}
