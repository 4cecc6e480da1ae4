/*
 * Agrees on a pair of session keys, one for each direction, and seals and opens datagrams with
 * them. After session_crypto_start, each side calls make_handshake_side, and derive_handshake
 * combines the result with the peer's public key and share. The SessionCrypto it fills then serves
 * seal_datagram, which numbers each datagram and builds the nonce from that number, and
 * open_datagram, which uses the number to refuse repeats. The wipe functions clear the secrets
 * once they are no longer needed.
 */
#include "common/session_crypto.h"

#include <sodium.h>

#include <cstring>

namespace {

// A different context for each use keeps the results unrelated even where the other inputs are the
// same. Both sides must hold identical strings, and the terminating zero is hashed too, since the
// sizes come from sizeof.
constexpr char key_context[] = "grelmont session keys v2";
constexpr char proof_context[] = "grelmont hello proof v1";
constexpr char point_context[] = "grelmont code point v1";
constexpr char exchange_context[] = "grelmont code exchange v1";

// Lowest byte first on any machine: 0x0102 is written as 02 01 and six zeros. get_counter reads it
// back from the top byte down.
void put_counter(uint8_t* at, uint64_t counter) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(counter >> (8 * i));
}

uint64_t get_counter(const uint8_t* at) {
  uint64_t counter = 0;
  for (int i = 7; i >= 0; --i) counter = counter << 8 | at[i];
  return counter;
}

// Four zero bytes, then the counter. Under one key a nonce must never repeat, which holds as long
// as the counter does not; the two directions may use equal counters because their keys differ.
void nonce_of(uint64_t counter, uint8_t (&nonce)[crypto_aead_chacha20poly1305_ietf_NPUBBYTES]) {
  std::memset(nonce, 0, sizeof nonce);
  put_counter(nonce + 4, counter);
}

// A key of one direction: the X25519 exchange's key for it, keyed BLAKE2b
// over a context, both public keys (host's first) and the key of the
// exchange on the code.
void mix_key(const char* context, std::size_t context_size, const uint8_t* exchange_key, const uint8_t* host_public,
             const uint8_t* joiner_public, const uint8_t* code_key, uint8_t* out, std::size_t out_size) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, exchange_key, crypto_kx_SESSIONKEYBYTES, out_size);
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(context), context_size);
  crypto_generichash_update(&state, host_public, session_public_size);
  crypto_generichash_update(&state, joiner_public, session_public_size);
  crypto_generichash_update(&state, code_key, session_key_size);
  crypto_generichash_final(&state, out, out_size);
  sodium_memzero(&state, sizeof state);
}

// The point both sides multiply: hashed from the room and the code's secret,
// so that nobody knows its discrete logarithm.
void code_point(uint64_t room, uint64_t code_secret, uint8_t (&point)[crypto_core_ristretto255_BYTES]) {
  uint8_t in[sizeof point_context + 16];
  std::memcpy(in, point_context, sizeof point_context);
  put_counter(in + sizeof point_context, room);
  put_counter(in + sizeof point_context + 8, code_secret);
  uint8_t hash[crypto_hash_sha512_BYTES];
  crypto_hash_sha512(hash, in, sizeof in);
  crypto_core_ristretto255_from_hash(point, hash);
  sodium_memzero(in, sizeof in);
  sodium_memzero(hash, sizeof hash);
}

}  // namespace

// These sizes are declared apart from libsodium's, and the library writes its own sizes into the
// buffers, so a mismatch has to stop the build.
static_assert(crypto_core_ristretto255_BYTES == handshake_share_size);
static_assert(crypto_core_ristretto255_SCALARBYTES == sizeof HandshakeSide{}.scalar);
static_assert(crypto_kx_PUBLICKEYBYTES == session_public_size);
static_assert(crypto_aead_chacha20poly1305_ietf_ABYTES == sealed_tag_size);
static_assert(crypto_aead_chacha20poly1305_ietf_KEYBYTES == session_key_size);

// sodium_init returns 1 when it has already run, so a repeated call also counts as success.
bool session_crypto_start() { return sodium_init() >= 0; }

