#include "draw/soft_display.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "draw/clip.h"
#include "draw/line_buffer.h"
#include "draw/opaque_bounds.h"
#include "draw/pixel_loops.h"
#include "draw/text_glyphs.h"

struct Surface {
  SoftSurface soft;
  int32_t index;
  uint32_t version;  // changes whenever the pixels or the key may have changed
  bool boxes_found;  // whether an opaque box of this surface was ever found
  WrittenRows written;
};

Surface* front_surface = nullptr;
Surface* back_surface = nullptr;
Surface* sprite_surface = nullptr;
Surface* backdrop_surface = nullptr;
PaletteEntry palette_entries[256];

namespace {

uint8_t front_pixels[screen_height][screen_width];
uint8_t back_pixels[screen_height][screen_width];
uint8_t sprite_pixels[sprite_surface_height][sprite_surface_width];
uint8_t backdrop_pixels[screen_height][screen_width];

Surface surfaces[4];
std::FILE* draw_log = nullptr;
bool log_only = false;  // with draw_log: the lines only, no pixels

// The draw log's lines gather in a buffer that is written when it is nearly
// full and when the log is set again: one write for many lines. A text of up
// to text_in_line bytes is converted into its line; a longer one is written
// on its own after the lines before it.
using DrawLines = LineBuffer<65536>;
DrawLines draw_lines;
constexpr std::size_t text_in_line = 400;
constexpr std::size_t longest_line = 3 * text_in_line + 200;

void flush_draw_log() {
  if (draw_log != nullptr && draw_lines.used != 0) write_line(draw_lines, draw_log);
  draw_lines.used = 0;
  draw_lines.cut = false;
}

void end_draw_line() {
  append_char(draw_lines, '\n');
  if (room_left(draw_lines) < longest_line) flush_draw_log();
}

void log_numbers(std::initializer_list<int32_t> numbers) {
  for (const int32_t n : numbers) append_number_after(draw_lines, ' ', n);
}

// The last text colour and its palette index, found again after the palette changes.
struct TextColour {
  bool known;
  uint8_t red, green, blue;
  uint8_t index;
};
TextColour text_colour{};

// The surface's name in the draw log.
void append_role(const Surface* s) {
  if (s == back_surface) append_literal(draw_lines, "back");
  else if (s == sprite_surface) append_literal(draw_lines, "sprite");
  else if (s == front_surface) append_literal(draw_lines, "front");
  else if (s == backdrop_surface) append_literal(draw_lines, "backdrop");
  else append_literal(draw_lines, "none");
}

template <std::size_t Height, std::size_t Width>
void set_up(Surface& s, int32_t index, uint8_t (&pixels)[Height][Width]) {
  std::memset(pixels, 0, sizeof pixels);
  s.soft = SoftSurface{&pixels[0][0], static_cast<int32_t>(Width), static_cast<int32_t>(Height),
                       static_cast<int32_t>(Width), -1};
  s.index = index;
  ++s.version;
  reset_written_rows(s.written, static_cast<int32_t>(Height), 0);
}

// True when the rectangle lies inside the surface.
bool inside(const SoftSurface& s, int32_t x, int32_t y, int32_t width, int32_t height) {
  return x >= 0 && y >= 0 && int64_t{x} + width <= s.width && int64_t{y} + height <= s.height;
}

uint8_t* pixel_at(const SoftSurface& s, int32_t x, int32_t y) { return s.pixels + int64_t{y} * s.pitch + x; }

// After drawing on a surface: the boxes found on it are found again. A
// surface that no box was found on keeps its version, so that drawing on the
// back surface does not write the version again on every call.
void note_pixels_changed(Surface& s) {
  if (s.boxes_found) ++s.version;
}

// A copy within one surface, whose rectangles may overlap: row by row.
void move_rows(const SoftSurface& s, const ClippedBlit& c) {
  for (int32_t row = 0; row < c.height; ++row) {
    std::memmove(pixel_at(s, c.x, c.y + row), pixel_at(s, c.source_x, c.source_y + row),
                 static_cast<std::size_t>(c.width));
  }
}

// Fills not yet drawn: fills of one colour on the same rows that follow each
// other left to right (a row of bunker bars) gather as runs, a fill that
// starts where the last run ends widening it. They are drawn before any
// other drawing and before anyone reads the pixels, and noted written as one.
constexpr int32_t most_pending_runs = 16;
struct PendingFill {
  Surface* surface;  // nullptr: none
  int32_t top, bottom;
  uint8_t colour;
  int32_t runs;  // at least 1 when surface is set
  int32_t left[most_pending_runs], right[most_pending_runs];
};
PendingFill pending_fill{};

void draw_pending_fill() {
  Surface* s = pending_fill.surface;
  if (s == nullptr) return;
  const PendingFill& p = pending_fill;
  for (int32_t run = 0; run < p.runs; ++run) {
    fill_pixels(pixel_at(s->soft, p.left[run], p.top), s->soft.pitch, p.right[run] - p.left[run], p.bottom - p.top,
                p.colour);
  }
  note_written(s->written, p.left[0], p.top, p.right[p.runs - 1], p.bottom);
  pending_fill.surface = nullptr;
}

// Adds the fill from left to right (outside, left at or after the last run's
// end) to the pending runs on the same rows; false when there is no room.
bool add_pending_run(PendingFill& p, int32_t left, int32_t right) {
  int32_t& last_right = p.right[p.runs - 1];
  if (left == last_right) {
    last_right = right;
    return true;
  }
  if (p.runs == most_pending_runs) return false;
  p.left[p.runs] = left;
  p.right[p.runs] = right;
  ++p.runs;
  return true;
}

// The box last found: the rows of the formation ask for the same one in turn.
struct LastBox {
  const Surface* source;
  uint32_t version;
  uint8_t key;
  int32_t x, y, width, height;
  OpaqueBox box;
};
LastBox last_box{};

// Finds the box of a rectangle other than the last one asked for.
[[gnu::noinline]] void find_last_box(Surface& source, int32_t source_x, int32_t source_y, int32_t width,
                                     int32_t height, uint8_t key) {
  const SoftSurface& from = source.soft;
  source.boxes_found = true;
  last_box = LastBox{&source, source.version, key, source_x, source_y, width, height,
                     opaque_box(KeyedRectangle{&source, source.version, key, from.pixels, from.pitch, source_x,
                                               source_y, width, height})};
}

// Only the part of the box of opaque pixels of the rectangle as asked for
// (which must then lie inside the source) that the clipped copy draws.
// Inlined, so that the copy's rectangle stays in registers.
[[gnu::always_inline]] inline ClippedBlit trim_to_opaque_box(Surface& source, const ClippedBlit& c,
                                                             int32_t source_x, int32_t source_y, int32_t width,
                                                             int32_t height, uint8_t key) {
  const LastBox& last = last_box;
  if (last.source != &source || last.version != source.version || last.key != key || last.x != source_x ||
      last.y != source_y || last.width != width || last.height != height) {
    find_last_box(source, source_x, source_y, width, height, key);
  }
  const OpaqueBox& box = last_box.box;
  const int32_t skip_x = c.source_x - source_x, skip_y = c.source_y - source_y;
  const int32_t left = std::max(box.left - skip_x, 0), top = std::max(box.top - skip_y, 0);
  const int32_t right = std::min(box.right - skip_x, c.width);
  const int32_t bottom = std::min(box.bottom - skip_y, c.height);
  if (left >= right || top >= bottom) return ClippedBlit{c.x, c.y, 0, 0, c.source_x, c.source_y};
  return ClippedBlit{c.x + left, c.y + top, right - left, bottom - top, c.source_x + left, c.source_y + top};
}

}  // namespace

