#include "common/session_crypto.h"

#include <sodium.h>

#include <cstring>

namespace {

constexpr char key_context[] = "grelmont session keys v1";

void put_counter(uint8_t* at, uint64_t counter) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(counter >> (8 * i));
}

uint64_t get_counter(const uint8_t* at) {
  uint64_t counter = 0;
  for (int i = 7; i >= 0; --i) counter = counter << 8 | at[i];
  return counter;
}

void nonce_of(uint64_t counter, uint8_t (&nonce)[crypto_aead_chacha20poly1305_ietf_NPUBBYTES]) {
  std::memset(nonce, 0, sizeof nonce);
  put_counter(nonce + 4, counter);
}

// One direction's key: the exchange's key for it, keyed BLAKE2b over the
// context, both public keys (host's first) and the code's secret.
void mix_key(const uint8_t* exchange_key, const uint8_t* host_public, const uint8_t* joiner_public,
             uint64_t code_secret, uint8_t* out) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, exchange_key, crypto_kx_SESSIONKEYBYTES, session_key_size);
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(key_context), sizeof key_context);
  crypto_generichash_update(&state, host_public, session_public_size);
  crypto_generichash_update(&state, joiner_public, session_public_size);
  uint8_t secret[8];
  put_counter(secret, code_secret);
  crypto_generichash_update(&state, secret, sizeof secret);
  crypto_generichash_final(&state, out, session_key_size);
  sodium_memzero(secret, sizeof secret);
}

}  // namespace

static_assert(crypto_kx_PUBLICKEYBYTES == session_public_size);
static_assert(crypto_aead_chacha20poly1305_ietf_ABYTES == sealed_tag_size);
static_assert(crypto_aead_chacha20poly1305_ietf_KEYBYTES == session_key_size);

bool session_crypto_start() { return sodium_init() >= 0; }

void make_session_key_pair(SessionKeyPair& pair) { crypto_kx_keypair(pair.public_key, pair.secret_key); }

bool derive_session_keys(const SessionKeyPair& own, const uint8_t (&peer_public)[session_public_size], bool host,
                         uint64_t code_secret, SessionCrypto& crypto) {
  uint8_t rx[crypto_kx_SESSIONKEYBYTES];
  uint8_t tx[crypto_kx_SESSIONKEYBYTES];
  // The host takes the exchange's server role, the joiner its client role.
  const int failed = host ? crypto_kx_server_session_keys(rx, tx, own.public_key, own.secret_key, peer_public)
                          : crypto_kx_client_session_keys(rx, tx, own.public_key, own.secret_key, peer_public);
  if (failed != 0) return false;
  const uint8_t* host_public = host ? own.public_key : peer_public;
  const uint8_t* joiner_public = host ? peer_public : own.public_key;
  mix_key(tx, host_public, joiner_public, code_secret, crypto.send_key);
  mix_key(rx, host_public, joiner_public, code_secret, crypto.receive_key);
  sodium_memzero(rx, sizeof rx);
  sodium_memzero(tx, sizeof tx);
  crypto.next_counter = 1;
  crypto.window = ReplayWindow{};
  return true;
}

std::size_t seal_datagram(SessionCrypto& crypto, const uint8_t* payload, std::size_t size, uint8_t* out,
                          std::size_t room) {
  if (size > max_sealed_payload || room < size + sealed_overhead || crypto.next_counter == UINT64_MAX) return 0;
  const uint64_t counter = crypto.next_counter++;
  out[0] = sealed_kind;
  put_counter(out + 1, counter);
  uint8_t nonce[crypto_aead_chacha20poly1305_ietf_NPUBBYTES];
  nonce_of(counter, nonce);
  unsigned long long sealed = 0;
  crypto_aead_chacha20poly1305_ietf_encrypt(out + sealed_header_size, &sealed, payload, size, out,
                                            sealed_header_size, nullptr, nonce, crypto.send_key);
  return sealed_header_size + static_cast<std::size_t>(sealed);
}

long open_datagram(SessionCrypto& crypto, const uint8_t* datagram, std::size_t size, uint8_t* out,
                   std::size_t room) {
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
  replay_window_accept(crypto.window, counter);
  return static_cast<long>(opened);
}

bool replay_window_check(const ReplayWindow& w, uint64_t counter) {
  if (counter == 0) return false;
  if (counter > w.highest) return true;
  const uint64_t behind = w.highest - counter;
  if (behind >= replay_window_bits) return false;
  return (w.seen >> behind & 1) == 0;
}

void replay_window_accept(ReplayWindow& w, uint64_t counter) {
  if (counter > w.highest) {
    const uint64_t shift = counter - w.highest;
    w.seen = shift >= replay_window_bits ? 0 : w.seen << shift;
    w.seen |= 1;
    w.highest = counter;
    return;
  }
  w.seen |= uint64_t{1} << (w.highest - counter);
}

void session_crypto_wipe(SessionCrypto& crypto) { sodium_memzero(&crypto, sizeof crypto); }
