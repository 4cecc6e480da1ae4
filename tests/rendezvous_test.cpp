// Room codes, the sealing of session datagrams, the meeting server's
// datagrams and its rooms, all without sockets.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/net_protocol.h"
#include "common/rendezvous_protocol.h"
#include "common/room_code.h"
#include "common/session_crypto.h"
#include "common/watch_code.h"
#include "server/server_rooms.h"
#include "server/turn_credentials.h"

namespace {

// ---- Room codes ----

TEST(RoomCode, RoundTripsAndReadsEitherCaseWithDashesSpacesOrNeither) {
  // The smallest parts, the largest that format_room_code takes, and an ordinary code. The two
  // refusals at the end of the test sit one step past the largest: tag 31 after 30, and
  // room_part_limit after room_part_limit - 1.
  const RoomCode cases[] = {{0, 0, 0}, {30, room_part_limit - 1, room_part_limit - 1}, {7, 123456789, 987654321}};
  for (const RoomCode& c : cases) {
    char text[room_code_text_size];
    ASSERT_TRUE(format_room_code(c, text));
    // A printed code must hold none of the characters people confuse. The parser refuses them too,
    // so one that slipped in here would make a code that cannot be read back.
    for (char ch : std::string(text)) EXPECT_EQ(std::strchr("0O1IL", ch), nullptr) << text;
    std::string compact, lower, spaced;
    for (char ch : std::string(text)) {
      if (ch != '-') compact += ch;
      lower += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
      spaced += ch == '-' ? ' ' : ch;
    }
    std::string mixed = text;
    // Groups are four characters long, so the dashes stand at 4, 9 and 14. Changing only the
    // middle one gives a code that mixes dashes and a space, which must still be read.
    mixed[9] = ' ';
    for (const std::string& form : {std::string(text), compact, lower, spaced, mixed, "  " + spaced + " ", " " + compact}) {
      RoomCode back{};
      ASSERT_EQ(parse_room_code(form.c_str(), back), RoomCodeParse::ok) << form;
      EXPECT_EQ(back.server_tag, c.server_tag);
      EXPECT_EQ(back.room, c.room);
      EXPECT_EQ(back.secret, c.secret);
    }
  }
  char text[room_code_text_size];
  // Tag and room are each tried alone with the other parts at zero, so a refusal can come from
  // that one part only.
  EXPECT_FALSE(format_room_code({31, 0, 0}, text));
  EXPECT_FALSE(format_room_code({0, room_part_limit, 0}, text));
}

TEST(RoomCode, EveryChangedCharacterAndEverySwapOfNeighboursIsCaught) {
  char text[room_code_text_size];
  ASSERT_TRUE(format_room_code({5, 22334455667, 1029384756}, text));
  const std::string good = text;
  for (std::size_t i = 0; i < good.size(); ++i) {
    // Dashes carry no value and are skipped; a code with a dash replaced is a question of form,
    // which the not_a_code test covers.
    if (good[i] == '-') continue;
    for (const char* c = room_code_alphabet; *c != '\0'; ++c) {
      // Putting the same character back would leave the code valid, and the check below would then
      // fail for no reason.
      if (*c == good[i]) continue;
      std::string bad = good;
      bad[i] = *c;
      RoomCode code;
      // The result must be mistyped, not not_a_code: the text has the shape of a code and only its
      // check fails, so a caller can tell a slip of the finger from a host name.
      EXPECT_EQ(parse_room_code(bad.c_str(), code), RoomCodeParse::mistyped) << bad;
    }
  }
  // Without dashes, the last character of one group and the first of the next become neighbours,
  // as at 3 and 4, so swaps across a group border are tried as well.
  std::string compact;
  for (char ch : good)
    if (ch != '-') compact += ch;
  for (std::size_t i = 0; i + 1 < compact.size(); ++i) {
    // Swapping two equal characters changes nothing, and the code would rightly parse as ok.
    if (compact[i] == compact[i + 1]) continue;
    std::string bad = compact;
    std::swap(bad[i], bad[i + 1]);
    RoomCode code;
    EXPECT_EQ(parse_room_code(bad.c_str(), code), RoomCodeParse::mistyped) << bad;
  }
}

// A watch code is read as a room code is: either case, its groups apart by a
// dash or a space or together, spaces around it ignored; a whole room code
// gives its public part.
TEST(WatchCode, ReadsTheFormsARoomCodeHasAndTheRoomCodeItself) {
  const WatchCode code{9, 123456789};
  char text[watch_code_text_size];
  ASSERT_TRUE(format_watch_code(code, text));
  char room_text[room_code_text_size];
  // The same tag and room as the watch code, plus a secret. Parsing this longer text must yield
  // the first two parts and leave the secret behind.
  ASSERT_TRUE(format_room_code({9, 123456789, 987654321}, room_text));
  std::string spaced = text, compact = text;
  // The dash between the two groups is at index 4; one form has a space there and the other closes
  // the gap.
  spaced[4] = ' ';
  compact.erase(4, 1);
  for (const std::string& form : {std::string(text), spaced, compact, " " + spaced + "  ", std::string(room_text)}) {
    WatchCode back{};
    ASSERT_TRUE(parse_watch_code(form.c_str(), back)) << form;
    EXPECT_EQ(back.server_tag, code.server_tag) << form;
    EXPECT_EQ(back.room, code.room) << form;
  }
  // One character too many, a separator that is not accepted, a doubled space, a host name and an
  // empty text. A single space at index 4 is fine, so the third case shows that separators are not
  // skipped freely.
  for (const std::string& bad : {std::string(text) + "2", std::string(text).replace(4, 1, "_"),
                                 std::string(text).replace(4, 1, "  "), std::string("localhost"), std::string("")}) {
    WatchCode back{};
    EXPECT_FALSE(parse_watch_code(bad.c_str(), back)) << bad;
  }
}

TEST(RoomCode, HostNamesAndLookAlikesAreNotCodes) {
  // Besides plain addresses, these are near misses in form: one character short, characters
  // outside the alphabet (0, I, L, 1), a dash in the wrong place, a trailing dash, a doubled
  // space, underscores, trailing text, and a code with some of its separators but not all. None
  // may be reported as mistyped, since that is kept for text with the full shape of a code.
  for (const char* text : {"localhost", "192.168.1.20", "K7QD-2XMR", "", "K7QD-2XMR-9TZA-HW4", "K7QD-2XMR-9TZA-HW40",
                           "K7QD-2XMR-9TZA-HWIC", "K7QD-2XMR-9TZA-HWLC", "K7QD-2XMR-9TZA-HW1C", "K7QD2-XMR-9TZA-HW4C",
                           "K7QD-2XMR-9TZA-HW4C-", "game.example.org", "K7QD  2XMR 9TZA HW4C", "K7QD_2XMR_9TZA_HW4C",
                           "K7QD 2XMR 9TZA HW4C x", "K7QD2XMR 9TZAHW4C"}) {
    RoomCode code;
    EXPECT_EQ(parse_room_code(text, code), RoomCodeParse::not_a_code) << text;
  }
}

// ---- Session keys and sealed datagrams ----

struct Pair {
  SessionCrypto host;
  SessionCrypto joiner;
  // Compared crosswise in make_pair: the host's own proof with the one the joiner expects, and the
  // other way round. Both must match for this to be true.
  bool proofs_hold;  // each side's proof is what the other expects
};

// A host and a joiner, each with the room and secret it believes in.
Pair make_pair(uint64_t host_secret, uint64_t joiner_secret, bool with_code = true, uint64_t host_room = 77,
               uint64_t joiner_room = 77) {
  // EXPECT is used in this helper because googletest's ASSERT macros return without a value and so
  // fit only void functions. After a failure here the test runs on with zeroed keys.
  HandshakeSide h{}, j{};
  EXPECT_TRUE(make_handshake_side(with_code, host_room, host_secret, h));
  EXPECT_TRUE(make_handshake_side(with_code, joiner_room, joiner_secret, j));
  HandshakeKeys hk{}, jk{};
  // Each side combines its own half with the peer's public key and share; the flag says which one
  // is the host. Differing secrets or rooms do not make the derivation itself fail, so both calls
  // must succeed even for pairs that are meant to disagree. The difference shows later, in the
  // proofs and in datagrams that do not open.
  EXPECT_TRUE(derive_handshake(h, j.kx.public_key, j.share, true, hk));
  EXPECT_TRUE(derive_handshake(j, h.kx.public_key, h.share, false, jk));
  Pair p{hk.crypto, jk.crypto,
         std::memcmp(hk.own_proof, jk.peer_proof, proof_tag_size) == 0 &&
             std::memcmp(jk.own_proof, hk.peer_proof, proof_tag_size) == 0};
  // If both proofs were equal, a side could be answered with its own proof and take it for the
  // peer's.
  EXPECT_NE(std::memcmp(hk.own_proof, hk.peer_proof, proof_tag_size), 0) << "a side's proof is not its peer's";
  return p;
}

std::vector<uint8_t> seal(SessionCrypto& from, const std::string& text) {
  // The sealed form is longer than the text by sealed_overhead, so the buffer gets that much
  // extra. It is then cut to the length reported, which makes a refused seal an empty vector.
  std::vector<uint8_t> out(text.size() + sealed_overhead);
  const std::size_t n =
      seal_datagram(from, reinterpret_cast<const uint8_t*>(text.data()), text.size(), out.data(), out.size());
  out.resize(n);
  return out;
}

long open(SessionCrypto& to, const std::vector<uint8_t>& d, std::string* text = nullptr) {
  uint8_t out[max_sealed_payload];
  // A length of zero or more means the datagram opened, and -1 means it was refused. The caller's
  // text is written only in the first case, so after a refusal it still holds what an earlier call
  // left there.
  const long n = open_datagram(to, d.data(), d.size(), out, sizeof out);
  if (text != nullptr && n >= 0) text->assign(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
  return n;
}

TEST(SessionCrypto, BothDirectionsOpenAndOnlyTheirOwn) {
  ASSERT_TRUE(session_crypto_start());
  Pair p = make_pair(42, 42);
  std::string got;
  // 10 is the length of "left, fire": the count returned is that of the payload, without the
  // sealing overhead.
  EXPECT_EQ(open(p.joiner, seal(p.host, "left, fire"), &got), 10);
  EXPECT_EQ(got, "left, fire");
  EXPECT_EQ(open(p.host, seal(p.joiner, "bye"), &got), 3);
  EXPECT_EQ(got, "bye");
  // A side's own datagram sent back to it (a reflection) does not open.
  EXPECT_EQ(open(p.host, seal(p.host, "mirror")), -1);
}

// Only the same room and the same secret give the same keys and proofs; a
// direct session, with no code, agrees on keys from the X25519 exchange.
TEST(SessionCrypto, OnlyTheSameCodeGivesTheSameKeysAndProofs) {
  ASSERT_TRUE(session_crypto_start());
  // Each mismatch changes one value against the first row, so a wrong result points to the secret
  // or to the room id. In the last row neither side has a code, and agreement has to come from the
  // key exchange alone.
  const struct {
    const char* what;
    uint64_t host_secret, joiner_secret, host_room, joiner_room;
    bool with_code, agree;
  } cases[] = {
      {"the same code", 1000, 1000, 77, 77, true, true},
      {"another secret", 1000, 1001, 77, 77, true, false},
      {"another room id", 1000, 1000, 77, 78, true, false},
      {"no code on either side", 0, 0, 0, 0, false, true},
  };
  for (const auto& c : cases) {
    Pair p = make_pair(c.host_secret, c.joiner_secret, c.with_code, c.host_room, c.joiner_room);
    EXPECT_EQ(p.proofs_hold, c.agree) << c.what;
    // Both directions are tried because each has to fail by itself when the codes differ; one that
    // still opened would let a player with the wrong code be heard.
    EXPECT_EQ(open(p.joiner, seal(p.host, "hello")) >= 0, c.agree) << c.what;
    EXPECT_EQ(open(p.host, seal(p.joiner, "hello")) >= 0, c.agree) << c.what;
  }
}

// A joiner's proof holds for the host values it answered only: replayed to
// the same host's next values (a room reopened for another player), it
// proves nothing, although the code is the same.
TEST(SessionCrypto, AProofRecordedEarlierDoesNotHoldForFreshValues) {
  ASSERT_TRUE(session_crypto_start());
  HandshakeSide first{}, next{}, joiner{};
  // Two host sides with the same room and secret. They differ only in the values made freshly for
  // each side, which is what the last two checks depend on.
  ASSERT_TRUE(make_handshake_side(true, 77, 1234, first));
  ASSERT_TRUE(make_handshake_side(true, 77, 1234, next));
  ASSERT_TRUE(make_handshake_side(true, 77, 1234, joiner));
  HandshakeKeys recorded{}, host_then{}, host_now{};
  ASSERT_TRUE(derive_handshake(joiner, first.kx.public_key, first.share, false, recorded));
  ASSERT_TRUE(derive_handshake(first, joiner.kx.public_key, joiner.share, true, host_then));
  ASSERT_TRUE(derive_handshake(next, joiner.kx.public_key, joiner.share, true, host_now));
  // This match shows that the recorded proof was good for the host values it answered. The
  // mismatch on the next line can then come only from the host's fresh values, not from a bad
  // recording.
  EXPECT_EQ(std::memcmp(recorded.own_proof, host_then.peer_proof, proof_tag_size), 0);
  EXPECT_NE(std::memcmp(recorded.own_proof, host_now.peer_proof, proof_tag_size), 0);
}

TEST(SessionCrypto, ForgedTruncatedAndReplayedDatagramsAreRefused) {
  ASSERT_TRUE(session_crypto_start());
  Pair p = make_pair(7, 7);
  const std::vector<uint8_t> d = seal(p.host, "a key press");
  // One bit is flipped in each byte in turn, header included, so no part of the datagram may be
  // left out of the authentication.
  for (std::size_t i = 0; i < d.size(); ++i) {
    std::vector<uint8_t> bad = d;
    bad[i] ^= 0x01;
    EXPECT_EQ(open(p.joiner, bad), -1) << "byte " << i;
  }
  // Nothing at all, a single byte, a header with nothing after it, and the whole datagram less its
  // last byte.
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, sealed_header_size, d.size() - 1}) {
    std::vector<uint8_t> cut(d.begin(), d.begin() + static_cast<long>(n));
    EXPECT_EQ(open(p.joiner, cut), -1) << n;
  }
  // The untouched datagram must still open after all those refusals. Were a refused copy noted as
  // seen, a damaged one arriving first would shut out the real one.
  EXPECT_GE(open(p.joiner, d), 0);
  EXPECT_EQ(open(p.joiner, d), -1);  // the same datagram again
  // Payloads past the limit are not sealed.
  std::vector<uint8_t> big(max_sealed_payload + 1 + sealed_overhead);
  // The buffer has room for the payload and the overhead, so the 0 comes from the payload limit
  // and not from a lack of space.
  EXPECT_EQ(seal_datagram(p.host, big.data(), max_sealed_payload + 1, big.data(), big.size()), 0u);
}

