/*
 * Draws the message lines of an online session over a copy of the game's picture and hands the
 * copy to the window. present_session_screen fetches the front surface, compose_session_screen
 * builds the result in `shown`, and the pixels go out from there. The dimming and darkening tables
 * and the text colours come from `colours`, so session_screen_start must have filled it first.
 * wrap_session_text stands apart: it cuts a long text into rows in the caller's storage, which a
 * SessionScreen's lines can point at.
 */
#include "desktop/desktop_session_screen.h"

#include <cstring>

#include "common/menu.h"
#include "desktop/desktop_sys.h"
#include "draw/draw.h"
#include "draw/soft_display.h"
#include "draw/text_glyphs.h"

namespace {

MenuColours colours;
uint8_t shown[screen_height][screen_width];

constexpr int32_t line_step = glyph_height + 6;
constexpr int32_t band_margin = 6;

// The title's labels of normal and invader mode, as the game draws them.
struct Box {
  int32_t x, y, width, height;
};
constexpr Box other_modes[] = {{44, 246, 196, glyph_height + 8}, {244, 246, 196, glyph_height + 8}};

// Clips at the right and bottom edges only, so a box must start at x and y of 0 or more; for the
// band this means a `top` of at least band_margin.
void darken(uint8_t* out, const Box& box, const uint8_t (&table)[256]) {
  for (int32_t y = box.y; y < box.y + box.height && y < screen_height; ++y)
    for (int32_t x = box.x; x < box.x + box.width && x < screen_width; ++x)
      out[y * screen_width + x] = table[out[y * screen_width + x]];
}

int64_t text_width(const char* text) {
  // Measured by drawing off the picture's edge: nothing is written.
  return draw_glyphs(&shown[0][0], screen_width, screen_height, screen_width, 0, -2 * glyph_height, text, 0);
}

}  // namespace

void session_screen_start() { menu_prepare_colours(colours); }

void compose_session_screen(const uint8_t* picture, int32_t pitch, const SessionScreen& screen, uint8_t* out) {
  for (int32_t y = 0; y < screen_height; ++y) {
    const uint8_t* from = picture + static_cast<std::ptrdiff_t>(y) * pitch;
    uint8_t* to = out + y * screen_width;
    if (screen.blank)
      std::memset(to, 0, screen_width);
    else if (screen.dim)
      for (int32_t x = 0; x < screen_width; ++x) to[x] = colours.dim[from[x]];
    else
      std::memcpy(to, from, screen_width);
  }
  if (screen.versus_only)
    for (const Box& box : other_modes) darken(out, box, colours.deep);
  int32_t count = 0;
  while (count < session_screen_lines && screen.lines[count] != nullptr) ++count;
  // No lines, no band. Otherwise the final -6 below removes the gap after the last line, leaving 6
  // rows above and below the text.
  if (count == 0) return;
  // A darker band behind the lines, so that they read over any picture.
  darken(out, {0, screen.top - band_margin, screen_width, count * line_step + 2 * band_margin - 6}, colours.deep);
  for (int32_t i = 0; i < count; ++i) {
    const int64_t width = text_width(screen.lines[i]);
    // A line as wide as the picture or wider starts at the left edge, never at a negative x.
    const int32_t x = width < screen_width ? static_cast<int32_t>((screen_width - width) / 2) : 0;
    draw_glyphs(out, screen_width, screen_height, screen_width, x, screen.top + i * line_step, screen.lines[i],
                i == 0 ? colours.heading : colours.text);
  }
}

void present_session_screen(const SessionScreen& screen) {
  const SoftSurface* picture = soft_surface_view(front_surface);
  if (picture == nullptr) return;
  compose_session_screen(picture->pixels, picture->pitch, screen, &shown[0][0]);
  sys_present_pixels(&shown[0][0], screen_width);
}

// With a width of 10, "waiting for player" gives "waiting" and "for player": at[10] is inside
// "for", so the cut moves back to the space at 7. row_size must be at least 1.
int32_t wrap_session_text(const char* text, int32_t width, char* store, std::size_t row_size, int32_t rows) {
  int32_t written = 0;
  const char* at = text;
  while (*at != '\0' && written < rows) {
    while (*at == ' ') ++at;
    const std::size_t left = std::strlen(at);
    std::size_t take = left;
    if (take > static_cast<std::size_t>(width)) {
      take = static_cast<std::size_t>(width);
      while (take > 0 && at[take] != ' ') --take;
      if (take == 0) take = static_cast<std::size_t>(width);  // one word longer than a line
    }
    if (take >= row_size) take = row_size - 1;
    // Only spaces were left; going on would never advance.
    if (take == 0) break;
    std::size_t kept = take;  // without the spaces it ends with, so that it is centred
    while (kept > 0 && at[kept - 1] == ' ') --kept;
    char* row = store + static_cast<std::size_t>(written) * row_size;
    std::memcpy(row, at, kept);
    row[kept] = '\0';
    ++written;
    at += take;
  }
  return written;
}
