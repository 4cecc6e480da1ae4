/*
 * Wraps libsodium's SHA-256 and Ed25519 calls; hall_crypto_init has to succeed before the other
 * two are used.
 */
#include "server/hall/hall_crypto_sys.h"

#include <sodium.h>

// sodium_init gives 1 when it has already run, which counts as success.
bool hall_crypto_init() { return sodium_init() >= 0; }

void hall_sha256(const void* data, std::size_t size, uint8_t (&hash)[run_hash_bytes]) {
  crypto_hash_sha256(hash, static_cast<const unsigned char*>(data), size);
}

bool hall_signature_ok(const uint8_t (&signature)[run_signature_bytes], const char* message, std::size_t size,
                       const uint8_t (&public_key)[run_public_key_bytes]) {
  return crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(message), size,
                                     public_key) == 0;
}