TEST(SessionCrypto, LateDatagramsOpenInsideTheWindowOnly) {
  ASSERT_TRUE(session_crypto_start());
  Pair p = make_pair(9, 9);
  std::vector<std::vector<uint8_t>> sent;
  // All are sealed in order before any is opened, so an index tells how far a datagram lies behind
  // the newest.
  for (int i = 0; i < 100; ++i) sent.push_back(seal(p.host, "frame " + std::to_string(i)));
  // Opening the newest first moves the window at once. It then reaches back 63 datagrams: 99 - 36
  // = 63 is accepted and 99 - 35 = 64 is not. Number 10 was not opened before, so it is refused
  // for its age and not as a repeat.
  EXPECT_GE(open(p.joiner, sent[99]), 0);
  EXPECT_GE(open(p.joiner, sent[50]), 0);   // 49 behind: late but new
  EXPECT_EQ(open(p.joiner, sent[50]), -1);  // now seen
  EXPECT_EQ(open(p.joiner, sent[10]), -1);  // 89 behind: past the window
  EXPECT_GE(open(p.joiner, sent[36]), 0);   // 63 behind: the window's last bit
  EXPECT_EQ(open(p.joiner, sent[35]), -1);  // 64 behind
}

TEST(SessionCrypto, ALowOrderPublicKeyOrAShareThatIsNoPointIsRefused) {
  ASSERT_TRUE(session_crypto_start());
  HandshakeSide own{}, peer{};
  ASSERT_TRUE(make_handshake_side(true, 77, 5, own));
  // A proper peer. Each case below replaces just one of its two values, so the refusal must come
  // from the value replaced.
  ASSERT_TRUE(make_handshake_side(true, 77, 5, peer));
  const uint8_t zero[32] = {};
  uint8_t ones[32];
  std::memset(ones, 0xFF, sizeof ones);
  const struct {
    const char* what;
    const uint8_t* peer_public;
    const uint8_t* peer_share;
  } cases[] = {
      {"an all-zero public key", zero, peer.share},
      {"the identity as share", peer.kx.public_key, zero},
      {"a share that encodes no point", peer.kx.public_key, ones},
  };
  for (const auto& c : cases) {
    HandshakeKeys keys{};
    // The derivation itself has to report failure. Keys made from such a value must not reach a
    // session, so callers have to check the result before they use the keys.
    EXPECT_FALSE(derive_handshake(own, c.peer_public, c.peer_share, true, keys)) << c.what;
  }
}

