// The end's message broken into the window's lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/desktop_session_screen.h"

namespace {

// There is room for four rows of 24 bytes, so `rows` must not exceed 4. A row holds at most 23
// characters and the ending zero, and the returned count says how many rows were filled.
std::vector<std::string> wrapped(const char* text, int32_t width, int32_t rows) {
  char store[4][24];
  const int32_t count = wrap_session_text(text, width, &store[0][0], sizeof store[0], rows);
  return std::vector<std::string>(&store[0], &store[0] + count);
}

// A word longer than the width is cut at the width and its rest flows on: "averyveryverylongword
// end" at 10 gives two full lines, and the remaining "d" shares the third with "end". Text beyond
// the last row is dropped. In the last case the width of 30 does not count, as the row ends after
// 23 letters, at "w".
TEST(session_screen, messages_break_at_spaces_into_lines_that_fit) {
  struct Case {
    const char* text;
    int32_t width;
    int32_t rows;
    std::vector<std::string> lines;
  } cases[] = {
      {"short", 10, 4, {"short"}},
      {"", 10, 4, {}},
      {"exactly ten", 11, 4, {"exactly ten"}},
      {"the other player left", 10, 4, {"the other", "player", "left"}},
      {"  spaces   between  ", 10, 4, {"spaces", "between"}},
      {"averyveryverylongword end", 10, 4, {"averyveryv", "erylongwor", "d end"}},
      {"one two three four five six", 4, 3, {"one", "two", "thre"}},  // cut at the rows
      {"abcdefghijklmnopqrstuvwxyz", 30, 1, {"abcdefghijklmnopqrstuvw"}},  // cut at the row's size
  };
  for (const Case& c : cases) EXPECT_EQ(wrapped(c.text, c.width, c.rows), c.lines) << '"' << c.text << '"';
}

}  // namespace