void make_session_key_pair(SessionKeyPair& pair) { crypto_kx_keypair(pair.public_key, pair.secret_key); }

bool make_handshake_side(bool with_code, uint64_t room, uint64_t code_secret, HandshakeSide& side) {
  make_session_key_pair(side.kx);
  side.with_code = with_code;
  std::memset(side.scalar, 0, sizeof side.scalar);
  std::memset(side.share, 0, sizeof side.share);
  if (!with_code) return true;
  uint8_t point[crypto_core_ristretto255_BYTES];
  code_point(room, code_secret, point);
  crypto_core_ristretto255_scalar_random(side.scalar);
  // The share is the point times this side's random scalar. Each side later multiplies the other's
  // share by its own scalar, and a(bP) equals b(aP) only when P is the same for both.
  const bool ok = crypto_scalarmult_ristretto255(side.share, side.scalar, point) == 0;
  sodium_memzero(point, sizeof point);
  return ok;
}

bool derive_handshake(const HandshakeSide& own, const uint8_t* peer_public, const uint8_t* peer_share, bool host,
                      HandshakeKeys& keys) {
  uint8_t rx[crypto_kx_SESSIONKEYBYTES];
  uint8_t tx[crypto_kx_SESSIONKEYBYTES];
  // The host takes the exchange's server role, the joiner its client role.
  const int failed = host ? crypto_kx_server_session_keys(rx, tx, own.kx.public_key, own.kx.secret_key, peer_public)
                          : crypto_kx_client_session_keys(rx, tx, own.kx.public_key, own.kx.secret_key, peer_public);
  if (failed != 0) return false;
  // The exchange on the code: both sides reach the same point only when
  // both hashed the same code; its key also covers both shares.
  uint8_t code_key[session_key_size] = {};
  if (own.with_code) {
    uint8_t shared[crypto_core_ristretto255_BYTES];
    // Fails when the peer's share is not a valid point or the product is the identity; the
    // handshake then ends before any of the keys is written.
    if (crypto_scalarmult_ristretto255(shared, own.scalar, peer_share) != 0) {
      sodium_memzero(rx, sizeof rx);
      sodium_memzero(tx, sizeof tx);
      return false;
    }
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, sizeof code_key);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(exchange_context), sizeof exchange_context);
    crypto_generichash_update(&state, shared, sizeof shared);
    // The host's share goes first on both sides. Hashing one's own share first would give the two
    // sides different keys.
    crypto_generichash_update(&state, host ? own.share : peer_share, handshake_share_size);
    crypto_generichash_update(&state, host ? peer_share : own.share, handshake_share_size);
    crypto_generichash_final(&state, code_key, sizeof code_key);
    sodium_memzero(shared, sizeof shared);
    sodium_memzero(&state, sizeof state);
  }
  const uint8_t* host_public = host ? own.kx.public_key : peer_public;
  const uint8_t* joiner_public = host ? peer_public : own.kx.public_key;
  // One side's tx is the other side's rx, so this send key equals the peer's receive key, and
  // own_proof below equals what the peer holds as peer_proof.
  mix_key(key_context, sizeof key_context, tx, host_public, joiner_public, code_key, keys.crypto.send_key,
          session_key_size);
  mix_key(key_context, sizeof key_context, rx, host_public, joiner_public, code_key, keys.crypto.receive_key,
          session_key_size);
  mix_key(proof_context, sizeof proof_context, tx, host_public, joiner_public, code_key, keys.own_proof,
          proof_tag_size);
  mix_key(proof_context, sizeof proof_context, rx, host_public, joiner_public, code_key, keys.peer_proof,
          proof_tag_size);
  sodium_memzero(rx, sizeof rx);
  sodium_memzero(tx, sizeof tx);
  sodium_memzero(code_key, sizeof code_key);
  // Counting starts at 1 because replay_window_check refuses 0.
  keys.crypto.next_counter = 1;
  keys.crypto.window = ReplayWindow{};
  return true;
}

