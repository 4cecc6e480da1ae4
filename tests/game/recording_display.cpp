/*
 * Records drawing calls instead of painting pixels, so a test can read back what was asked for.
 * Drawing functions and flips take an entry from next_call() in one fixed-size log, and the query
 * functions at the end turn that log into text lines, counts or matches. Surfaces hold no pixels
 * and serve only as identities, whose roles are worked out when a call is recorded. A test needs
 * clear_recording() or reset_display() between scenes, since entries otherwise pile up until the
 * log is full.
 */
#include "recording_display.h"

#include <cstdio>
#include <cstring>

struct Surface {
  const char* fixed_role;  // nullptr for the two flipping buffers
  // 0 or 1 for the flipping buffers, -1 for the fixed surfaces. It stays with the buffer when a
  // flip changes its role.
  int32_t buffer;
};

struct Palette {
  int32_t unused;
};

namespace {

Surface buffer_surfaces[2] = {{nullptr, 0}, {nullptr, 1}};
Surface sheet_surface{"sprite", -1};
Surface title_surface{"backdrop", -1};
Palette the_palette{0};

// Returns nullptr once the log is full, so callers must test the result before writing to it. The
// dropped call is still counted in recorded_overflow.
DrawCall* next_call(int32_t op, Surface* destination) {
  if (recorded_count >= recorded_call_room) {
    ++recorded_overflow;
    return nullptr;
  }
  DrawCall& call = recorded_calls[recorded_count++];
  // Entries are reused after clear_recording(), which resets only the counts, so fields of an
  // earlier call must be wiped here.
  call = DrawCall{};
  call.op = op;
  // The role is stored as it is now, because a later flip swaps front and back. After one flip
  // from the start state, a fill of the back surface is logged as "back" with buffer 0.
  call.destination = role_name(destination);
  call.destination_buffer = destination != nullptr && destination->fixed_role == nullptr
                                ? destination->buffer
                                : -1;
  call.source = "";
  return &call;
}

}  // namespace

Surface* front_surface = &buffer_surfaces[0];
Surface* back_surface = &buffer_surfaces[1];
Surface* sprite_surface = &sheet_surface;
Surface* backdrop_surface = &title_surface;
Palette* palette = &the_palette;
PaletteEntry palette_entries[256];

DrawCall recorded_calls[recorded_call_room];
int32_t recorded_count = 0;
// Counts both calls dropped from a full log and texts cut to fit their entry, so a value other
// than 0 means the recording is incomplete.
int32_t recorded_overflow = 0;

// Leaves the front and back roles as the flips so far have set them; reset_display() restores
// those too.
void clear_recording() {
  recorded_count = 0;
  recorded_overflow = 0;
}

void reset_display() {
  clear_recording();
  front_surface = &buffer_surfaces[0];
  back_surface = &buffer_surfaces[1];
}

const char* role_name(const Surface* surface) {
  if (surface == nullptr) return "none";
  if (surface == front_surface) return "front";
  if (surface == back_surface) return "back";
  if (surface == sprite_surface) return "sprite";
  if (surface == backdrop_surface) return "backdrop";
  return "unknown";
}

void blit_sprite(Surface* destination, int32_t x, int32_t y, int32_t width, int32_t height,
                 Surface* source, int32_t source_x, int32_t source_y, uint8_t keyed) {
  DrawCall* call = next_call(op_blit, destination);
  if (call == nullptr) return;
  // Coordinates are kept as passed, without clipping: a blit at x -10 is logged with -10.
  call->x = x;
  call->y = y;
  call->width = width;
  call->height = height;
  call->source = role_name(source);
  call->source_x = source_x;
  call->source_y = source_y;
  call->keyed = keyed;
}

void blit_sprite_to_each(Surface* destination, const int32_t* x, const int32_t* y, int32_t count,
                         int32_t width, int32_t height, Surface* source, int32_t source_x, int32_t source_y,
                         uint8_t keyed) {
  // Logs one entry per position, in array order, just as separate blits would be. A count of 0
  // logs nothing.
  for (int32_t i = 0; i < count; ++i) blit_sprite(destination, x[i], y[i], width, height, source, source_x, source_y, keyed);
}

void fill_rect_each(Surface* destination, const int32_t* x, const int32_t* y, int32_t count, int32_t width,
                    int32_t height, int32_t colour) {
  for (int32_t i = 0; i < count; ++i) fill_rect(destination, x[i], y[i], width, height, colour);
}