// ---- The meeting server's datagrams ----

TEST(RendezvousProtocol, MessagesRoundTripAndRequestsHaveTheOneSize) {
  RendezvousMessage m{};
  m.type = RendezvousType::exchange;
  m.member.server_tag = 3;
  m.member.room = 0x123456789;
  std::memset(m.member.token, 0xAB, member_token_size);
  // The blob is counted bytes, without a terminator: 5 for "offer". The rest of the request is
  // zero padding.
  m.member.blob_size = 5;
  std::memcpy(m.member.blob, "offer", 5);
  uint8_t out[request_size];
  // An exchange fills the whole buffer whatever its blob holds, and the parser accepts no other
  // length for it.
  ASSERT_EQ(write_rendezvous(m, out), request_size);
  RendezvousMessage back{};
  ASSERT_TRUE(parse_rendezvous(out, request_size, back));
  EXPECT_EQ(back.member.room, m.member.room);
  EXPECT_EQ(std::memcmp(back.member.blob, "offer", 5), 0);
  // Short, long, padding that is not zeros, a blob longer than the limit.
  EXPECT_FALSE(parse_rendezvous(out, request_size - 1, back));
  // With a blob of 5 bytes the last byte of the request is padding, so setting it to 1 breaks only
  // the rule that padding is zero.
  out[request_size - 1] = 1;
  EXPECT_FALSE(parse_rendezvous(out, request_size, back));
  // Put back to zero, so that the next refusal can come only from the blob size.
  out[request_size - 1] = 0;
  // The sum steps over the fields written before the blob size, so it has to follow any change to
  // the layout. Both bytes set give a size of 65535, more than the request can hold.
  out[5 + request_nonce_size + 1 + 8 + member_token_size] = 0xFF;  // blob size low byte
  out[5 + request_nonce_size + 1 + 8 + member_token_size + 1] = 0xFF;
  EXPECT_FALSE(parse_rendezvous(out, request_size, back));

  RendezvousMessage room{};
  room.type = RendezvousType::room;
  room.room.room = 77;
  room.room.host = true;
  std::strcpy(room.room.turn_host, "10.0.0.1");
  std::strcpy(room.room.turn_user, "1700000000:room-4d-0");
  std::strcpy(room.room.turn_password, "abc+/=");
  // An answer has no padding: its length follows from its strings. The parser must use up exactly
  // n bytes, so one fewer or one more is refused. Reading n + 1 bytes stays inside the buffer, as
  // n is below request_size.
  const std::size_t n = write_rendezvous(room, out);
  EXPECT_LT(n, request_size);
  ASSERT_TRUE(parse_rendezvous(out, n, back));
  EXPECT_STREQ(back.room.turn_user, "1700000000:room-4d-0");
  EXPECT_FALSE(parse_rendezvous(out, n - 1, back));
  EXPECT_FALSE(parse_rendezvous(out, n + 1, back));
}

