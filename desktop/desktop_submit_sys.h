// The calls of the run submitter into libsodium (the key pair, signatures,
// SHA-256) and libcurl (the HTTP request).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/run_submission.h"

constexpr std::size_t submit_secret_key_bytes = 64;

bool submit_sys_init();

// Reads the key pair from `path`, or makes one there (mode 0600) when it
// does not exist. False with the reason in `error`.
bool submit_load_key(const char* path, uint8_t (&public_key)[run_public_key_bytes],
                     uint8_t (&secret_key)[submit_secret_key_bytes], char* error, std::size_t error_size);

void submit_sign(const uint8_t (&secret_key)[submit_secret_key_bytes], const char* message, std::size_t size,
                 uint8_t (&signature)[run_signature_bytes]);

void submit_sha256(const void* data, std::size_t size, uint8_t (&hash)[run_hash_bytes]);

// POSTs the body to URL; returns the HTTP status, or 0 when no answer came
// (with the reason in `error`). Bounded: 5 s to connect, 30 s in all, an
// answer of at most 64 KB.
int submit_post(const char* url, const std::string& body, std::string& answer, char* error, std::size_t error_size);
