// A display for tests of the game core: it implements the drawing contract of
// draw/draw.h without drawing anything. Every call is recorded, with its
// arguments and the role its surfaces had at the time of the call, into a
// fixed array that the tests read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "draw/draw.h"

enum : int32_t {
  op_blit = 0,
  op_fill = 1,
  op_text = 2,
  op_flip = 3,
};

constexpr int recorded_text_room = 128;
constexpr int recorded_call_room = 8192;

struct DrawCall {
  int32_t op;
  // "front", "back", "sprite", "backdrop" (or "none" / "unknown").
  const char* destination;
  int32_t destination_buffer;  // 0 or 1 for the two flipping buffers, -1 otherwise
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  const char* source;
  int32_t source_x;
  int32_t source_y;
  int32_t keyed;
  int32_t colour;
  char text[recorded_text_room];
  int32_t r;
  int32_t g;
  int32_t b;
};

extern DrawCall recorded_calls[recorded_call_room];
extern int32_t recorded_count;
// Calls that did not fit into recorded_calls, or texts cut to fit.
extern int32_t recorded_overflow;

// Forgets every recorded call.
void clear_recording();
// Forgets every recorded call and puts buffer 0 in front and buffer 1 behind.
void reset_display();

// The role name of a surface handle as it stands now.
const char* role_name(const Surface* surface);

// One line per call, for comparisons with readable failure messages.
std::string describe(const DrawCall& call);
std::vector<std::string> recorded_lines();
// The lines of the calls with the given op only.
std::vector<std::string> recorded_lines(int32_t op);

// The lines the calls would give, written the same way as describe().
std::string blit_line(const char* destination, int32_t x, int32_t y, int32_t width,
                      int32_t height, const char* source, int32_t source_x, int32_t source_y,
                      int32_t keyed);
std::string fill_line(const char* destination, int32_t x, int32_t y, int32_t width,
                      int32_t height, int32_t colour);
std::string text_line(const char* destination, int32_t x, int32_t y, const char* text,
                      int32_t r, int32_t g, int32_t b);
std::string flip_line();

int32_t count_calls(int32_t op);
// The first text call whose text equals text, or nullptr.
const DrawCall* find_text(const char* text);
