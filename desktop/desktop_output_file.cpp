/*
 * Collects lines in a buffer inside OutputFile and writes them to the descriptor when the next
 * line would not fit, on a flush or at the close. The first failure sets a flag and is printed;
 * later ones stay silent, and flush and close report the flag. A negative descriptor marks a file
 * that is not open, for which queueing, flushing and closing write nothing.
 */
#include "desktop/desktop_output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void report_failure(OutputFile& file, int error_number) {
  if (file.failed) return;
  file.failed = true;
  std::fprintf(stderr, "grelmont: writing the %s '%s' failed: %s\n", file.what, file.path,
               std::strerror(error_number));
}

// The path with its directory resolved, for a file that may not exist yet.
std::string resolved(const char* path) {
  // Only the directory has to exist: with /tmp as the working directory, "x.log" and "./x.log"
  // both become "/tmp/x.log".
  std::string text = path;
  const std::size_t slash = text.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : text.substr(0, slash);
  char real[PATH_MAX];
  if (realpath(directory.c_str(), real) == nullptr) return text;
  return std::string(real) + "/" + text.substr(slash == std::string::npos ? 0 : slash + 1);
}

}  // namespace

bool output_open(OutputFile& file, const char* path, const char* what, char* error, std::size_t error_size) {
  file.path = path;
  file.what = what;
  file.failed = false;
  file.pending = 0;
  file.fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file.fd >= 0) return true;
  std::snprintf(error, error_size, "cannot write the %s '%s': %s", what, path, std::strerror(errno));
  return false;
}

void output_line(OutputFile& file, const char* line, std::size_t length) {
  if (file.fd < 0) return;
  if (file.pending + length > sizeof file.buffer) output_flush(file);
  if (length > sizeof file.buffer) return report_failure(file, EMSGSIZE);
  std::memcpy(file.buffer + file.pending, line, length);
  file.pending += length;
}

bool output_flush(OutputFile& file) {
  if (file.fd < 0 || file.pending == 0) return !file.failed;
  std::size_t done = 0;
  while (done < file.pending) {
    const ssize_t n = write(file.fd, file.buffer + done, file.pending - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so it is reported as a full disk.
      report_failure(file, n < 0 ? errno : ENOSPC);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // The queue is emptied even after a failure: the unwritten lines are dropped and the next line
  // has room.
  file.pending = 0;
  return !file.failed;
}

bool output_close(OutputFile& file) {
  if (file.fd < 0) return true;
  output_flush(file);
  if (close(file.fd) != 0) report_failure(file, errno);
  file.fd = -1;
  return !file.failed;
}

bool same_output_path(const char* a, const char* b) {
  struct stat one {};
  struct stat other {};
  if (stat(a, &one) == 0 && stat(b, &other) == 0) {
    // Device and inode also match through links; non-regular files such as /dev/null do not count
    // as the same, so two outputs may both go there.
    return S_ISREG(one.st_mode) && one.st_dev == other.st_dev && one.st_ino == other.st_ino;
  }
  return resolved(a) == resolved(b);
}
