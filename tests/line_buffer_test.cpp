// Bounded text lines: numbers as printf's %lld writes them, and text that
// does not fit cut off rather than written past the buffer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "draw/line_buffer.h"

namespace {

TEST(line_buffer, numbers_read_as_printf_writes_them) {
  const int64_t values[] = {0, 7, 9, 10, 99, 100, 640, 999, 1000, 4294967295, -1, -999, -1000,
                            INT32_MIN, INT64_MIN, INT64_MAX};
  LineBuffer<512> line;
  std::string expected;
  for (const int64_t v : values) {
    append_number(line, v);
    append_char(line, ',');
    char text[32];
    std::snprintf(text, sizeof text, "%lld,", static_cast<long long>(v));
    expected += text;
  }
  EXPECT_FALSE(line.cut);
  EXPECT_EQ(std::string(line.text, line.used), expected);
}

TEST(line_buffer, numbers_after_a_separator_read_as_printf_writes_them_up_to_the_last_byte_of_room) {
  const int64_t values[] = {0, 9, 10, 99, 100, 999, 1000, -1, INT32_MIN, INT32_MAX};
  for (const int64_t v : values) {
    char text[32];
    const int length = std::snprintf(text, sizeof text, ",%lld", static_cast<long long>(v));
    LineBuffer<32> line;
    append_literal(line, "a");
    append_number_after(line, ',', v);
    EXPECT_EQ(std::string(line.text, line.used), std::string("a") + text);
    // With exactly its room left it fits; with a byte less it is cut.
    for (const int spare : {0, -1}) {
      LineBuffer<16> tight;
      const auto before = static_cast<std::size_t>(16 - length - spare);
      std::memset(tight.text, 'x', before);
      tight.used = before;
      append_number_after(tight, ',', v);
      EXPECT_EQ(tight.cut, spare != 0) << v;
      if (spare == 0) {
        EXPECT_EQ(std::string(tight.text + before, tight.used - before), text) << v;
      }
    }
  }
}

TEST(line_buffer, text_that_does_not_fit_is_cut_and_not_written) {
  LineBuffer<8> line;
  append_literal(line, "123456");
  append_number(line, 77);
  EXPECT_FALSE(line.cut);
  append_number(line, 5);  // one byte past the room, though a small number's digits take four
  EXPECT_TRUE(line.cut);
  EXPECT_EQ(std::string(line.text, line.used), "12345677");
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(write_line(line, file));
  EXPECT_EQ(std::ftell(file), 0);
  append_literal(line, "ok\n");
  EXPECT_TRUE(write_line(line, file));
  EXPECT_EQ(std::ftell(file), 3);
  std::fclose(file);
}

}  // namespace
