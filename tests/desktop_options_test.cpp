// The command line of the desktop program.
#include <gtest/gtest.h>

#include <vector>

#include "desktop/desktop_options.h"

namespace {

// Puts the program's name in front, as main would receive it, so the tests list only what follows.
// The words are string literals, so pointers to them stay valid after the vector is gone.
OptionsOutcome parse(std::vector<const char*> args, DesktopOptions& options) {
  args.insert(args.begin(), "grelmont");
  char error[256];
  return parse_desktop_options(static_cast<int>(args.size()), const_cast<char**>(args.data()), options,
                               error, sizeof error);
}

TEST(desktop_options, options_are_read_and_bad_ones_refused) {
  DesktopOptions o{};
  EXPECT_EQ(parse({}, o), OptionsOutcome::run);
  EXPECT_FALSE(o.window);
  EXPECT_FALSE(o.mute);
  EXPECT_EQ(o.scale, 0);
  EXPECT_EQ(o.record_path, nullptr);

  EXPECT_EQ(parse({"--window", "--scale", "3", "--record", "s.txt", "--dump-final", "d.json",
                   "--frame-log", "f.txt", "--mute"},
                  o),
            OptionsOutcome::run);
  EXPECT_TRUE(o.window);
  EXPECT_TRUE(o.mute);
  EXPECT_EQ(o.scale, 3);
  EXPECT_STREQ(o.record_path, "s.txt");
  EXPECT_STREQ(o.dump_final_path, "d.json");
  EXPECT_STREQ(o.frame_log_path, "f.txt");

  // A value may follow "=" or be the next word. After "=" it may be empty, and a next word is
  // taken even if it looks like an option, as "--x" is here.
  EXPECT_EQ(parse({"--scale=4", "--record=a b.txt", "--dump-final=", "--frame-log", "--x"}, o),
            OptionsOutcome::run);
  EXPECT_EQ(o.scale, 4);
  EXPECT_STREQ(o.record_path, "a b.txt");
  EXPECT_STREQ(o.dump_final_path, "");
  EXPECT_STREQ(o.frame_log_path, "--x");

  // Of two options that exclude each other the later one wins.
  EXPECT_EQ(parse({"--window", "--fullscreen", "--assets", "pictures"}, o), OptionsOutcome::run);
  EXPECT_FALSE(o.window);
  EXPECT_TRUE(o.fullscreen);
  EXPECT_STREQ(o.assets, "pictures");
  // The 4 from the parse before is gone: a call starts from the defaults even when it is given a
  // used object.
  EXPECT_EQ(o.scale, 0);

  EXPECT_EQ(parse({"--window", "--help"}, o), OptionsOutcome::help);
  EXPECT_EQ(parse({"-h"}, o), OptionsOutcome::help);
  // Reading stops at --version, so the bad word after it is not reached.
  EXPECT_EQ(parse({"--version", "--bad"}, o), OptionsOutcome::version);
  // Covers missing values, scales out of range or not wholly digits, values given to switches, and
  // "--versions", which shows that a longer word does not match by its beginning.
  const std::vector<std::vector<const char*>> refused = {
      {"--assets"}, {"window"},     {"--scale"},         {"--scale", "0"}, {"--scale", "17"},
      {"--scale", "2x"}, {"--scale", ""}, {"--scale", "-1"}, {"--record"},     {"--window", "--frame-log"},
      {"--scale=17"},   {"--scale="},   {"--window=1"},      {"-x"},           {"--versions"},
      {"--mute=1"},
  };
  for (const auto& args : refused) EXPECT_EQ(parse(args, o), OptionsOutcome::usage_error) << args[0];
}

}  // namespace
