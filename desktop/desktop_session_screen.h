// What the window of an online session shows over the game's picture: the
// side this window plays, the wait for the other player's keys, the end of
// the session and why. The lines are drawn with the game's glyphs into a
// copy of the picture, so that the game's own picture (and every picture,
// screenshot or recording made of it) stays as the game drew it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int session_screen_lines = 6;

struct SessionScreen {
  bool dim;          // the picture dimmed under the lines, as under the menu
  bool versus_only;  // the title's labels of the other modes darkened
  bool blank;        // black instead of the picture (before play)
  int32_t top;       // the first line's y
  const char* lines[session_screen_lines];  // ASCII, each centred; nullptr ends
};

// Call once the display's palette and glyphs are there.
void session_screen_start();

// The screen over the 640 x 480 picture `picture` (rows `pitch` bytes
// apart) into `out`, 640 x 480 palette indices in rows of 640.
void compose_session_screen(const uint8_t* picture, int32_t pitch, const SessionScreen& screen, uint8_t* out);

// Composes the screen over the front surface and shows it.
void present_session_screen(const SessionScreen& screen);

// Breaks `text` at spaces into lines of at most `width` characters, each
// kept in `store` (rows of `row_size` bytes); returns how many were written,
// at most `rows` (the rest is cut).
int32_t wrap_session_text(const char* text, int32_t width, char* store, std::size_t row_size, int32_t rows);