// ---- The rooms ----

std::vector<RoomEvent> events;
// The pool reports through this free function, which has no test object to write to, so the events
// go to a list shared by the tests. Server's constructor empties it, and a test should therefore
// have one Server at a time.
void keep_event(const RoomEvent& e) { events.push_back(e); }

ServerConfig test_config() {
  // The room limits are small enough for a test to reach, while 1000 requests a second keep the
  // rate limit out of the way unless a test lowers it. An unmatched room lasts 60000 ms and a
  // matched one 5000 ms, both measured on the clock that Server carries.
  ServerConfig c{};
  c.server_tag = 4;
  c.max_rooms = 8;
  c.rooms_per_address = 2;
  c.requests_per_second = 1000;
  c.request_burst = 1000;
  c.waiting_ms = 60000;
  c.matched_ms = 5000;
  std::strcpy(c.turn_host, "198.51.100.7");
  c.turn_port = 3478;
  c.turn_secret = "north-wind-7";
  c.turn_lifetime_s = 3600;
  return c;
}

struct Server {
  // Owned: made in the constructor and freed in the destructor. A copied Server would free it a
  // second time, so hand it on by reference.
  RoomPool* pool;
  // The time in milliseconds, moved only when a test adds to it. Nothing expires by itself either:
  // a test moves the clock and then calls sweep_rooms with it.
  uint64_t now = 1000;
  // The pool is made before the list is emptied, so a test sees only events that follow its own
  // requests.
  explicit Server(const ServerConfig& c) : pool(make_room_pool(c, keep_event)) { events.clear(); }
  ~Server() { free_room_pool(pool); }
  // Sends a request; false when no answer came.
  bool ask(const RendezvousMessage& m, uint32_t address, uint16_t port, RendezvousMessage& answer) {
    uint8_t in[request_size], out[request_size];
    const std::size_t n = write_rendezvous(m, in);
    // The request goes straight to the handler, with the sender's address and port as plain
    // arguments in place of a socket.
    const std::size_t a = handle_datagram(*pool, in, n, address, port, now, out);
    EXPECT_LE(a, n) << "an answer is never longer than its request";
    // A length of 0 is the server's silence, as after a leave. An answer that does not parse gives
    // false as well.
    return a > 0 && parse_rendezvous(out, a, answer);
  }
  RendezvousMessage create(uint32_t address, uint16_t port = 5000, bool quick = false, uint16_t version = protocol_version) {
    // Creating takes two steps. The first request carries an empty cookie and the server answers
    // with one for that address; the same request is then sent again with the cookie in it. A call
    // can thus use two requests of the address's rate. A first answer of another type, such as an
    // error, is returned as it is.
    RendezvousMessage m{}, a{};
    m.type = RendezvousType::create;
    m.create = {version, quick, {}};
    EXPECT_TRUE(ask(m, address, port, a));
    if (a.type != RendezvousType::cookie) return a;
    std::memcpy(m.create.cookie, a.cookie.cookie, address_cookie_size);
    EXPECT_TRUE(ask(m, address, port, a));
    return a;
  }
  RendezvousMessage join(uint64_t room, uint32_t address, uint16_t port = 6000, uint8_t tag = 4) {
    // The same two steps as in create. The default tag 4 is the one in test_config, so a test
    // passes another only to be refused.
    RendezvousMessage m{}, a{};
    m.type = RendezvousType::join;
    m.join = {protocol_version, tag, room, {}};
    EXPECT_TRUE(ask(m, address, port, a));
    if (a.type != RendezvousType::cookie) return a;
    std::memcpy(m.join.cookie, a.cookie.cookie, address_cookie_size);
    EXPECT_TRUE(ask(m, address, port, a));
    return a;
  }
  RendezvousMessage exchange(const RendezvousRoom& r, const char* blob, uint32_t address) {
    RendezvousMessage m{}, a{};
    // No cookie is needed here, because the token from the room answer shows who is asking. The
    // port is 1 whatever port the member first used, so these calls also show that a member is
    // known by its token and not by its port. The blob must fit the message's blob field, as its
    // length is not checked here.
    m.type = RendezvousType::exchange;
    m.member.server_tag = r.server_tag;
    m.member.room = r.room;
    std::memcpy(m.member.token, r.token, member_token_size);
    m.member.blob_size = static_cast<uint16_t>(std::strlen(blob));
    std::memcpy(m.member.blob, blob, m.member.blob_size);
    EXPECT_TRUE(ask(m, address, 1, a));
    return a;
  }
};

