/*
 * Wraps libsodium, the key file and the HTTP request for the submitting code. submit_sys_init has
 * to succeed before the signing functions are used. submit_load_key provides the key pair, read
 * from disk or newly made, and submit_sign uses its secret half; submit_post makes one request and
 * returns its status.
 */
#include "desktop/desktop_submit_sys.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "desktop/desktop_live_sys.h"

namespace {

constexpr std::size_t answer_limit = 64 * 1024;

bool read_exactly(int fd, uint8_t* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, bytes + done, size - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  uint8_t extra = 0;
  // One more read has to meet the end of the file, so a file that is too long fails as a short one
  // does.
  return read(fd, &extra, 1) == 0;
}

}  // namespace

bool submit_sys_init() { return sodium_init() >= 0 && curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }

bool submit_load_key(const char* path, uint8_t (&public_key)[run_public_key_bytes],
                     uint8_t (&secret_key)[submit_secret_key_bytes], char* error, std::size_t error_size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    struct stat info {};
    // Asked of the open descriptor, so the answers belong to the very file that is read. The mask
    // 077 picks the bits of group and others: 0600 leaves 0 and passes, 0640 leaves 040 and fails.
    const bool private_file = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) == 0 &&
                              info.st_uid == geteuid();
    const bool ok = private_file && read_exactly(fd, secret_key, sizeof secret_key);
    close(fd);
    if (!private_file) {
      std::snprintf(error, error_size, "the key file '%s' must be this user's file, readable by no one else (mode 0600)", path);
      return false;
    }
    if (!ok) {
      std::snprintf(error, error_size, "the key file '%s' is damaged", path);
      return false;
    }
    // Only the secret key is stored, since libsodium's Ed25519 secret key contains the public one.
    crypto_sign_ed25519_sk_to_pk(public_key, secret_key);
    return true;
  }
  // Only an absent file leads to a new key. Other failures, such as ELOOP for a symbolic link
  // under O_NOFOLLOW, end here, so an existing key is not replaced.
  if (errno != ENOENT) {
    std::snprintf(error, error_size, "cannot read the key file '%s': %s", path, std::strerror(errno));
    return false;
  }
  crypto_sign_keypair(public_key, secret_key);
  // The path from load_key has at most 4031 + 11 characters, and ".new" makes 4046.
  char temporary[4200];
  std::snprintf(temporary, sizeof temporary, "%s.new", path);
  fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  // The mode given to open applies only to a file it creates; fchmod also corrects a leftover
  // ".new" file.
  const bool written = fd >= 0 && fchmod(fd, 0600) == 0 &&
                       write(fd, secret_key, sizeof secret_key) == static_cast<ssize_t>(sizeof secret_key) &&
                       fsync(fd) == 0;
  if (fd >= 0) close(fd);
  if (!written || rename(temporary, path) != 0) {
    std::snprintf(error, error_size, "cannot write the key file '%s': %s", path, std::strerror(errno));
    unlink(temporary);
    return false;
  }
  return true;
}

void submit_sign(const uint8_t (&secret_key)[submit_secret_key_bytes], const char* message, std::size_t size,
                 uint8_t (&signature)[run_signature_bytes]) {
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message), size, secret_key);
}

void submit_sha256(const void* data, std::size_t size, uint8_t (&hash)[run_hash_bytes]) {
  crypto_hash_sha256(hash, static_cast<const unsigned char*>(data), size);
}

int submit_post(const char* url, const std::string& body, std::string& answer, char* error, std::size_t error_size) {
  LiveHttp http;
  const int status = live_http(http, url, "application/json", nullptr, body.data(), body.size(), answer_limit, 30000,
                               answer, error, error_size);
  live_http_close(http);
  return status;
}
