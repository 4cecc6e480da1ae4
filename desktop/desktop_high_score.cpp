#include "desktop/desktop_high_score.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/user_files.h"
#include "common/whole_number.h"

namespace {

// Ten digits and a line end; anything longer is damaged.
constexpr std::size_t max_score_bytes = 11;
// How long a write waits for another instance to finish its own.
constexpr int lock_tries = 200;
constexpr long lock_retry_ns = 5'000'000;

char store_path[4096];
char lock_path[4096 + 8];
char damaged_path[4096 + 16];
int32_t kept = 0;
bool failure_reported = false;
// The file is there but cannot be read (or is no regular file): it is never
// replaced, whatever the score.
bool untouchable = false;

// A decimal number from 0 to INT32_MAX with an optional line end.
bool parse_score(const char* text, std::size_t size, int32_t& score) {
  if (size > 0 && text[size - 1] == '\n') --size;
  uint32_t value = 0;
  if (!parse_whole_number(text, size, 0, INT32_MAX, value)) return false;
  score = static_cast<int32_t>(value);
  return true;
}

bool write_all(int fd, const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

enum class Stored : uint8_t { score, none, damaged, unreadable };

// The file as it is now; on `unreadable` errno-style text in `why`.
Stored read_stored(int32_t& score, char* why, std::size_t why_size) {
  char text[max_score_bytes];
  std::size_t size = 0;
  const UserFile outcome = read_user_file(store_path, text, sizeof text, size);
  score = 0;
  if (outcome == UserFile::absent) return Stored::none;
  if (outcome == UserFile::too_large) return Stored::damaged;
  if (outcome != UserFile::opened) {
    user_file_reason(outcome, sizeof text, errno, why, why_size);
    return Stored::unreadable;
  }
  return parse_score(text, size, score) ? Stored::score : Stored::damaged;
}

// A temporary file of this process's own (never one that is there already,
// nor a link), renamed over the store.
bool write_score(int32_t score) {
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%d\n", static_cast<int>(score));
  char temporary[sizeof store_path + 16];
  std::snprintf(temporary, sizeof temporary, "%s.new-XXXXXX", store_path);
  const int fd = mkostemp(temporary, O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = fchmod(fd, 0644) == 0 && write_all(fd, text, static_cast<std::size_t>(length)) &&
                       fsync(fd) == 0;
  if (close(fd) != 0 || !written || rename(temporary, store_path) != 0) {
    const int saved = errno;
    unlink(temporary);
    errno = saved;
    return false;
  }
  return true;
}

// The lock that orders the writes of several instances; -1 when it cannot be
// had in time.
int take_lock() {
  const int fd = open(lock_path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  for (int tries = 0; tries < lock_tries; ++tries) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    const timespec pause{0, lock_retry_ns};
    nanosleep(&pause, nullptr);
  }
  const int saved = errno;
  close(fd);
  errno = saved;
  return -1;
}

void report_failure(std::FILE* messages, const char* why) {
  if (!failure_reported)
    std::fprintf(messages, "grelmont: cannot keep the high score in '%s': %s\n", store_path, why);
  failure_reported = true;
}

}  // namespace

bool open_high_score_store() {
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  int n = -1;
  if (data != nullptr && data[0] == '/') n = std::snprintf(store_path, sizeof store_path, "%s/grelmont/high-score", data);
  else if (home != nullptr && home[0] == '/')
    n = std::snprintf(store_path, sizeof store_path, "%s/.local/share/grelmont/high-score", home);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof store_path) {
    store_path[0] = '\0';
    return false;
  }
  std::snprintf(lock_path, sizeof lock_path, "%s.lock", store_path);
  std::snprintf(damaged_path, sizeof damaged_path, "%s.damaged", store_path);
  kept = 0;
  failure_reported = false;
  untouchable = false;
  return true;
}

const char* high_score_path() { return store_path; }

int32_t load_high_score(std::FILE* messages) {
  kept = 0;
  untouchable = false;
  if (store_path[0] == '\0') return 0;
  int32_t score = 0;
  char why[256];
  switch (read_stored(score, why, sizeof why)) {
    case Stored::score:
      kept = score;
      return score;
    case Stored::none:
      return 0;
    case Stored::unreadable:
      untouchable = true;
      std::fprintf(messages, "grelmont: cannot read the high score '%s': %s; it is left as it is\n", store_path,
                   why);
      return 0;
    case Stored::damaged:
      break;
  }
  const bool set_aside = rename(store_path, damaged_path) == 0;
  std::fprintf(messages, "grelmont: the high score file '%s' is damaged; %s%s, starting from 0\n",
               store_path, set_aside ? "set aside as " : "could not set it aside",
               set_aside ? damaged_path : "");
  return 0;
}

void keep_high_score(int32_t score, std::FILE* messages) {
  if (score <= kept || store_path[0] == '\0' || untouchable) return;
  if (!make_parent_folders(store_path)) {
    report_failure(messages, std::strerror(errno));
    kept = score;  // tried once; a later, higher score tries again
    return;
  }
  const int lock = take_lock();
  if (lock < 0) {
    report_failure(messages, std::strerror(errno));
    kept = score;
    return;
  }
  // Under the lock, what another instance kept meanwhile counts too.
  int32_t stored = 0;
  char why[256];
  const Stored now = read_stored(stored, why, sizeof why);
  if (now == Stored::unreadable) {
    untouchable = true;
    report_failure(messages, why);
  } else if (now == Stored::score && stored >= score) {
    kept = stored;
  } else if (write_score(score)) {
    kept = score;
  } else {
    report_failure(messages, std::strerror(errno));
    kept = score;
  }
  close(lock);
}
