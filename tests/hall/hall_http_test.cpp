// The hall-of-fame server over HTTP on 127.0.0.1: a run submitted, verified,
// ranked and read back; the table of bad submissions, each refused with its
// reason and nothing stored; slow clients, too many connections and too
// many requests.
#include <gtest/gtest.h>
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <string>

#include "tests/hall/hall_client.h"

namespace {

using nlohmann::json;


int connect_local(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

class HallHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    signal(SIGPIPE, SIG_IGN);  // a server that refuses a body closes before reading it
  }

  void start(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {GRELMONT_HALL, "--listen", "127.0.0.1:0", "--data-dir", dir.path,
                                     "--rate", "100000", "--lease-ms", "1000"};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_TRUE(server.start(args));
    client = std::make_unique<httplib::Client>("127.0.0.1", server.port);
    client->set_read_timeout(20, 0);
  }

  httplib::Result post(const json& body, bool wait = true) {
    return client->Post(wait ? "/api/runs" : "/api/runs?wait=0", body.dump(), "application/json");
  }

  json get(const std::string& path, int expected = 200) {
    auto r = client->Get(path);
    EXPECT_TRUE(r) << path;
    if (!r) return json();
    EXPECT_EQ(r->status, expected) << path << ": " << r->body;
    return json::parse(r->body, nullptr, false);
  }

  int64_t total(const char* mode = "normal") { return get(std::string("/api/leaderboard?mode=") + mode)["total"]; }

  TempDir dir;
  HallProcess server;
  std::unique_ptr<httplib::Client> client;
};

TEST_F(HallHttp, RunIsVerifiedRankedAndReadBack) {
  start();
  const TestKey key = make_key();
  RunFields run;
  run.recording = idle_game(1);
  auto r = post(signed_body(run, key));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 201) << r->body;
  const json answer = json::parse(r->body);
  EXPECT_EQ(answer["status"], "verified");
  EXPECT_EQ(answer["duplicate"], false);
  ASSERT_EQ(answer["entries"].size(), 1u);
  EXPECT_EQ(answer["entries"][0]["mode"], "normal");
  EXPECT_EQ(answer["entries"][0]["rank"], 1);
  const int64_t id = answer["id"];

  // The same recording again is the same run.
  r = post(signed_body(run, key));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(json::parse(r->body)["id"], id);
  EXPECT_EQ(json::parse(r->body)["duplicate"], true);

  // A better run by another player ranks first; a run sent without waiting
  // is stored at once and verified from the queue.
  RunFields better;
  better.recording = "0 down UP\n2 up UP\n3 down 3\n900 up 3\n";  // the points key held
  better.name = "Bea";
  const TestKey other = make_key();
  r = post(signed_body(better, other), false);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 202) << r->body;
  const int64_t queued = json::parse(r->body)["id"];
  json seen;
  for (int i = 0; i < 100; ++i) {
    seen = get("/api/runs/" + std::to_string(queued));
    if (seen["status"] == "verified") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(seen["status"], "verified");
  EXPECT_EQ(seen["entries"][0]["rank"], 1);
  EXPECT_GT(seen["entries"][0]["score"], answer["entries"][0]["score"]);

  const json board = get("/api/leaderboard?mode=normal&limit=1");
  EXPECT_EQ(board["total"], 2);
  ASSERT_EQ(board["entries"].size(), 1u);
  EXPECT_EQ(board["entries"][0]["player_name"], "Bea");
  const json second = get("/api/leaderboard?mode=normal&offset=1&limit=5");
  ASSERT_EQ(second["entries"].size(), 1u);
  EXPECT_EQ(second["entries"][0]["player_name"], "Ada");
  EXPECT_EQ(second["entries"][0]["rank"], 2);
  EXPECT_EQ(get("/api/leaderboard?mode=invader")["total"], 0);

  auto recording = client->Get("/api/runs/" + std::to_string(id) + "/recording");
  ASSERT_TRUE(recording);
  EXPECT_EQ(recording->status, 200);
  EXPECT_EQ(recording->body, run.recording);
  get("/api/runs/999", 404);
  get("/api/leaderboard?mode=versus", 400);
  get("/api/leaderboard?mode=normal&limit=1000", 400);

  // Kept across a restart.
  server.stop();
  start();
  EXPECT_EQ(total(), 2);
}

