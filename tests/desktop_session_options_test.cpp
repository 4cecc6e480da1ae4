// The command line of an online session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/desktop_session_options.h"

namespace {

// The remaining words and the error are copied into strings here, because the arrays they come
// from end with parse_session.
struct Parsed {
  SessionOptionsOutcome outcome;
  SessionOptions options;
  std::vector<std::string> rest;
  std::string error;
};

// The name goes in before any pointer is taken, as inserting moves the strings. The parser wants
// writable char pointers, so the words are taken by value.
Parsed parse_session(std::vector<std::string> words) {
  words.insert(words.begin(), "grelmont");
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  // Has room for every word, since without session options all of them are left over.
  std::vector<char*> rest(argv.size() + 1);
  int count = 0;
  char error[256] = "";
  Parsed p;
  p.outcome = parse_session_options(static_cast<int>(argv.size()), argv.data(), p.options, rest.data(), count,
                                    error, sizeof error);
  for (int i = 0; i < count; ++i) p.rest.push_back(rest[static_cast<std::size_t>(i)]);
  p.error = error;
  return p;
}

TEST(session_options, session_options_are_taken_out_and_the_rest_left_for_the_program) {
  Parsed p = parse_session({"--window", "--host", "--record", "r.txt"});
  ASSERT_EQ(p.outcome, SessionOptionsOutcome::ok) << p.error;
  EXPECT_EQ(p.options.role, SessionRole::host);
  EXPECT_EQ(p.options.port, 7733);
  EXPECT_EQ(p.options.side, Side::hero);
  EXPECT_EQ(p.options.input_delay, 1u);
  // The words that are not session options keep their order, with the program's name still first,
  // so they can go on to the ordinary option parser.
  EXPECT_EQ(p.rest, (std::vector<std::string>{"grelmont", "--window", "--record", "r.txt"}));

  p = parse_session({"--side", "hero", "--join", "example.org:9000", "--input-delay", "0", "--headless",
                     "--script", "s.txt", "--frames", "60", "--frame-ms", "5"});
  ASSERT_EQ(p.outcome, SessionOptionsOutcome::ok) << p.error;
  EXPECT_EQ(p.options.role, SessionRole::join);
  EXPECT_STREQ(p.options.host_name, "example.org");
  EXPECT_EQ(p.options.port, 9000);
  EXPECT_EQ(p.options.side, Side::hero);
  EXPECT_EQ(p.options.input_delay, 0u);
  EXPECT_TRUE(p.options.headless);
  EXPECT_EQ(p.options.frames, 60u);
  EXPECT_EQ(p.options.frame_ms, 5u);
  // Just the program's name is left: each option was taken out together with its value.
  EXPECT_EQ(p.rest.size(), 1u);

  p = parse_session({"--host=8000", "--side", "invaders", "--input-delay=3"});
  EXPECT_EQ(p.options.input_delay, 3u);
  EXPECT_EQ(parse_session({"--join=h:1234"}).options.port, 1234);
  p = parse_session({"--host", "8000", "--side", "invaders"});
  EXPECT_EQ(p.options.port, 8000);
  EXPECT_EQ(p.options.side, Side::invaders);
  EXPECT_EQ(parse_session({"--join", "10.0.0.2"}).options.port, 7733);

  // Besides bad values, these are combinations: hosting and joining at once, --side or --headless
  // without a session, --headless without a script and a script without --headless. Ports 0 and
  // 70000 lie outside 1 to 65535.
  const std::vector<std::vector<std::string>> refused = {
      {"--host", "--join", "h"},     {"--join"},                       {"--join", "h:0"},
      {"--join", "h:70000"},         {"--join", ":7733"},              {"--host", "--side", "ufo"},
      {"--host", "--input-delay", "9"}, {"--side", "hero"},            {"--headless"},
      {"--host", "--headless", "--frames", "5"}, {"--host", "--script", "s", "--frames", "5"},
      {"--host", "--headless", "--script", "s", "--frames", "5", "--frame-ms", "31"},
      {"--host=x"}, {"--host", "--headless=1", "--script", "s", "--frames", "5"},
  };
  for (const auto& words : refused) {
    Parsed r = parse_session(words);
    EXPECT_EQ(r.outcome, SessionOptionsOutcome::usage_error) << words[0] << " " << words.size();
    EXPECT_FALSE(r.error.empty());
  }
}

}  // namespace

