// The shared helpers of the programs: whole numbers, the user's files and
// folders, the WAV header.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/user_files.h"
#include "common/wav_file.h"
#include "common/whole_number.h"
#include "tests/fixture_bmp.h"

namespace {

// Checks small helpers at the edges of what they accept: number parsing at its range limits,
// folder making with a file in the way, reading into a buffer that is just full, and WAV sizes at
// the top of 32 bits. The file tests work in a temporary directory of their own and remove it as
// their last step, while the number and header tests need only memory.
TEST(whole_number, digits_only_within_the_range) {
  // Leading zeros are fine, but signs, spaces and trailing letters are not. The largest 32-bit
  // number passes and the next one fails; the 23-digit one would not fit in 64 bits either, so a
  // sum that wraps would show.
  const struct {
    const char* text;
    uint32_t low, high;
    bool accepted;
    uint32_t value;
  } cases[] = {
      {"0", 0, 9, true, 0},          {"007", 0, 9, true, 7},          {"16", 1, 16, true, 16},
      {"17", 1, 16, false, 0},       {"0", 1, 16, false, 0},          {"", 0, 9, false, 0},
      {"+1", 0, 9, false, 0},        {"-0", 0, 9, false, 0},          {" 1", 0, 9, false, 0},
      {"1 ", 0, 9, false, 0},        {"2x", 0, 9, false, 0},          {"0x10", 0, 99, false, 0},
      {"4294967295", 0, UINT32_MAX, true, UINT32_MAX},
      {"4294967296", 0, UINT32_MAX, false, 0},
      {"99999999999999999999999", 0, UINT32_MAX, false, 0},
  };
  for (const auto& c : cases) {
    // A value no accepted case gives, so that a refused text can be seen to leave the output
    // untouched.
    uint32_t value = 12345;
    EXPECT_EQ(parse_whole_number(c.text, c.low, c.high, value), c.accepted) << "'" << c.text << "'";
    EXPECT_EQ(value, c.accepted ? c.value : 12345u) << "'" << c.text << "'";
  }
  uint32_t value = 0;
  // With a length of 4 the parser must stop before the comma, which would otherwise make it refuse
  // the text.
  EXPECT_TRUE(parse_whole_number("1234,5", 4, 0, 9999, value));  // a length of its own
  EXPECT_EQ(value, 1234u);
}

TEST(user_files, folders_are_made_private_and_a_file_in_the_way_is_an_error) {
  const std::string dir = fixture::temporary_directory("folders");
  ASSERT_FALSE(dir.empty());
  ASSERT_TRUE(make_folders((dir + "/a/b/c").c_str()));
  for (const char* folder : {"/a", "/a/b", "/a/b/c"}) {
    struct stat info {};
    ASSERT_EQ(stat((dir + folder).c_str(), &info), 0) << folder;
    // The mask leaves only the permission bits, as st_mode also holds the file type.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
  EXPECT_TRUE(make_folders((dir + "/a/b").c_str()));  // there already
  // The last part of the path is taken as a file name: /x and /x/y are made, but not the file.
  ASSERT_TRUE(make_parent_folders((dir + "/x/y/file").c_str()));
  struct stat info {};
  EXPECT_EQ(stat((dir + "/x/y").c_str(), &info), 0);
  EXPECT_NE(stat((dir + "/x/y/file").c_str(), &info), 0);
  std::fclose(std::fopen((dir + "/plain").c_str(), "w"));
  // The file stands first as the folder asked for, then as a parent on the way to it.
  EXPECT_FALSE(make_folders((dir + "/plain").c_str()));
  EXPECT_FALSE(make_folders((dir + "/plain/below").c_str()));
  EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

TEST(user_files, a_file_read_whole_stops_at_its_bound) {
  const std::string dir = fixture::temporary_directory("read");
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/f";
  char buffer[8];
  std::size_t size = 0;
  EXPECT_EQ(read_user_file(path.c_str(), buffer, sizeof buffer, size), UserFile::absent);
  // Lengths 0, 7 and 8 all fit the 8-byte buffer; the 9 bytes written further down do not.
  for (const std::string text : {"", "1234567", "12345678"}) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
    ASSERT_EQ(read_user_file(path.c_str(), buffer, sizeof buffer, size), UserFile::opened) << text;
    // The string is built from the size, because a full buffer has no room for a closing zero.
    EXPECT_EQ(std::string(buffer, size), text);
  }
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::fputs("123456789", f);
  std::fclose(f);
  EXPECT_EQ(read_user_file(path.c_str(), buffer, sizeof buffer, size), UserFile::too_large);
  EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

// The top byte is widened before its shift, since 128 or more moved up by 24 would not fit a
// signed int.
uint32_t le32(const uint8_t* at) { return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24; }

TEST(wav_file, the_header_gives_the_sizes_or_a_streams_largest) {
  uint8_t header[wav_header_size];
  wav_header(header, 44100, 1000);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 4), "RIFF");
  // The first size leaves out its own 8 bytes of tag and length: 1000 of data + 44 of header - 8 =
  // 1036.
  EXPECT_EQ(le32(header + 4), 1036u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(header + 8), 8), "WAVEfmt ");
  EXPECT_EQ(le32(header + 24), 44100u);
  // Bytes per second: 44100 samples of 2 bytes.
  EXPECT_EQ(le32(header + 28), 88200u);
  EXPECT_EQ(le32(header + 40), 1000u);
  wav_header(header, 44100, wav_stream_size);
  // Both sizes stay at the largest value; adding the 36 header bytes here must not wrap round to a
  // small number.
  EXPECT_EQ(le32(header + 4), 0xFFFFFFFFu);
  EXPECT_EQ(le32(header + 40), 0xFFFFFFFFu);
  // On Linux /dev/full opens normally but fails writes for lack of space, so the failure has to be
  // noticed while writing or closing.
  EXPECT_FALSE(write_wav_file("/dev/full", nullptr, 0, 44100));
}

}  // namespace