RendezvousError error_of(const RendezvousMessage& m) {
  // The reason means something only in an error message. Checking the type first makes the test
  // fail even if another kind of message happens to hold the expected value there.
  EXPECT_EQ(m.type, RendezvousType::error);
  return m.error.reason;
}

TEST(ServerRooms, AHostAndAJoinerMeetAndAThirdIsTurnedAway) {
  Server s(test_config());
  const RendezvousMessage host = s.create(0x0A000001, 40000);
  ASSERT_EQ(host.type, RendezvousType::room);
  EXPECT_TRUE(host.room.host);
  EXPECT_EQ(host.room.seen_address, 0x0A000001u);
  EXPECT_EQ(host.room.seen_port, 40000);
  EXPECT_LT(host.room.room, room_part_limit);
  EXPECT_STREQ(host.room.turn_host, "198.51.100.7");
  EXPECT_EQ(host.room.turn_port, 3478);

  // The answer lost, the host asks again and gets the same room.
  EXPECT_EQ(s.create(0x0A000001, 40000).room.room, host.room.room);
  // The server's tag is 4, so a code with tag 5 belongs elsewhere, and the answer says so although
  // the room id exists here.
  EXPECT_EQ(error_of(s.join(host.room.room, 0x0B000001, 6000, 5)), RendezvousError::wrong_server);
  // Flipping the lowest bit gives an id that differs from that of the one room in the pool.
  EXPECT_EQ(error_of(s.join(host.room.room ^ 1, 0x0B000001)), RendezvousError::unknown_room);

  const RendezvousMessage joiner = s.join(host.room.room, 0x0B000001);
  ASSERT_EQ(joiner.type, RendezvousType::room);
  EXPECT_FALSE(joiner.room.host);
  EXPECT_NE(std::memcmp(joiner.room.token, host.room.token, member_token_size), 0);
  // A joiner whose answer was lost asks again from the same address and port and gets the same
  // token. It is not counted as a second joiner, which would lock it out of its own place.
  EXPECT_EQ(std::memcmp(s.join(host.room.room, 0x0B000001).room.token, joiner.room.token, member_token_size), 0);
  EXPECT_EQ(error_of(s.join(host.room.room, 0x0C000001)), RendezvousError::full);

  // Offers cross over; a stranger with the room id but no token gets nothing.
  EXPECT_EQ(s.exchange(host.room, "host offer", 0x0A000001).offer.blob_size, 0);
  RendezvousRoom forged = joiner.room;
  // One changed bit in the token is enough. The answer is the one given for a room that does not
  // exist, so it does not tell the sender that the room id was right.
  forged.token[0] ^= 1;
  EXPECT_EQ(error_of(s.exchange(forged, "evil offer", 0x0C000001)), RendezvousError::unknown_room);
  const RendezvousMessage to_joiner = s.exchange(joiner.room, "joiner offer", 0x0B000001);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(to_joiner.offer.blob), to_joiner.offer.blob_size), "host offer");
  // The host sends a second offer only to fetch the joiner's, which had not arrived when it first
  // asked.
  const RendezvousMessage to_host = s.exchange(host.room, "another", 0x0A000001);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(to_host.offer.blob), to_host.offer.blob_size), "joiner offer");

  // Exactly three events, although there were more requests: the repeated create and join and the
  // refused ones leave no trace here.
  std::vector<RoomEventKind> kinds;
  for (const RoomEvent& e : events) kinds.push_back(e.kind);
  EXPECT_EQ(kinds, (std::vector<RoomEventKind>{RoomEventKind::created, RoomEventKind::joined, RoomEventKind::matched}));
  // The requests were all made at 1000 and matched_ms is 5000. At 5999 the room is still there,
  // and at 6000 the sweep ends it.
  s.now += 4999;
  sweep_rooms(*s.pool, s.now);
  EXPECT_EQ(rooms_in_use(*s.pool), 1u);
  s.now += 1;
  sweep_rooms(*s.pool, s.now);
  EXPECT_EQ(rooms_in_use(*s.pool), 0u);
  EXPECT_EQ(events.back().kind, RoomEventKind::ended);
}