std::size_t seal_datagram(SessionCrypto& crypto, const uint8_t* payload, std::size_t size, uint8_t* out,
                          std::size_t room) {
  // Testing size first keeps the sum after it from wrapping. Stopping at UINT64_MAX keeps the
  // counter from starting over and repeating a nonce under the same key. A refusal uses up no
  // counter.
  if (size > max_sealed_payload || room < size + sealed_overhead || crypto.next_counter == UINT64_MAX) return 0;
  const uint64_t counter = crypto.next_counter++;
  out[0] = sealed_kind;
  put_counter(out + 1, counter);
  uint8_t nonce[crypto_aead_chacha20poly1305_ietf_NPUBBYTES];
  nonce_of(counter, nonce);
  unsigned long long sealed = 0;
  // The kind and the counter travel unencrypted but are passed as associated data, so changing
  // either makes the opening fail.
  crypto_aead_chacha20poly1305_ietf_encrypt(out + sealed_header_size, &sealed, payload, size, out,
                                            sealed_header_size, nullptr, nonce, crypto.send_key);
  return sealed_header_size + static_cast<std::size_t>(sealed);
}

long open_datagram(SessionCrypto& crypto, const uint8_t* datagram, std::size_t size, uint8_t* out,
                   std::size_t room) {
  // The lower bound comes first: it makes the read of the first byte valid and keeps the
  // subtraction below from wrapping.
  if (size < sealed_overhead || size > max_sealed_payload + sealed_overhead || datagram[0] != sealed_kind)
    return -1;
  const std::size_t payload = size - sealed_overhead;
  if (room < payload) return -1;
  const uint64_t counter = get_counter(datagram + 1);
  if (!replay_window_check(crypto.window, counter)) return -1;
  uint8_t nonce[crypto_aead_chacha20poly1305_ietf_NPUBBYTES];
  nonce_of(counter, nonce);
  unsigned long long opened = 0;
  if (crypto_aead_chacha20poly1305_ietf_decrypt(out, &opened, nullptr, datagram + sealed_header_size,
                                                size - sealed_header_size, datagram, sealed_header_size, nonce,
                                                crypto.receive_key) != 0)
    return -1;
  // Recorded only after the tag has been verified. Otherwise a damaged datagram with a huge
  // counter would move the window and shut out the genuine ones that follow.
  replay_window_accept(crypto.window, counter);
  // An empty payload gives 0, which is why failure is -1.
  return static_cast<long>(opened);
}

bool replay_window_check(const ReplayWindow& w, uint64_t counter) {
  if (counter == 0) return false;
  if (counter > w.highest) return true;
  // Bit 0 of seen stands for the highest counter, bit n for the one n below it. With highest 10
  // and seen 101 in binary, 9 is still accepted and 8 is refused as a repeat. Anything further
  // back than the window is refused, since it can no longer be told from a repeat.
  const uint64_t behind = w.highest - counter;
  if (behind >= replay_window_bits) return false;
  return (w.seen >> behind & 1) == 0;
}

void replay_window_accept(ReplayWindow& w, uint64_t counter) {
  if (counter > w.highest) {
    const uint64_t shift = counter - w.highest;
    // Going from 10 to 13 moves the marks up by three, and bit 0 then marks 13. A jump of the
    // whole window or more leaves no old mark inside it, and the shift is avoided because C++ does
    // not define one by the full width.
    w.seen = shift >= replay_window_bits ? 0 : w.seen << shift;
    w.seen |= 1;
    w.highest = counter;
    return;
  }
  // An older counter must have passed replay_window_check first, which keeps this shift within the
  // window.
  w.seen |= uint64_t{1} << (w.highest - counter);
}

// sodium_memzero is used because the compiler may drop a plain memset of memory that is not read
// again.
void session_crypto_wipe(SessionCrypto& crypto) { sodium_memzero(&crypto, sizeof crypto); }

void handshake_wipe(HandshakeSide& side) { sodium_memzero(&side, sizeof side); }

void handshake_wipe(HandshakeKeys& keys) { sodium_memzero(&keys, sizeof keys); }