namespace {

// Rooms: a code or a host after --join, the meeting server, quick matches.
TEST(session_options, room_codes_servers_and_quick_matches) {
  // The code is accepted in mixed case. The refused codes below differ from it in one character,
  // in the last group or the one before, and are reported as mistyped instead of being taken for
  // host names.
  Parsed p = parse_session({"--join", "2ftS-9XF4-9XA2-TT7D", "--server", "play.example.org"});
  ASSERT_EQ(p.outcome, SessionOptionsOutcome::ok) << p.error;
  EXPECT_TRUE(p.options.room);
  EXPECT_EQ(p.options.code.server_tag, 0);
  EXPECT_STREQ(p.options.server, "play.example.org");
  EXPECT_EQ(p.options.server_port, 7734);

  p = parse_session({"--host", "--server=10.0.0.5:9000"});
  ASSERT_EQ(p.outcome, SessionOptionsOutcome::ok) << p.error;
  EXPECT_EQ(p.options.role, SessionRole::host);
  // A port after the server's name replaces the default 7734, which is not the 7733 of a direct
  // connection.
  EXPECT_EQ(p.options.server_port, 9000);

  p = parse_session({"--quick-match", "--server", "s"});
  ASSERT_EQ(p.outcome, SessionOptionsOutcome::ok) << p.error;
  EXPECT_TRUE(p.options.quick_match);
  EXPECT_FALSE(p.options.room);

  // A host name that is no code stays a host name.
  p = parse_session({"--join", "localhost:7000"});
  ASSERT_EQ(p.outcome, SessionOptionsOutcome::ok) << p.error;
  EXPECT_FALSE(p.options.room);
  EXPECT_STREQ(p.options.host_name, "localhost");

  // `says` is a piece of the expected message, so the rest of its wording may change.
  struct Bad {
    std::vector<std::string> words;
    const char* says;
  };
  // --quick-match and --host are refused in either order, but with different messages, as the
  // error depends on which comes second.
  for (const Bad& b : {Bad{{"--join", "2FTS-9XF4-9XA2-TT7E"}, "mistyped"},
                       Bad{{"--join", "2FTS-9XF4-9XA3-TT7D"}, "mistyped"},
                       Bad{{"--host", "--server", ":80"}, "HOST or HOST:PORT"},
                       Bad{{"--host", "--server", "h:0"}, "HOST or HOST:PORT"},
                       Bad{{"--quick-match", "--host"}, "together or twice"},
                       Bad{{"--host", "--quick-match"}, "without --host"},
                       Bad{{"--quick-match=yes"}, "takes no value"}}) {
    p = parse_session(b.words);
    EXPECT_EQ(p.outcome, SessionOptionsOutcome::usage_error) << b.words[0] << " " << b.words.back();
    EXPECT_NE(p.error.find(b.says), std::string::npos) << p.error;
  }

  // The settings' server counts only when the command line named none.
  SessionOptions o = parse_session({"--host"}).options;
  char error[256];
  ASSERT_TRUE(use_settings_server(o, "meet.example.org:7800", error, sizeof error));
  EXPECT_STREQ(o.server, "meet.example.org");
  EXPECT_EQ(o.server_port, 7800);
  // Succeeds but changes nothing, because the call before has already filled in a server.
  ASSERT_TRUE(use_settings_server(o, "other", error, sizeof error));
  EXPECT_STREQ(o.server, "meet.example.org");
  SessionOptions none = parse_session({"--host"}).options;
  // A fresh set of options without a server, so the text is really parsed and its port, above
  // 65535, refused.
  EXPECT_FALSE(use_settings_server(none, "h:99999", error, sizeof error));
}

}  // namespace
