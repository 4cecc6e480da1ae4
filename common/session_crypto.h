// The keys and datagram sealing of an online session.
//
// Each side makes fresh values for the session and sends them in a hello: an
// X25519 public key and, in a room's session, a share of a
// password-authenticated exchange on the room code's secret (CPace on
// ristretto255: the share is a random multiple of a point hashed from the
// room and the secret). Both derive one key per direction from the X25519
// exchange, the two public keys and the secret exchange's key, and a proof
// tag for each side. Only a side that used the same code ends with the same
// keys and proofs; someone who records a handshake learns nothing with
// which to test a guess of the secret offline, and someone who takes part in
// one gets one guess for it. Without a code (a direct session) the keys come
// from the X25519 exchange alone. Every datagram after the hellos is sealed
// with ChaCha20-Poly1305 under a 64-bit counter that is its nonce; the
// receiver keeps a window of the counters seen and drops a replay or a
// datagram too old for the window.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t session_key_size = 32;
constexpr std::size_t session_public_size = 32;
constexpr std::size_t sealed_header_size = 9;  // kind byte, counter
constexpr std::size_t sealed_tag_size = 16;
constexpr std::size_t sealed_overhead = sealed_header_size + sealed_tag_size;
constexpr std::size_t max_sealed_payload = 1400;  // more than ENet's datagrams
constexpr uint8_t sealed_kind = 0xA7;
constexpr uint32_t replay_window_bits = 64;

struct SessionKeyPair {
  uint8_t public_key[session_public_size];
  uint8_t secret_key[32];
};

struct ReplayWindow {
  uint64_t highest;  // the highest counter accepted; 0 before the first
  uint64_t seen;     // bit i: counter highest - i was accepted
};

struct SessionCrypto {
  uint8_t send_key[session_key_size];
  uint8_t receive_key[session_key_size];
  uint64_t next_counter;  // starts at 1
  ReplayWindow window;
};

constexpr std::size_t handshake_share_size = 32;
constexpr std::size_t proof_tag_size = 16;

// One side's fresh values for one handshake.
struct HandshakeSide {
  SessionKeyPair kx;
  bool with_code;                       // a room's session: the code's secret takes part
  uint8_t scalar[32];                   // this side's secret multiple
  uint8_t share[handshake_share_size];  // zeros without a code
};

// What a side derives from its own values and the other side's.
struct HandshakeKeys {
  SessionCrypto crypto;
  uint8_t own_proof[proof_tag_size];   // shows the other side that this one used the same code
  uint8_t peer_proof[proof_tag_size];  // what the other side's proof must be
};

// Starts libsodium; false when it cannot (no random source).
bool session_crypto_start();

void make_session_key_pair(SessionKeyPair& pair);

// Makes a side's values: with a code, on the room's id and the code's secret.
bool make_handshake_side(bool with_code, uint64_t room, uint64_t code_secret, HandshakeSide& side);

// Derives the session's keys and both proofs from this side's values and the
// other side's public key and share; false for values that give no shared
// secret (an all-zero or low-order public key, a share that is no point).
bool derive_handshake(const HandshakeSide& own, const uint8_t* peer_public, const uint8_t* peer_share, bool host,
                      HandshakeKeys& keys);

// Seals a payload into `out`; returns the datagram's size, or 0 when the
// payload is too large, the room too small or the counter used up.
std::size_t seal_datagram(SessionCrypto& crypto, const uint8_t* payload, std::size_t size, uint8_t* out,
                          std::size_t room);

// Opens a sealed datagram into `out`; returns the payload's size, or -1 for
// anything refused: not a sealed datagram, wrong key or forged, a replay, a
// counter behind the window. The window moves only for a datagram that opened.
long open_datagram(SessionCrypto& crypto, const uint8_t* datagram, std::size_t size, uint8_t* out,
                   std::size_t room);

// Whether a counter is new for the window; accept marks it seen.
bool replay_window_check(const ReplayWindow& window, uint64_t counter);
void replay_window_accept(ReplayWindow& window, uint64_t counter);

// Wipes keys from memory.
void session_crypto_wipe(SessionCrypto& crypto);
void handshake_wipe(HandshakeSide& side);
void handshake_wipe(HandshakeKeys& keys);
