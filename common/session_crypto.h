// The keys and datagram sealing of an online session.
//
// Each side makes a fresh X25519 key pair for the session and sends its
// public key in a hello. Both derive one key per direction from the key
// exchange, the two public keys and the room code's secret part (zero for a
// session without a code), so that a side without the right code ends with
// keys that open nothing. Every datagram after the hellos is sealed with
// ChaCha20-Poly1305 under a 64-bit counter that is its nonce; the receiver
// keeps a window of the counters seen and drops a replay or a datagram too
// old for the window.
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

// Starts libsodium; false when it cannot (no random source).
bool session_crypto_start();

void make_session_key_pair(SessionKeyPair& pair);

// Derives both directions' keys. The host and the joiner give the same
// secret and each other's public keys; false for a public key that gives no
// shared secret (an all-zero or low-order point).
bool derive_session_keys(const SessionKeyPair& own, const uint8_t (&peer_public)[session_public_size],
                         bool host, uint64_t code_secret, SessionCrypto& crypto);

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
