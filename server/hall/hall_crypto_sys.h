// libsodium for the hall of fame: SHA-256 and Ed25519 signature checks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/run_submission.h"

// false when libsodium cannot start.
bool hall_crypto_init();

void hall_sha256(const void* data, std::size_t size, uint8_t (&hash)[run_hash_bytes]);

bool hall_signature_ok(const uint8_t (&signature)[run_signature_bytes], const char* message, std::size_t size,
                       const uint8_t (&public_key)[run_public_key_bytes]);