TEST(ServerRooms, TheHostTurnsAWrongJoinerAwayAndTheNextOneComesIn) {
  Server s(test_config());
  const RendezvousMessage host = s.create(1, 1);
  const RendezvousMessage wrong = s.join(host.room.room, 2);
  s.exchange(host.room, "host offer", 1);
  s.exchange(wrong.room, "wrong offer", 2);
  // This one message is used for the rest of the test, with its type, token and blob changed as
  // needed. Each step depends on what the one before left in it.
  RendezvousMessage m{}, a{};
  m.type = RendezvousType::reopen;
  m.member.server_tag = 4;
  m.member.room = host.room.room;
  // The joiner's own token is valid in this room but does not carry the host's rights, so the
  // reopen is refused.
  std::memcpy(m.member.token, wrong.room.token, member_token_size);
  EXPECT_TRUE(s.ask(m, 2, 6000, a));
  EXPECT_EQ(error_of(a), RendezvousError::unknown_room) << "only the host reopens";
  std::memcpy(m.member.token, host.room.token, member_token_size);
  ASSERT_TRUE(s.ask(m, 1, 1, a));
  EXPECT_EQ(a.type, RendezvousType::offer);
  EXPECT_EQ(events.back().kind, RoomEventKind::reopened);
  // Reopening ends the joiner's token, so it can no longer send offers to the room or read them.
  EXPECT_EQ(error_of(s.exchange(wrong.room, "again", 2)), RendezvousError::unknown_room);
  const RendezvousMessage friend_ = s.join(host.room.room, 3);
  ASSERT_EQ(friend_.type, RendezvousType::room);
  // The host's new offer, not the old one, reaches the friend.
  s.exchange(host.room, "new host offer", 1);
  const RendezvousMessage offer = s.exchange(friend_.room, "friend offer", 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(offer.offer.blob), offer.offer.blob_size), "new host offer");
  // A late or repeated reopen names the joiner it turns away by its offer's
  // start: the friend who came after it stays; naming the friend turns it away.
  const std::size_t seen = events.size();
  // The names are the first bytes of "wrong offer" and "friend offer". The order matters: the
  // outdated name is tried while the friend is still in the room and must change nothing, then the
  // friend's own name adds one event and ends its token.
  for (const char* named : {"wrong of", "friend of"}) {
    m.member.blob_size = static_cast<uint16_t>(std::strlen(named));
    std::memcpy(m.member.blob, named, m.member.blob_size);
    ASSERT_TRUE(s.ask(m, 1, 1, a));
    EXPECT_EQ(a.type, RendezvousType::offer);
    const bool stays = std::strcmp(named, "wrong of") == 0;
    EXPECT_EQ(events.size(), seen + (stays ? 0 : 1)) << named;
    EXPECT_EQ(s.exchange(friend_.room, "friend offer", 3).type,
              stays ? RendezvousType::offer : RendezvousType::error) << named;
  }
  // The name is cleared so that the leave requests below carry no blob. The friend then joins
  // again from the same address: being turned away does not bar it.
  m.member.blob_size = 0;
  const RendezvousMessage next = s.join(host.room.room, 3);
  ASSERT_EQ(next.type, RendezvousType::room);
  std::memcpy(m.member.token, host.room.token, member_token_size);
  // A joiner that leaves leaves the host waiting; the host's leave ends it.
  m.type = RendezvousType::leave;
  std::memcpy(m.member.token, next.room.token, member_token_size);
  // A leave gets no answer, so ask returns false even though the request was carried out; the room
  // count shows the effect.
  EXPECT_FALSE(s.ask(m, 3, 6000, a));
  EXPECT_EQ(rooms_in_use(*s.pool), 1u);
  EXPECT_EQ(s.join(host.room.room, 4).type, RendezvousType::room);
  std::memcpy(m.member.token, host.room.token, member_token_size);
  // A second joiner is in the room by now, yet the host's leave ends it at once, without a sweep.
  EXPECT_FALSE(s.ask(m, 1, 1, a));
  EXPECT_EQ(rooms_in_use(*s.pool), 0u);
}