void fill_rect(Surface* destination, int32_t x, int32_t y, int32_t width, int32_t height,
               int32_t colour) {
  DrawCall* call = next_call(op_fill, destination);
  if (call == nullptr) return;
  call->x = x;
  call->y = y;
  call->width = width;
  call->height = height;
  call->colour = colour;
}

void draw_text(Surface* destination, int32_t x, int32_t y, const char* text, int32_t r,
               int32_t g, int32_t b) {
  DrawCall* call = next_call(op_text, destination);
  if (call == nullptr) return;
  call->x = x;
  call->y = y;
  call->r = r;
  call->g = g;
  call->b = b;
  // The call stays in the log even without a text, with its position and colour.
  if (text == nullptr) return;
  size_t length = std::strlen(text);
  // A length equal to the array size is already too long, as the terminator needs the last byte.
  // The text is cut, but its call is kept.
  if (length >= sizeof call->text) {
    ++recorded_overflow;
    length = sizeof call->text - 1;
  }
  std::memcpy(call->text, text, length);
  call->text[length] = '\0';
}

void flip_frame() {
  // The result is ignored because a flip has no more fields to fill, and the buffers must swap
  // even when the log is full.
  next_call(op_flip, nullptr);
  Surface* shown = back_surface;
  back_surface = front_surface;
  front_surface = shown;
}

// describe() builds its lines with this same function, so an expected line made here matches a
// recorded one in format.
std::string blit_line(const char* destination, int32_t x, int32_t y, int32_t width,
                      int32_t height, const char* source, int32_t source_x, int32_t source_y,
                      int32_t keyed) {
  char line[200];
  std::snprintf(line, sizeof line, "blit %s (%d,%d %dx%d) from %s (%d,%d) keyed=%d",
                destination, x, y, width, height, source, source_x, source_y, keyed);
  return line;
}

std::string fill_line(const char* destination, int32_t x, int32_t y, int32_t width,
                      int32_t height, int32_t colour) {
  char line[200];
  std::snprintf(line, sizeof line, "fill %s (%d,%d %dx%d) colour=%d", destination, x, y, width,
                height, colour);
  return line;
}

std::string text_line(const char* destination, int32_t x, int32_t y, const char* text,
                      int32_t r, int32_t g, int32_t b) {
  char line[300];
  // snprintf cuts the line at 299 characters plus the terminator.
  std::snprintf(line, sizeof line, "text %s (%d,%d) \"%s\" rgb=%d,%d,%d", destination, x, y,
                text, r, g, b);
  return line;
}

std::string flip_line() { return "flip"; }

std::string describe(const DrawCall& call) {
  switch (call.op) {
    case op_blit:
      return blit_line(call.destination, call.x, call.y, call.width, call.height, call.source,
                       call.source_x, call.source_y, call.keyed);
    case op_fill:
      return fill_line(call.destination, call.x, call.y, call.width, call.height, call.colour);
    case op_text:
      return text_line(call.destination, call.x, call.y, call.text, call.r, call.g, call.b);
    case op_flip:
      return flip_line();
    default:
      return "unknown call";
  }
}

std::vector<std::string> recorded_lines() {
  std::vector<std::string> lines;
  for (int32_t i = 0; i < recorded_count; ++i) lines.push_back(describe(recorded_calls[i]));
  return lines;
}

// Keeps call order within the one kind of call, but not where other kinds fell between them.
std::vector<std::string> recorded_lines(int32_t op) {
  std::vector<std::string> lines;
  for (int32_t i = 0; i < recorded_count; ++i) {
    if (recorded_calls[i].op == op) lines.push_back(describe(recorded_calls[i]));
  }
  return lines;
}

int32_t count_calls(int32_t op) {
  int32_t count = 0;
  for (int32_t i = 0; i < recorded_count; ++i) {
    if (recorded_calls[i].op == op) ++count;
  }
  return count;
}

// Gives the first exact match in call order, or nullptr. A text that was cut when recorded matches
// only in its cut form. The pointer leads into the log, so calls recorded after a clear can
// overwrite what it shows.
const DrawCall* find_text(const char* text) {
  for (int32_t i = 0; i < recorded_count; ++i) {
    if (recorded_calls[i].op == op_text && std::strcmp(recorded_calls[i].text, text) == 0) {
      return &recorded_calls[i];
    }
  }
  return nullptr;
}