TEST_F(HallHttp, ASessionSentAfterEachGameStoresEachGameOnce) {
  start();
  const TestKey key = make_key();
  // Two games in one session: the desktop program sends the session so far
  // at the end of each.
  RunFields first;
  first.recording = "high_score 40\n0 down UP\n2 up UP\n";
  first.frames = 3300;
  RunFields both = first;
  both.recording += "3300 down DOWN\n3302 up DOWN\n3310 down UP\n3312 up 3\n3400 up 3\n";
  both.frames = 8000;
  auto r = post(signed_body(first, key));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 201) << r->body;
  EXPECT_EQ(json::parse(r->body)["entries"].size(), 1u);
  r = post(signed_body(both, key));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 201) << r->body;
  const json second = json::parse(r->body);
  ASSERT_EQ(second["entries"].size(), 1u);
  EXPECT_EQ(second["entries"][0]["game"], 1);
  EXPECT_EQ(total(), 2);
  // The same session sent by another player is the same run, and with a
  // comment added it is a run of no new game.
  RunFields copied = both;
  copied.name = "Copycat";
  r = post(signed_body(copied, make_key()));
  ASSERT_TRUE(r);
  EXPECT_EQ(json::parse(r->body)["duplicate"], true);
  EXPECT_EQ(json::parse(r->body)["player_name"], "Ada");
  copied.recording += "# mine now\n";
  r = post(signed_body(copied, make_key()));
  ASSERT_TRUE(r);
  EXPECT_EQ(json::parse(r->body)["entries"].size(), 0u) << r->body;
  EXPECT_EQ(total(), 2);
}