TEST(ServerRooms, ThePoolAndEachAddressHaveTheirLimits) {
  Server s(test_config());
  // The ports differ on purpose. A second create from the same address and port would be taken for
  // a repeat and get the first room again.
  EXPECT_EQ(s.create(1, 1).type, RendezvousType::room);
  EXPECT_EQ(s.create(1, 2).type, RendezvousType::room);
  EXPECT_EQ(error_of(s.create(1, 3)), RendezvousError::slow_down);  // two waiting rooms per address
  // Six more addresses with one room each bring the two rooms above to the pool's limit of 8.
  for (uint32_t a = 2; a < 8; ++a) EXPECT_EQ(s.create(a).type, RendezvousType::room);
  // Address 100 has no rooms yet, so this refusal comes from the full pool and not from the limit
  // per address.
  EXPECT_EQ(error_of(s.create(100)), RendezvousError::busy);
  EXPECT_EQ(rooms_in_use(*s.pool), 8u);
  // Waiting rooms expire and leave room for new ones.
  s.now += 60000;
  sweep_rooms(*s.pool, s.now);
  EXPECT_EQ(rooms_in_use(*s.pool), 0u);
  EXPECT_EQ(s.create(100).type, RendezvousType::room);
}

TEST(ServerRooms, RoomsFreedInAnyOrderAreStillFound) {
  ServerConfig c = test_config();
  // Both limits are raised to 64, so that all the rooms can come from one address, told apart by
  // port.
  c.max_rooms = 64;
  c.rooms_per_address = 64;
  Server s(c);
  std::vector<RendezvousMessage> hosts;
  for (uint16_t i = 0; i < 64; ++i) hosts.push_back(s.create(1, i));
  // Leave every third room, then every other room must still be joinable.
  for (std::size_t i = 0; i < hosts.size(); i += 3) {
    // Indexes 0, 3 and so on up to 63 leave: 22 rooms go and 42 stay, with gaps spread among them.
    RendezvousMessage m{}, a{};
    m.type = RendezvousType::leave;
    m.member.server_tag = 4;
    m.member.room = hosts[i].room.room;
    std::memcpy(m.member.token, hosts[i].room.token, member_token_size);
    EXPECT_FALSE(s.ask(m, 1, static_cast<uint16_t>(i), a));
  }
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    const RendezvousMessage j = s.join(hosts[i].room.room, 2, static_cast<uint16_t>(i));
    // A lookup that lost its way at a freed entry would show up as unknown_room at an index that 3
    // does not divide.
    if (i % 3 == 0) EXPECT_EQ(error_of(j), RendezvousError::unknown_room) << i;
    else EXPECT_EQ(j.type, RendezvousType::room) << i;
  }
}

TEST(ServerRooms, QuickMatchPairsPlayersOfOneVersionOnly) {
  Server s(test_config());
  const RendezvousMessage a = s.create(1, 1, true);
  EXPECT_TRUE(a.room.host);
  // A room is already waiting, but for another version, so this player becomes the host of a
  // second one.
  const RendezvousMessage other_version = s.create(2, 1, true, protocol_version + 1);
  EXPECT_TRUE(other_version.room.host);
  // The same create request makes this player a joiner, because a waiting room of its version
  // exists; the host flag in the answer tells which role was given.
  const RendezvousMessage b = s.create(3, 1, true);
  EXPECT_FALSE(b.room.host);
  EXPECT_EQ(b.room.room, a.room.room);
  // A quick room is not joined by id.
  EXPECT_EQ(error_of(s.join(other_version.room.room, 4)), RendezvousError::unknown_room);
}

