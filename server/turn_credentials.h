// Time-limited credentials for a TURN relay in its shared-secret mode: the
// user name is "EXPIRY:NAME" (EXPIRY in seconds since 1970), the password
// the base64 of HMAC-SHA1 of the user name under the shared secret.
#pragma once

#include <cstddef>
#include <cstdint>

// False when the texts do not fit.
bool make_turn_credentials(const char* secret, uint64_t expiry_s, const char* name, char* user,
                           std::size_t user_size, char* password, std::size_t password_size);

// Reads a secret file: refused (false, reason in error) unless it is a
// regular file that only its owner can read or write, holding one line of
// 1 to 256 printable characters.
bool read_secret_file(const char* path, char* secret, std::size_t secret_size, char* error,
                      std::size_t error_size);
