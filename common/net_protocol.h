// The messages two players' programs exchange, as bytes.
//
// Every message starts with the two bytes "GR" and a type byte; numbers are
// little-endian. The hello, welcome and refusal keep the protocol version at
// the same place in every version, so that programs of different versions
// can still tell each other why they cannot play. A message that does not
// parse exactly (wrong start, unknown type, short, overlong, counts out of
// range) is refused as a whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/rollback.h"

constexpr uint16_t protocol_version = 2;
constexpr uint16_t default_port = 7733;
constexpr uint32_t checksum_interval = 30;    // confirmed frames between two checksums
constexpr uint32_t max_packet_frames = 40;    // frames of input one packet carries
constexpr std::size_t max_message_size = 24 + max_packet_frames * (1 + 2 * max_frame_events);

enum class MessageType : uint8_t {
  hello = 1,     // joiner to host: version, pictures, the side the joiner wants
  welcome = 2,   // host to joiner: the session starts
  refusal = 3,   // either way: why not, and the sender's version and pictures
  input = 4,     // a run of the sender's frame inputs and its time-sync figures
  checksum = 5,  // the World's checksum at the start of a confirmed frame
  bye = 6,       // the sender ends the session; carries its last inputs
};

enum class RefusalReason : uint8_t {
  version = 1,   // protocol versions differ
  pictures = 2,  // generated pictures differ
  side = 3,      // both players asked for the same side
  busy = 4,      // the host already has a player
};

enum class ByeReason : uint8_t {
  quit = 1,      // the player left (Escape, window closed)
  finished = 2,  // a scripted peer played all its frames
  desync = 3,    // the checksums differ
  reply = 4,     // the answer to another bye
};

struct Hello {
  uint16_t version;
  uint64_t pictures;  // hash of the generated pictures
  Side side;          // hello: the joiner's side; welcome: the joiner's side as agreed
};

struct Refusal {
  RefusalReason reason;
  uint16_t version;
  uint64_t pictures;
};

// A run of consecutive frame inputs of the sender's side.
struct InputRun {
  uint32_t first;
  uint32_t count;
  FrameInput frames[max_packet_frames];
};

struct InputMessage {
  uint32_t frame;      // the sender's next frame to simulate
  int32_t advantage;   // the sender's frame minus the last frame it heard from the receiver
  uint32_t ack;        // inputs of the receiver's side the sender has (frames below it)
  InputRun run;
};

struct ChecksumMessage {
  uint32_t frame;  // the World at the start of this frame
  uint64_t checksum;
};

struct ByeMessage {
  ByeReason reason;
  uint32_t frame;  // quit, reply, finished: the sender's inputs end here; desync: the frame checked
  uint32_t ack;
  InputRun run;  // the sender's inputs the receiver may still miss
};

struct Message {
  MessageType type;
  Hello hello;  // hello and welcome
  Refusal refusal;
  InputMessage input;
  ChecksumMessage checksum;
  ByeMessage bye;
};

// Each writer fills `out` (max_message_size bytes) and returns the length.
std::size_t write_hello(uint8_t* out, MessageType type, const Hello& hello);
std::size_t write_refusal(uint8_t* out, const Refusal& refusal);
std::size_t write_input(uint8_t* out, const InputMessage& input);
std::size_t write_checksum(uint8_t* out, const ChecksumMessage& checksum);
std::size_t write_bye(uint8_t* out, const ByeMessage& bye);

// Parses one message; false for anything malformed.
bool parse_message(const uint8_t* data, std::size_t size, Message& message);

// Fills a run with a side's known inputs from `first`, at most max_packet_frames.
void fill_input_run(const Rollback& r, Side side, uint32_t first, InputRun& run);

// Whether every key of the run is one of the side's (key_of_side): a peer
// sends only its own side's keys, so any other key would play for the
// receiver's side or press a key that no side has.
bool run_keys_of_side(const InputRun& run, Side side);

// Hands a received run to the rollback, in order; frames already known are skipped.
void take_input_run(Rollback& r, const InputRun& run);

// 64-bit FNV-1a of bytes, continued from `hash` (start with fnv_start).
constexpr uint64_t fnv_start = 14695981039346656037ull;
uint64_t fnv1a(uint64_t hash, const uint8_t* data, std::size_t size);

// Checksums of both sides by frame, compared as both arrive in either order.
constexpr uint32_t checksum_room = 16;
struct ChecksumBook {
  uint32_t frame[2][checksum_room];  // 0: empty (frame 0 is never checked)
  uint64_t sum[2][checksum_room];
};

// Records a side's checksum of a frame; returns false when the other side's
// checksum of the same frame is known and differs.
bool book_checksum(ChecksumBook& book, int side, uint32_t frame, uint64_t checksum);