void init_soft_surfaces() {
  pending_fill.surface = nullptr;
  set_up(surfaces[0], 0, front_pixels);
  set_up(surfaces[1], 1, back_pixels);
  set_up(surfaces[2], 2, sprite_pixels);
  set_up(surfaces[3], 3, backdrop_pixels);
  std::memset(palette_entries, 0, sizeof palette_entries);
  soft_palette_changed();
  forget_opaque_boxes();
  front_surface = &surfaces[0];
  back_surface = &surfaces[1];
  sprite_surface = &surfaces[2];
  backdrop_surface = &surfaces[3];
}

void release_soft_surfaces() {
  draw_pending_fill();
  set_draw_log(nullptr);
  forget_opaque_boxes();
  front_surface = back_surface = sprite_surface = backdrop_surface = nullptr;
}

SoftSurface* soft_surface(Surface* surface) {
  if (surface == nullptr) return nullptr;
  draw_pending_fill();
  surface->written.cleared_to = -1;
  ++surface->version;
  return &surface->soft;
}

const SoftSurface* soft_surface_view(const Surface* surface) {
  draw_pending_fill();
  return surface != nullptr ? &surface->soft : nullptr;
}

KnownRow known_row(const Surface* surface, int32_t y) {
  if (surface == nullptr) return {-1, 0, 0};
  draw_pending_fill();
  const WrittenRows& rows = surface->written;
  if (rows.cleared_to < 0 || y < 0 || y >= rows.height) return {-1, 0, 0};
  const auto colour = static_cast<int16_t>(rows.cleared_to);
  if (row_unwritten(rows, y)) return {colour, 0, 0};
  const int32_t group = y / rows_per_group;
  return {colour, rows.left[group], rows.right[group]};
}