TEST(ServerRooms, AFloodingAddressIsSlowedAndOthersAreNot) {
  ServerConfig c = test_config();
  // The budget is 20 requests at once, refilled by 10 a second.
  c.requests_per_second = 10;
  c.request_burst = 20;
  Server s(c);
  // The flooder has heard its address's cookie, as a program that reads
  // its answers does.
  RendezvousMessage ask_cookie{}, cookie{};
  ask_cookie.type = RendezvousType::create;
  ask_cookie.create = {protocol_version, false, {}};
  ASSERT_TRUE(s.ask(ask_cookie, 9, 9, cookie));
  ASSERT_EQ(cookie.type, RendezvousType::cookie);
  uint8_t junk[request_size] = {}, out[request_size];
  int answered = 0, slowed = 0;
  // The clock stands still during the loop, so nothing is refilled. Malformed datagrams within the
  // budget get no answer; the first one past it gets the single slow-down, and the rest get
  // silence.
  for (int i = 0; i < 1000; ++i) {
    const std::size_t n = handle_datagram(*s.pool, junk, sizeof junk, 9, 9, s.now, out);
    RendezvousMessage m;
    if (n > 0 && parse_rendezvous(out, n, m) && m.type == RendezvousType::error) ++slowed;
    answered += n > 0;
  }
  EXPECT_EQ(slowed, 1) << "one slow-down answer a second, then silence";
  EXPECT_EQ(answered, 1);
  // Another address still gets its room at the same moment, so the budget is kept per address and
  // not for the server as a whole.
  EXPECT_EQ(s.create(10).type, RendezvousType::room);
  // Its requests with the cookie have a budget of their own, as bounded:
  // the burst, then ten more a second.
  const auto proven_creates = [&s, &cookie](uint16_t count, int& rooms) {
    // Sends creates that already carry the cookie, each from its own port so that none counts as a
    // repeat. It returns how many were answered and adds the rooms gained to the caller's count,
    // which runs on from one call to the next.
    int answers = 0;
    for (uint16_t i = 0; i < count; ++i) {
      RendezvousMessage m{}, a{};
      m.type = RendezvousType::create;
      m.create = {protocol_version, false, {}};
      std::memcpy(m.create.cookie, cookie.cookie.cookie, address_cookie_size);
      if (!s.ask(m, 9, i, a)) continue;
      ++answers;
      rooms += a.type == RendezvousType::room;
    }
    return answers;
  };
  int rooms = 0;
  // Of the 40 requests, 20 are within the burst and are answered, 2 with rooms and 18 with
  // refusals. The 21st gets the slow-down and the last 19 get nothing.
  EXPECT_EQ(proven_creates(40, rooms), 21);  // the burst, and one slow-down answer
  EXPECT_EQ(rooms, 2);                        // then its cap of waiting rooms
  s.now += 1000;
  // The budget was used up, so 1000 ms at 10 a second gives back 10 requests: those are answered,
  // one more gets the slow-down, and 29 get nothing.
  EXPECT_EQ(proven_creates(40, rooms), 11);  // this second's ten, and one slow-down answer
}

// ---- The relay's credentials and the secret file ----

TEST(TurnCredentials, MatchTheRelaysSharedSecretScheme) {
  char user[96], password[96];
  // The user name joins the expiry time and the label with a colon. The password is computed from
  // that whole name and the secret, so a change to the name's layout changes both expected
  // strings.
  ASSERT_TRUE(make_turn_credentials("north-wind-7", 1700000000, "room-2a-0", user, sizeof user, password,
                                    sizeof password));
  EXPECT_STREQ(user, "1700000000:room-2a-0");
  EXPECT_STREQ(password, "/meBZrd5/qLtvM/HtxbVjzQPdXp=");  // computed apart with another HMAC library
}

TEST(TurnCredentials, TheSecretFileMustBeTheOwnersAlone) {
  // An empty TMPDIR counts as unset, as it would otherwise put the directory at the root of the
  // file system.
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/grelmont-secret-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer that ends
  // in a zero byte.
  std::vector<char> dir(pattern.begin(), pattern.end());
  dir.push_back('\0');
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string path = std::string(dir.data()) + "/secret";
  struct Case {
    const char* text;
    mode_t mode;
    bool ok;
  };
  // The first case alone is accepted, and its line end is not part of the secret. The next two
  // hold a good secret but can be read by the group or by others; the last two have the right mode
  // but hold an empty line or a space.
  for (const Case& c : {Case{"north-wind-7\n", 0600, true}, Case{"north-wind-7\n", 0640, false},
                        Case{"north-wind-7", 0644, false}, Case{"\n", 0600, false}, Case{"two words\n", 0600, false}}) {
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(c.text, f);
    std::fclose(f);
    // The mode is set explicitly each time: writing to the existing file keeps the mode of the
    // case before, and the umask affects the mode of a new one.
    chmod(path.c_str(), c.mode);
    char secret[260], error[512];
    EXPECT_EQ(read_secret_file(path.c_str(), secret, sizeof secret, error, sizeof error), c.ok) << c.text << c.mode;
    if (c.ok) EXPECT_STREQ(secret, "north-wind-7");
    else EXPECT_EQ(std::strstr(error, "north"), nullptr) << "the secret stays out of messages";
  }
  // The file goes first because rmdir removes only empty directories. The checks in the loop are
  // EXPECTs, so this clean-up is reached even when one of them fails.
  unlink(path.c_str());
  rmdir(dir.data());
}

}  // namespace
