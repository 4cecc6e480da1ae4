/*
 * Makes the expiring name and password that a client shows to a TURN relay, and loads the shared
 * secret that signs them. The two functions share no state: the text read_secret_file leaves in
 * the caller's buffer, ended by a zero byte, has the form make_turn_credentials expects for its
 * secret.
 */
#include "server/turn_credentials.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

bool make_turn_credentials(const char* secret, uint64_t expiry_s, const char* name, char* user,
                           std::size_t user_size, char* password, std::size_t password_size) {
  const int n = std::snprintf(user, user_size, "%llu:%s", static_cast<unsigned long long>(expiry_s), name);
  // snprintf returns the length the whole text needs without its zero byte, so a result equal to
  // user_size already means a cut name.
  if (n < 0 || static_cast<std::size_t>(n) >= user_size) return false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  if (HMAC(EVP_sha1(), secret, static_cast<int>(std::strlen(secret)), reinterpret_cast<const unsigned char*>(user),
           static_cast<std::size_t>(n), digest, &digest_size) == nullptr)
    return false;
  // Checked first because sodium_bin2base64 aborts the process on a short buffer. A 20-byte SHA-1
  // digest needs 28 characters and a zero byte, 29 in all.
  if (password_size < sodium_base64_ENCODED_LEN(digest_size, sodium_base64_VARIANT_ORIGINAL)) return false;
  sodium_bin2base64(password, password_size, digest, digest_size, sodium_base64_VARIANT_ORIGINAL);
  sodium_memzero(digest, sizeof digest);
  return true;
}

bool read_secret_file(const char* path, char* secret, std::size_t secret_size, char* error,
                      std::size_t error_size) {
  // O_NOFOLLOW refuses a symbolic link as the last part of the path. The checks below use the open
  // descriptor, so they judge the same file that is read.
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    std::snprintf(error, error_size, "cannot open the secret file '%s': %s", path, std::strerror(errno));
    return false;
  }
  struct stat st {};
  bool ok = fstat(fd, &st) == 0;
  if (ok && (!S_ISREG(st.st_mode) || (st.st_mode & 077) != 0)) {
    std::snprintf(error, error_size,
                  "the secret file '%s' must be a regular file that only its owner can read (chmod 600)", path);
    ok = false;
  }
  char buffer[260];
  ssize_t n = 0;
  if (ok) {
    n = read(fd, buffer, sizeof buffer);
    ok = n > 0;
    if (!ok) std::snprintf(error, error_size, "cannot read the secret file '%s'", path);
  }
  close(fd);
  if (!ok) return false;
  std::size_t length = static_cast<std::size_t>(n);
  while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r')) --length;
  // The strict comparison with secret_size keeps a place for the zero byte.
  bool printable = length > 0 && length <= 256 && length < secret_size;
  for (std::size_t i = 0; printable && i < length; ++i) printable = buffer[i] > 0x20 && buffer[i] < 0x7F;
  if (!printable) {
    std::snprintf(error, error_size, "the secret file '%s' must hold one line of 1 to 256 printable characters",
                  path);
    sodium_memzero(buffer, sizeof buffer);
    return false;
  }
  std::memcpy(secret, buffer, length);
  secret[length] = '\0';
  sodium_memzero(buffer, sizeof buffer);
  return true;
}
