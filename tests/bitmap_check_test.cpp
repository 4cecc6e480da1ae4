// The bitmap check on the case table, from memory and from files, and the
// palette reader behind it.
#include <gtest/gtest.h>

#include "draw/bitmap_check.h"
#include "tests/bitmap_cases.h"

namespace {

// Runs the case table through the check twice, once on the bytes in memory and once on the same
// bytes saved to disk, and wants the same verdict from both. The later tests look at what the
// check leaves in its layout argument: the reason after a refusal, and the sizes and offsets after
// an acceptance. The last one cuts an RLE file at each possible length.
TEST(bitmap_check, accepts_every_well_formed_case_and_refuses_every_other) {
  const std::string dir = fixture::temporary_directory("check");
  ASSERT_FALSE(dir.empty());
  for (const bitmap_cases::Case& c : bitmap_cases::all()) {
    BitmapLayout layout;
    EXPECT_EQ(check_bitmap_bytes(c.bytes.data(), c.bytes.size(), layout), c.accepted) << c.name;
    const std::string path = dir + "/" + c.name + ".bmp";
    ASSERT_TRUE(fixture::save(path, c.bytes));
    EXPECT_EQ(check_bitmap_file(path.c_str(), layout), c.accepted ? BitmapCheck::ok : BitmapCheck::malformed)
        << c.name;
    // Each file goes before the next is made, since the final remove of the directory works only
    // when it is empty.
    std::remove(path.c_str());
  }
  BitmapLayout layout;
  EXPECT_EQ(check_bitmap_file((dir + "/missing.bmp").c_str(), layout), BitmapCheck::cannot_open);
  EXPECT_EQ(check_bitmap_file(dir.c_str(), layout), BitmapCheck::malformed);  // a directory
  std::remove(dir.c_str());
}

// A refused file carries the check's own reason, the one a player is shown.
TEST(bitmap_check, every_refusal_gives_its_reason) {
  for (const bitmap_cases::Case& c : bitmap_cases::all()) {
    // A fresh layout for each case keeps an earlier refusal from standing in for a missing one.
    BitmapLayout layout;
    if (check_bitmap_bytes(c.bytes.data(), c.bytes.size(), layout)) continue;
    EXPECT_NE(layout.refusal, nullptr) << c.name;
  }
  // The names must match the case table exactly. The cut core file has 526 bytes while its header
  // puts the pixels at 794, so the offset is the reason given, not the table.
  const struct {
    const char* name;
    const char* reason;
  } reasons[] = {
      {"empty", "the file ends inside its headers"},
      {"cut_pixels", "the file ends inside its pixel data"},
      {"png_signature", "it is not a bitmap (no BM at its start)"},
      {"too_wide", "its width is not from 1 to 4096"},
      {"offset_inside_table", "its colour table runs into its pixel data"},
      {"core_header_cut_table", "its pixel data starts past the end of the file"},
      {"rle8_no_end_mark", "its RLE stream runs off the picture, names a colour past the table or has no end mark"},
  };
  for (const auto& r : reasons) {
    for (const bitmap_cases::Case& c : bitmap_cases::all()) {
      if (c.name != r.name) continue;
      BitmapLayout layout;
      EXPECT_FALSE(check_bitmap_bytes(c.bytes.data(), c.bytes.size(), layout));
      EXPECT_STREQ(layout.refusal, r.reason) << c.name;
    }
  }
}

TEST(bitmap_check, reports_the_layout_of_an_accepted_file) {
  // The odd width forces row padding, and 5 colours show that the count comes from the header and
  // not from the depth.
  bitmap_cases::Format f;
  f.width = 33;
  f.height = 7;
  f.top_down = true;
  f.bits = 4;
  f.colours = 5;
  const std::vector<uint8_t> bytes = bitmap_cases::picture(f);
  BitmapLayout layout;
  ASSERT_TRUE(check_bitmap_bytes(bytes.data(), bytes.size(), layout));
  EXPECT_EQ(layout.width, 33);
  EXPECT_EQ(layout.height, 7);
  EXPECT_TRUE(layout.top_down);
  EXPECT_EQ(layout.bits, 4);
  EXPECT_EQ(layout.colours, 5u);
  EXPECT_EQ(layout.data_offset, 14u + 40u + 5u * 4u);
  // The info block is header and table without the 14-byte file header: 60 bytes here, against a
  // data offset of 74.
  EXPECT_EQ(layout.info_bytes, 40u + 5u * 4u);
  EXPECT_EQ(layout.data_bytes, 20u * 7u);  // 33 pixels of 4 bits, padded to 20 bytes
  // A run, an end of line and the end mark take 2 bytes each; the two nines after them must not be
  // counted.
  const std::vector<uint8_t> rle = bitmap_cases::rle8({16, 7, 0, 0, 0, 1, 9, 9});
  ASSERT_TRUE(check_bitmap_bytes(rle.data(), rle.size(), layout));
  EXPECT_EQ(layout.data_bytes, 6u);  // up to the end mark
}

// Every prefix of a well-formed RLE picture is refused: the end mark is gone.
TEST(bitmap_check, refuses_every_cut_of_an_rle_stream) {
  const std::vector<uint8_t> whole = bitmap_cases::rle8({4, 7, 0, 2, 2, 1, 0, 3, 1, 2, 3, 0, 0, 0, 0, 1});
  BitmapLayout layout;
  ASSERT_TRUE(check_bitmap_bytes(whole.data(), whole.size(), layout));
  // The headers and table take 1078 bytes and the stream 16, so sizes 0 to 1077 end before the
  // pixels and 1078 to 1093 inside the stream.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    EXPECT_FALSE(check_bitmap_bytes(whole.data(), size, layout)) << size;
  }
}

}  // namespace
