/*
 * Reads bounded regular files and makes folders, reporting failures through errno. Both readers go
 * through open_user_file, which checks the type and size on the open descriptor, so the file
 * checked is the file read. load_user_file then insists on exactly the size fstat gave, while
 * read_user_file reads until the end or the limit. Each close is wrapped in a save and restore of
 * errno, because callers build their message from it.
 */
#include "common/user_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

UserFile open_user_file(const char* path, std::size_t limit, int& fd, std::size_t& size) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer.
  fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? UserFile::absent : UserFile::failed;
  struct stat info {};
  UserFile outcome = UserFile::opened;
  if (fstat(fd, &info) != 0) outcome = UserFile::failed;
  else if (!S_ISREG(info.st_mode)) outcome = UserFile::not_regular;
  else if (static_cast<uint64_t>(info.st_size) > limit) outcome = UserFile::too_large;
  if (outcome != UserFile::opened) {
    // close may set errno itself, and the caller needs the one from fstat.
    const int saved = errno;
    close(fd);
    fd = -1;
    errno = saved;
    return outcome;
  }
  size = static_cast<std::size_t>(info.st_size);
  return UserFile::opened;
}

namespace {

bool read_exactly(int fd, void* buffer, std::size_t size) {
  char* at = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t n = read(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A read of 0 leaves errno alone, so a file that ended short of its expected size is given
      // EIO here; the message would otherwise come from a stale value.
      if (n == 0) errno = EIO;
      return false;
    }
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

UserFile load_user_file(const char* path, std::size_t limit, void*& bytes, std::size_t& size, char* why,
                        std::size_t why_size) {
  int fd = -1;
  bytes = nullptr;
  UserFile outcome = open_user_file(path, limit, fd, size);
  if (outcome == UserFile::opened) {
    // An empty file still gets one byte, since malloc(0) may return null, which the next line
    // would take for a failure.
    bytes = std::malloc(size > 0 ? size : 1);
    if (bytes == nullptr || !read_exactly(fd, bytes, size)) {
      if (bytes == nullptr) errno = ENOMEM;
      outcome = UserFile::failed;
      std::free(bytes);
      bytes = nullptr;
    }
    const int saved = errno;
    close(fd);
    errno = saved;
  }
  if (outcome != UserFile::opened) user_file_reason(outcome, limit, errno, why, why_size);
  return outcome;
}

UserFile read_user_file(const char* path, char* buffer, std::size_t limit, std::size_t& size) {
  int fd = -1;
  std::size_t expected = 0;
  const UserFile outcome = open_user_file(path, limit, fd, expected);
  if (outcome != UserFile::opened) return outcome;
  // Read to the end, whatever fstat said: the file may change meanwhile.
  size = 0;
  UserFile result = UserFile::opened;
  for (;;) {
    // With the buffer full, one more byte is asked for: end of file means the file fitted exactly,
    // a byte means it has outgrown the limit.
    if (size == limit) {
      char extra;
      const ssize_t n = read(fd, &extra, 1);
      if (n > 0) result = UserFile::too_large;
      else if (n < 0) result = UserFile::failed;
      break;
    }
    const ssize_t n = read(fd, buffer + size, limit - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = UserFile::failed;
      break;
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  const int saved = errno;
  close(fd);
  errno = saved;
  return result;
}

void user_file_reason(UserFile outcome, std::size_t limit, int error_number, char* text, std::size_t text_size) {
  switch (outcome) {
    case UserFile::not_regular:
      std::snprintf(text, text_size, "is not a regular file");
      break;
    case UserFile::too_large:
      std::snprintf(text, text_size, "is larger than %zu bytes", limit);
      break;
    case UserFile::absent:
    case UserFile::failed:
    case UserFile::opened:
      std::snprintf(text, text_size, "%s", std::strerror(error_number));
      break;
  }
}

namespace {

// Makes the folder and the ones above it, in place: `path` is written to
// and restored.
bool make_folder_path(char* path, mode_t mode) {
  // Starting at the second character keeps the leading slash of an absolute path from being cut to
  // an empty name: "/a/b" makes "/a", then "/a/b". The path must not be empty, or the scan would
  // start past its end; both callers see to that.
  for (char* c = path + 1;; ++c) {
    if (*c != '/' && *c != '\0') continue;
    const char end = *c;
    *c = '\0';
    if (mkdir(path, mode) != 0 && errno != EEXIST) return false;
    *c = end;
    if (end == '\0') break;
  }
  // mkdir also gives EEXIST when something other than a folder has the name, so the last part is
  // checked here.
  struct stat info {};
  if (stat(path, &info) != 0) return false;
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

// The folder part of `path` (all of it, or up to its last slash: "" when
// there is none to make) in `out`.
bool copy_folder(const char* path, bool parent, char (&out)[4096]) {
  const int n = std::snprintf(out, sizeof out, "%s", path);
  // snprintf returns the length it wanted to write, so a result of 4096 or more means the path was
  // cut. An empty path gives 0 and is refused with the same errno.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof out) {
    errno = ENAMETOOLONG;
    return false;
  }
  if (!parent) return true;
  char* slash = std::strrchr(out, '/');
  // "file" has no folder part and "/file" has only the root, so neither leaves anything to make.
  if (slash == nullptr || slash == out) out[0] = '\0';
  else *slash = '\0';
  return true;
}

}  // namespace

bool make_folders(const char* folder, mode_t mode) {
  char path[4096];
  return copy_folder(folder, false, path) && make_folder_path(path, mode);
}

bool make_parent_folders(const char* file_path, mode_t mode) {
  char path[4096];
  return copy_folder(file_path, true, path) && (path[0] == '\0' || make_folder_path(path, mode));
}