void soft_palette_changed() { text_colour.known = false; }

int32_t soft_surface_index(const Surface* surface) { return surface != nullptr ? surface->index : -1; }

void set_soft_colour_key(Surface* surface, uint8_t index) {
  if (surface == nullptr) return;
  surface->soft.colour_key = index;
  ++surface->version;
}

uint8_t nearest_palette_index(uint8_t red, uint8_t green, uint8_t blue) {
  int32_t best = 0;
  int32_t best_distance = INT32_MAX;
  for (int32_t i = 0; i < 256; ++i) {
    const int32_t dr = palette_entries[i].red - red;
    const int32_t dg = palette_entries[i].green - green;
    const int32_t db = palette_entries[i].blue - blue;
    const int32_t distance = dr * dr + dg * dg + db * db;
    if (distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return static_cast<uint8_t>(best);
}

void set_draw_log(std::FILE* log) {
  flush_draw_log();
  draw_log = log;
}

void set_draw_log_only(bool only) {
  draw_pending_fill();
  log_only = only;
}

void write_draw_log_frame(uint32_t frame) {
  if (draw_log == nullptr) return;
  append_literal(draw_lines, "frame ");
  append_number(draw_lines, frame);
  end_draw_line();
}

namespace {

[[gnu::noinline, gnu::cold]] void log_blit(const Surface* destination, int32_t x, int32_t y, int32_t width,
                                           int32_t height, const Surface* source, int32_t source_x,
                                           int32_t source_y, uint8_t keyed) {
  append_literal(draw_lines, "blit ");
  append_role(destination);
  log_numbers({x, y, width, height});
  append_char(draw_lines, ' ');
  append_role(source);
  log_numbers({source_x, source_y, keyed});
  end_draw_line();
}

// Copies the clipped rectangle, which lies inside both surfaces, and notes it
// written. The note comes first, so that the copy is the last call and needs
// nothing kept across it.
[[gnu::always_inline]] inline void copy_clipped(Surface* destination, ClippedBlit c, Surface* source,
                                                int32_t source_x, int32_t source_y, int32_t width, int32_t height,
                                                uint8_t keyed, bool source_inside) {
  const SoftSurface& to = destination->soft;
  const SoftSurface& from = source->soft;
  const bool copy_keyed = keyed != 0 && from.colour_key >= 0;
  const auto key = static_cast<uint8_t>(from.colour_key);
  // Small sprites are copied whole: finding their box would cost more.
  const bool worth_trimming = int64_t{width} * height >= 256;
  if (copy_keyed && worth_trimming && destination != source && source_inside) {
    c = trim_to_opaque_box(*source, c, source_x, source_y, width, height, key);
  }
  note_written(destination->written, c.x, c.y, c.x + c.width, c.y + c.height);
  note_pixels_changed(*destination);
  if (copy_keyed) {
    copy_pixels_keyed(pixel_at(to, c.x, c.y), to.pitch, pixel_at(from, c.source_x, c.source_y), from.pitch,
                      c.width, c.height, key);
  } else if (destination == source) {
    move_rows(to, c);
  } else {
    copy_pixels_opaque(pixel_at(to, c.x, c.y), to.pitch, pixel_at(from, c.source_x, c.source_y), from.pitch,
                       c.width, c.height);
  }
}

// Only the destination is clipped. A source rectangle that then reaches
// outside the source surface draws nothing: the game never asks for one, and
// copying it would read outside the pixels.
[[gnu::noinline]] void blit_clipped(Surface* destination, int32_t x, int32_t y, int32_t width, int32_t height,
                                    Surface* source, int32_t source_x, int32_t source_y, uint8_t keyed) {
  draw_pending_fill();
  ClippedBlit c{};
  if (destination == nullptr || source == nullptr) return;
  if (!clip_blit(x, y, width, height, source_x, source_y, c)) return;
  if (!inside(source->soft, c.source_x, c.source_y, c.width, c.height)) return;
  copy_clipped(destination, c, source, source_x, source_y, width, height, keyed,
               inside(source->soft, source_x, source_y, width, height));
}

// Whether size > 0 and the span of `size` from `at` lies within 0 to end.
bool span_inside(int32_t at, int32_t size, int32_t end) {
  return static_cast<uint32_t>(size) - 1u < static_cast<uint32_t>(end) &&
         static_cast<uint32_t>(at) <= static_cast<uint32_t>(end - size);
}

}  // namespace

static_assert(clip_rect.left == 0 && clip_rect.top == 0);

// A copy between two surfaces that lies inside the clip and the source, with
// no fill held back, goes straight to the copy; the rest out of line.
void blit_sprite(Surface* destination, int32_t x, int32_t y, int32_t width, int32_t height,
                 Surface* source, int32_t source_x, int32_t source_y, uint8_t keyed) {
  if (!drawing_on) return;
  if (draw_log != nullptr) {
    log_blit(destination, x, y, width, height, source, source_x, source_y, keyed);
    if (log_only) return;
  }
  if (pending_fill.surface == nullptr && destination != nullptr && source != nullptr && destination != source &&
      span_inside(x, width, clip_rect.right) && span_inside(y, height, clip_rect.bottom) &&
      span_inside(source_x, width, source->soft.width) && span_inside(source_y, height, source->soft.height)) {
    copy_clipped(destination, ClippedBlit{x, y, width, height, source_x, source_y}, source, source_x, source_y,
                 width, height, keyed, true);
    return;
  }
  blit_clipped(destination, x, y, width, height, source, source_x, source_y, keyed);
}

namespace {

// The widest rectangle copied from rows read once, and the most rows.
constexpr int32_t narrow_width = narrow_copy_width;
constexpr int32_t narrow_rows = 32;

// Whether every place of a copy or fill of width x height lies inside the
// clip, and the box of the places (their top-left corners), in one pass the
// compiler does in vectors.
bool all_inside(const int32_t* x, const int32_t* y, int32_t count, int32_t width, int32_t height, Rect& corners) {
  int32_t least_x = INT32_MAX, least_y = INT32_MAX, most_x = INT32_MIN, most_y = INT32_MIN;
  for (int32_t i = 0; i < count; ++i) {
    least_x = std::min(least_x, x[i]);
    most_x = std::max(most_x, x[i]);
    least_y = std::min(least_y, y[i]);
    most_y = std::max(most_y, y[i]);
  }
  corners = Rect{least_x, least_y, most_x, most_y};
  return least_x >= 0 && least_y >= 0 && int64_t{most_x} + width <= clip_rect.right &&
         int64_t{most_y} + height <= clip_rect.bottom;
}

// Copies a narrow opaque rectangle to each place: its rows are read once,
// the places inside the clip written together, noted written as the one box
// around them (whatever lies in it outside them keeps its pixels, and is
// only cleared again); the others go through blit_sprite, in their turn.
// Returns false, drawing nothing, for a copy it does not take.
bool copy_narrow_to_each(Surface* destination, const int32_t* x, const int32_t* y, int32_t count, int32_t width,
                         int32_t height, Surface* source, int32_t source_x, int32_t source_y) {
  if (destination == source || width < 1 || width > narrow_width || height < 1 || height > narrow_rows) return false;
  const SoftSurface& from = source->soft;
  if (!span_inside(source_x, width, from.width) || !span_inside(source_y, height, from.height)) return false;
  uint8_t rows[narrow_rows][narrow_width];
  for (int32_t r = 0; r < height; ++r) std::memcpy(rows[r], pixel_at(from, source_x, source_y + r), static_cast<std::size_t>(width));
  Rect corners{};
  if (all_inside(x, y, count, width, height, corners)) {
    copy_rows_to_each(destination->soft.pixels, destination->soft.pitch, x, y, count, width, height, rows);
    note_written(destination->written, corners.left, corners.top, corners.right + width, corners.bottom + height);
    note_pixels_changed(*destination);
    return true;
  }
  int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
  int32_t done = 0;
  // Runs of places inside the clip are written together; one outside is
  // copied on its own between them, so the order stays that of the calls.
  while (done < count) {
    int32_t end = done;
    while (end < count && span_inside(x[end], width, clip_rect.right) && span_inside(y[end], height, clip_rect.bottom)) {
      left = std::min(left, x[end]);
      top = std::min(top, y[end]);
      right = std::max(right, x[end] + width);
      bottom = std::max(bottom, y[end] + height);
      ++end;
    }
    copy_rows_to_each(destination->soft.pixels, destination->soft.pitch, x + done, y + done, end - done, width,
                      height, rows);
    if (end < count) blit_sprite(destination, x[end], y[end], width, height, source, source_x, source_y, 0);
    done = end + 1;
  }
  if (left < right) note_written(destination->written, left, top, right, bottom);
  note_pixels_changed(*destination);
  return true;
}

[[gnu::noinline, gnu::cold]] void log_fill(const Surface* destination, int32_t x, int32_t y, int32_t width,
                                           int32_t height, int32_t colour) {
  append_literal(draw_lines, "fill ");
  append_role(destination);
  log_numbers({x, y, width, height, colour});
  end_draw_line();
}

[[gnu::noinline]] void fill_clipped(Surface* destination, int32_t x, int32_t y, int32_t width, int32_t height,
                                    int32_t colour) {
  Rect r{};
  if (destination == nullptr || !clip_fill(x, y, width, height, r)) return;
  const auto index = static_cast<uint8_t>(colour & 0xFF);
  const SoftSurface& to = destination->soft;
  note_pixels_changed(*destination);
  PendingFill& p = pending_fill;
  if (p.surface == destination && p.colour == index && p.top == r.top && p.bottom == r.bottom &&
      r.left >= p.right[p.runs - 1] && add_pending_run(p, r.left, r.right)) {
    return;
  }
  draw_pending_fill();
  if (r.left == 0 && r.top == 0 && r.right == to.width && r.bottom == to.height) {
    clear_whole(destination->written, to.pixels, to.pitch, to.width, to.height, index);
    return;
  }
  p.surface = destination;
  p.top = r.top;
  p.bottom = r.bottom;
  p.colour = index;
  p.runs = 1;
  p.left[0] = r.left;
  p.right[0] = r.right;
}

}  // namespace

namespace {

// Copies the rectangle of the source, which lies inside it, to each place:
// the part of it that a copy draws (for a keyed copy worth it, the box of its
// opaque pixels) is found once; the places inside the clip are copied
// straight, noted written as the one box around them, the others go through
// blit_sprite, in their turn.
void copy_to_each(Surface* destination, const int32_t* x, const int32_t* y, int32_t count, int32_t width,
                  int32_t height, Surface* source, int32_t source_x, int32_t source_y, bool copy_keyed) {
  const SoftSurface& to = destination->soft;
  const SoftSurface& from = source->soft;
  const auto key = static_cast<uint8_t>(from.colour_key);
  ClippedBlit part{0, 0, width, height, source_x, source_y};
  if (copy_keyed && int64_t{width} * height >= 256) {
    part = trim_to_opaque_box(*source, part, source_x, source_y, width, height, key);
  }
  uint8_t* const part_pixels = pixel_at(to, part.x, part.y);
  const uint8_t* const part_source = pixel_at(from, part.source_x, part.source_y);
  Rect corners{};
  if (copy_keyed && all_inside(x, y, count, width, height, corners)) {
    if (part.width == 0) return;
    copy_keyed_to_each(part_pixels, to.pitch, x, y, count, part_source, from.pitch, part.width, part.height, key);
    note_written(destination->written, corners.left + part.x, corners.top + part.y,
                 corners.right + part.x + part.width, corners.bottom + part.y + part.height);
    note_pixels_changed(*destination);
    return;
  }
  int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
  // Runs of places inside the clip are copied together; one outside is
  // copied on its own between them, so the order stays that of the calls.
  for (int32_t done = 0; done < count;) {
    int32_t end = done;
    while (end < count && span_inside(x[end], width, clip_rect.right) && span_inside(y[end], height, clip_rect.bottom)) {
      left = std::min(left, x[end]);
      top = std::min(top, y[end]);
      right = std::max(right, x[end]);
      bottom = std::max(bottom, y[end]);
      ++end;
    }
    if (part.width != 0 && end > done) {
      if (copy_keyed) {
        copy_keyed_to_each(part_pixels, to.pitch, x + done, y + done, end - done, part_source, from.pitch, part.width,
                           part.height, key);
      } else {
        for (int32_t i = done; i < end; ++i) {
          copy_pixels_opaque(pixel_at(to, x[i] + part.x, y[i] + part.y), to.pitch, part_source, from.pitch,
                             part.width, part.height);
        }
      }
    }
    if (end < count) blit_sprite(destination, x[end], y[end], width, height, source, source_x, source_y, copy_keyed ? 1 : 0);
    done = end + 1;
  }
  // The box of the parts drawn at the places inside.
  if (part.width != 0 && left <= right) {
    left += part.x;
    top += part.y;
    right += part.x + part.width;
    bottom += part.y + part.height;
  } else {
    left = right = 0;
  }
  if (left < right) note_written(destination->written, left, top, right, bottom);
  note_pixels_changed(*destination);
}

}  // namespace

void blit_sprite_to_each(Surface* destination, const int32_t* x, const int32_t* y, int32_t count,
                         int32_t width, int32_t height, Surface* source, int32_t source_x, int32_t source_y,
                         uint8_t keyed) {
  if (!drawing_on || count <= 0) return;
  // The draw log has a line for each copy.
  const bool together = draw_log == nullptr && destination != nullptr && source != nullptr &&
                        destination != source && width > 0 && height > 0 &&
                        span_inside(source_x, width, source->soft.width) &&
                        span_inside(source_y, height, source->soft.height);
  if (together) {
    draw_pending_fill();
    // A keyed copy leaves key pixels out.
    const bool copy_keyed = keyed != 0 && source->soft.colour_key >= 0;
    if (!copy_keyed && copy_narrow_to_each(destination, x, y, count, width, height, source, source_x, source_y))
      return;
    copy_to_each(destination, x, y, count, width, height, source, source_x, source_y, copy_keyed);
    return;
  }
  for (int32_t i = 0; i < count; ++i) blit_sprite(destination, x[i], y[i], width, height, source, source_x, source_y, keyed);
}

// The next bar of a row (same rows and colour, at or after the end of the
// fills held back, inside the clip) joins them; the rest is out of line.
void fill_rect(Surface* destination, int32_t x, int32_t y, int32_t width, int32_t height,
               int32_t colour) {
  if (!drawing_on) return;
  if (draw_log != nullptr) {
    log_fill(destination, x, y, width, height, colour);
    if (log_only) return;
  }
  PendingFill& p = pending_fill;
  if (p.surface == destination && destination != nullptr && p.top == y && p.bottom == int64_t{y} + height &&
      p.colour == static_cast<uint8_t>(colour & 0xFF) && width > 0 && x >= p.right[p.runs - 1] &&
      int64_t{x} + width <= clip_rect.right && add_pending_run(p, x, x + width)) {
    note_pixels_changed(*destination);
    return;
  }
  fill_clipped(destination, x, y, width, height, colour);
}

// Places inside the clip are filled straight, those side by side on the same
// rows as one run, noted written as the one box around them; the others
// (and a fill of the whole surface, which the clear of drawn rows takes) go
// through fill_rect, in their turn.
void fill_rect_each(Surface* destination, const int32_t* x, const int32_t* y, int32_t count, int32_t width,
                    int32_t height, int32_t colour) {
  if (!drawing_on || count <= 0) return;
  const bool together = draw_log == nullptr && destination != nullptr && width > 0 && height > 0 &&
                        (width < clip_rect.right || height < clip_rect.bottom);
  if (!together) {
    for (int32_t i = 0; i < count; ++i) fill_rect(destination, x[i], y[i], width, height, colour);
    return;
  }
  draw_pending_fill();
  const SoftSurface& to = destination->soft;
  const auto index = static_cast<uint8_t>(colour & 0xFF);
  int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
  int32_t run_x = 0, run_y = 0, run_end = 0;  // the run not yet filled: run_end == run_x when none
  auto fill_run = [&] {
    if (run_end == run_x) return;
    fill_pixels(pixel_at(to, run_x, run_y), to.pitch, run_end - run_x, height, index);
    left = std::min(left, run_x);
    top = std::min(top, run_y);
    right = std::max(right, run_end);
    bottom = std::max(bottom, run_y + height);
    run_end = run_x;
  };
  for (int32_t i = 0; i < count; ++i) {
    if (!span_inside(x[i], width, clip_rect.right) || !span_inside(y[i], height, clip_rect.bottom)) {
      fill_run();
      fill_rect(destination, x[i], y[i], width, height, colour);
      draw_pending_fill();
      continue;
    }
    if (run_end != run_x && y[i] == run_y && x[i] == run_end) {
      run_end += width;
      continue;
    }
    fill_run();
    run_x = x[i];
    run_y = y[i];
    run_end = x[i] + width;
  }
  fill_run();
  if (left < right) note_written(destination->written, left, top, right, bottom);
  note_pixels_changed(*destination);
}

void draw_text(Surface* destination, int32_t x, int32_t y, const char* text, int32_t r, int32_t g,
               int32_t b) {
  if (!drawing_on) return;
  if (draw_log != nullptr) {
    append_literal(draw_lines, "text ");
    append_role(destination);
    log_numbers({x, y, r, g, b});
    append_char(draw_lines, ' ');
    // Each Shift-JIS byte gives at most three bytes of UTF-8.
    if (std::strlen(text) <= text_in_line) {
      char utf8[3 * text_in_line + 1];
      shift_jis_to_utf8(text, utf8, sizeof utf8);
      append_text(draw_lines, utf8);
      end_draw_line();
    } else {
      flush_draw_log();
      write_text_utf8(draw_log, text);
      std::fputc('\n', draw_log);
    }
    if (log_only) return;
  }
  draw_pending_fill();
  if (destination == nullptr) return;
  auto channel = [](int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  const TextColour wanted{true, channel(r), channel(g), channel(b), 0};
  if (!text_colour.known || text_colour.red != wanted.red || text_colour.green != wanted.green ||
      text_colour.blue != wanted.blue) {
    text_colour = wanted;
    text_colour.index = nearest_palette_index(wanted.red, wanted.green, wanted.blue);
  }
  const SoftSurface& s = destination->soft;
  const int64_t right = draw_glyphs(s.pixels, s.width, s.height, s.pitch, x, y, text, text_colour.index);
  note_pixels_changed(*destination);
  Rect drawn{};
  const int64_t drawn_width = right - x;
  if (drawn_width > 0 && drawn_width <= INT32_MAX &&
      clip_fill(x, y, static_cast<int32_t>(drawn_width), glyph_height, drawn)) {
    note_written(destination->written, drawn.left, drawn.top, drawn.right, drawn.bottom);
  }
}

void flip_frame() {
  if (!drawing_on) return;
  if (draw_log != nullptr) {
    append_literal(draw_lines, "flip");
    end_draw_line();
    if (log_only) return;
  }
  draw_pending_fill();
  std::swap(front_surface, back_surface);
}