TEST_F(HallHttp, BadSubmissionsAreRefusedAndNothingIsStored) {
  start();
  const TestKey owner = make_key();
  const TestKey stranger = make_key();
  RunFields first;
  first.recording = idle_game(7);
  first.name = "Owner";
  auto r = post(signed_body(first, owner));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 201) << r->body;

  RunFields good;
  good.recording = idle_game(8);
  good.name = "Cleo";
  std::string crowded = "0 down UP\n";
  while (crowded.size() < 9000000) crowded += "5 down A\n";  // 10^6 events in one frame
  std::string over_limit(run_recording_limit + 16, '#');

  struct Case {
    const char* what;
    json body;
    int status;
    const char* reason;
  };
  std::vector<Case> cases;
  {
    json b = signed_body(good, stranger);
    b["score"] = 999999;
    cases.push_back({"a forged score", b, 422, "claimed score"});
  }
  {
    json b = signed_body(good, stranger);
    b["recording"] = good.recording + "3000 down 3\n";
    cases.push_back({"a recording edited after signing", b, 403, "signature"});
  }
  {
    json b = signed_body(good, owner, stranger);
    cases.push_back({"a signature from another key", b, 403, "signature"});
  }
  {
    RunFields taken = good;
    taken.name = "Owner";
    cases.push_back({"a taken name", signed_body(taken, stranger), 409, "belongs to another"});
  }
  {
    RunFields many = good;
    many.recording = "0 down UP\n";
    for (int i = 0; i < 65; ++i) many.recording += "5 down A\n";
    cases.push_back({"65 events in one frame", signed_body(many, stranger), 422, "more than 64 key events"});
  }
  {
    RunFields longer = good;
    longer.frames = run_frame_limit + 1;
    cases.push_back({"one frame past the length limit", signed_body(longer, stranger), 422, "3 hours"});
  }
  {
    RunFields endless = good;
    endless.recording = "0 down UP\n2 up UP\n";
    endless.frames = 100;
    cases.push_back({"a run that ends no game", signed_body(endless, stranger), 422, "ends no game"});
  }
  {
    RunFields bad = good;
    bad.recording = "0 down UP\n1 jump UP\n";
    cases.push_back({"a broken script", signed_body(bad, stranger), 422, "recording:2"});
  }
  {
    RunFields old = good;
    old.rules = run_rules_version + 1;
    cases.push_back({"another version of the rules", signed_body(old, stranger), 422, "rules version"});
  }
  for (const char* name : {"bell\x07", "rlo\xe2\x80\xae", " padded"}) {
    RunFields n = good;
    n.name = name;
    cases.push_back({"a control character in the name", signed_body(n, stranger), 422, "player name"});
  }
  {
    RunFields big = good;
    big.recording = over_limit;
    cases.push_back({"a recording past 4 MB", signed_body(big, stranger), 413, "4194304"});
  }
  cases.push_back({"no signature", json{{"recording", good.recording}, {"frames", 10}}, 400, "signature"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto answer = post(c.body);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << answer->body;
    const json reason = json::parse(answer->body, nullptr, false);
    ASSERT_TRUE(reason.is_object()) << answer->body;
    EXPECT_NE(reason.value("error", std::string()).find(c.reason), std::string::npos) << answer->body;
  }
  // 10^6 events in one frame make a body past the limit: refused from its
  // length alone, before a byte of it is read.
  {
    RunFields huge = good;
    huge.recording = crowded;
    const std::string body = signed_body(huge, stranger).dump();
    const int s = connect_local(server.port);
    ASSERT_GE(s, 0);
    const std::string head = "POST /api/runs HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n";
    ASSERT_EQ(send(s, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    send(s, body.data(), 65536, MSG_NOSIGNAL);
    std::string reply;
    char b[4096];
    pollfd p{s, POLLIN, 0};
    while (reply.find("}") == std::string::npos && poll(&p, 1, 5000) > 0) {
      const ssize_t n = recv(s, b, sizeof b, 0);
      if (n <= 0) break;
      reply.append(b, static_cast<std::size_t>(n));
    }
    close(s);
    EXPECT_EQ(reply.rfind("HTTP/1.1 413", 0), 0u) << reply;
    EXPECT_NE(reply.find("larger than"), std::string::npos) << reply;
  }
  // Malformed UTF-8 in the name is not JSON at all.
  const std::string raw = signed_body(good, stranger).dump();
  std::string broken = raw;
  broken.replace(broken.find("\"Cleo\""), 6, "\"Cl\xc3\x28o\"");
  auto answer = client->Post("/api/runs", broken, "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 400);

  EXPECT_EQ(total(), 1);
  EXPECT_EQ(get("/api/runs/2", 404)["error"], "no such run");
  // The stranger's name was never taken by a refused run.
  r = post(signed_body(good, stranger));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 201) << r->body;
}

TEST_F(HallHttp, NamesWithSqlAndHtmlAreStoredInert) {
  start();
  const char* names[] = {"x'); DROP TABLE runs;--", "<img src=x onerror=f()>", "\"quoted\" & 'so'"};
  uint32_t n = 20;
  for (const char* name : names) {
    RunFields run;
    run.recording = idle_game(n++);
    run.name = name;
    auto r = post(signed_body(run, make_key()));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 201) << name << ": " << r->body;
  }
  const json board = get("/api/leaderboard?mode=normal");
  ASSERT_EQ(board["total"], 3);
  std::vector<std::string> seen;
  for (const json& e : board["entries"]) seen.push_back(e["player_name"]);
  for (const char* name : names) EXPECT_NE(std::find(seen.begin(), seen.end(), name), seen.end()) << name;
  auto r = client->Get("/api/leaderboard?mode=normal");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
}

TEST_F(HallHttp, SlowClientsAreCutOffAndOthersServed) {
  start({"--request-seconds", "3", "--threads", "4", "--queue", "2"});
  // One byte a second: the connection ends after the request's 3 seconds,
  // not after the hours its headers would take at this pace.
  const int slow = connect_local(server.port);
  ASSERT_GE(slow, 0);
  const std::string request = "POST /api/runs HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n";
  const auto begin = std::chrono::steady_clock::now();
  bool cut = false;
  for (std::size_t i = 0; i < request.size() && !cut; ++i) {
    if (send(slow, request.data() + i, 1, MSG_NOSIGNAL) != 1) cut = true;
    pollfd p{slow, POLLIN, 0};
    // Readable: the server answered or closed, either way it is done with it.
    if (poll(&p, 1, 1000) > 0) cut = true;
    // Meanwhile the server answers others.
    if (i == 1) {
      EXPECT_EQ(total(), 0);
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  close(slow);
  EXPECT_TRUE(cut);
  EXPECT_LT(seconds, 8.0);

  // Connections past those served and waiting are answered 503 at once.
  std::vector<int> idle;
  for (int i = 0; i < 12; ++i) idle.push_back(connect_local(server.port));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int refused = 0;
  for (int s : idle) {
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) {
      char b[512];
      const ssize_t n = recv(s, b, sizeof b - 1, 0);
      if (n > 0 && std::string(b, static_cast<std::size_t>(n)).find("503") != std::string::npos) ++refused;
    }
  }
  EXPECT_GE(refused, 12 - 4 - 2);
  for (int s : idle) close(s);
  // Once they are gone the server serves again.
  bool served = false;
  for (int i = 0; i < 50 && !served; ++i) {
    auto r = client->Get("/api/leaderboard?mode=normal");
    served = r && r->status == 200;
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(served);
}

TEST_F(HallHttp, TooManyRequestsAreSlowed) {
  start({"--rate", "5"});
  int slowed = 0;
  int retry_after = 0;
  for (int i = 0; i < 40; ++i) {
    auto r = client->Get("/api/leaderboard?mode=normal");
    ASSERT_TRUE(r);
    if (r->status == 429) {
      ++slowed;
      retry_after = std::atoi(r->get_header_value("Retry-After").c_str());
    }
  }
  EXPECT_GE(slowed, 40 - 10 - 2);
  EXPECT_GE(retry_after, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  auto r = client->Get("/api/leaderboard?mode=normal");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

}  // namespace

namespace {

// A hall of fame without rooms has no live matches: its list says so, an
// upload is refused with why, an upload's body is bounded before it is
// read, and the recent matches are an empty, paged list.
TEST_F(HallHttp, LiveMatchesNeedTheRoomsAndAreBounded) {
  start();
  const json live = get("/api/live");
  EXPECT_EQ(live["live"], false);
  EXPECT_TRUE(live["matches"].empty());
  auto upload = client->Post("/api/live/2222-2222?offset=0&frames=10", "1 down Z\n", "text/plain");
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->status, 404);
  EXPECT_NE(upload->body.find("holds no rooms"), std::string::npos) << upload->body;
  const std::string big(65 * 1024, '1');
  upload = client->Post("/api/live/2222-2222?offset=0&frames=10", big, "text/plain");
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->status, 413);
  const json recent = get("/api/matches?limit=5");
  EXPECT_EQ(recent["total"], 0);
  get("/api/matches?limit=500", 400);
  get("/api/matches/7", 404);
}

}  // namespace
