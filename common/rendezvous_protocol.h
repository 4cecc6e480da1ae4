// The datagrams between a player's program and the meeting server.
//
// Every request is exactly request_size bytes (padded with zeros), and no
// answer is longer than a request: a forged source address gets nobody more
// than it sent. Each starts with "GMRV", a type byte and a nonce the asker
// chose at random, which every answer repeats: an answer forged with the
// server's address by someone off the path does not know it. Numbers are
// little-endian. A datagram that does not parse exactly is ignored.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t default_server_port = 7734;
constexpr std::size_t request_size = 1200;
constexpr std::size_t max_blob_size = 1024;  // a side's connection offer
constexpr std::size_t max_turn_text = 96;     // TURN host, user name, password
constexpr std::size_t member_token_size = 16;
constexpr std::size_t address_cookie_size = 16;
constexpr std::size_t request_nonce_size = 16;

enum class RendezvousType : uint8_t {
  create = 1,    // a host asks for a room (or a quick match)
  join = 2,      // a joiner asks for a room by its id
  exchange = 3,  // a member leaves its offer and asks for the other's
  leave = 4,     // a member ends the room
  reopen = 5,    // the host turns its joiner away (a wrong code) and waits for another;
                 // its blob holds the start of that joiner's offer, so that a late or
                 // repeated reopen never turns away the joiner after it
  room = 0x81,   // the room: id, the member's token, its role, the relay
  offer = 0x82,  // the other member's offer (empty while there is none)
  error = 0x83,  // why not
  cookie = 0x84, // ask again with this: it proves the asker hears its address
};

enum class RendezvousError : uint8_t {
  unknown_room = 1,  // no such room here (never made, expired or ended)
  full = 2,          // the room has its two players
  version = 3,       // the room's host runs another version
  wrong_server = 4,  // the code was made by another server
  busy = 5,          // the server has no room for more rooms
  slow_down = 6,     // too many requests from this address
};

// A create or a join takes a room only with the cookie the server sent to
// the address it comes from (zeros at first: the answer is then the cookie),
// so that a sender of forged addresses gets no room, no partner and no seat
// in another's room.
struct RendezvousCreate {
  uint16_t version;
  bool quick;
  uint8_t cookie[address_cookie_size];
};

struct RendezvousCookie {
  uint8_t cookie[address_cookie_size];
};

struct RendezvousJoin {
  uint16_t version;
  uint8_t server_tag;
  uint64_t room;
  uint8_t cookie[address_cookie_size];
};

struct RendezvousMember {
  uint8_t server_tag;
  uint64_t room;
  uint8_t token[member_token_size];
  uint16_t blob_size;  // exchange and reopen
  uint8_t blob[max_blob_size];
};

struct RendezvousRoom {
  uint8_t server_tag;
  uint64_t room;
  uint8_t token[member_token_size];
  bool host;               // this member hosts
  uint32_t seen_address;   // the member's address and port as the server sees them
  uint16_t seen_port;
  char turn_host[max_turn_text];  // empty without a relay
  uint16_t turn_port;
  char turn_user[max_turn_text];
  char turn_password[max_turn_text];
};

struct RendezvousOffer {
  uint16_t blob_size;
  uint8_t blob[max_blob_size];
};

struct RendezvousErrorReply {
  RendezvousError reason;
  uint16_t server_version;
  uint8_t server_tag;
};

struct RendezvousMessage {
  RendezvousType type;
  uint8_t nonce[request_nonce_size];  // the request's, repeated in its answer
  union {
    RendezvousCreate create;
    RendezvousJoin join;
    RendezvousMember member;  // exchange and leave
    RendezvousRoom room;
    RendezvousOffer offer;
    RendezvousErrorReply error;
    RendezvousCookie cookie;
  };
};

// Each writes into out (room for request_size bytes) and returns the size.
std::size_t write_rendezvous(const RendezvousMessage& m, uint8_t (&out)[request_size]);

// False for anything that is not exactly one message.
bool parse_rendezvous(const uint8_t* data, std::size_t size, RendezvousMessage& m);

// A short English text for an error, saying what to do next.
const char* rendezvous_error_text(RendezvousError reason);
