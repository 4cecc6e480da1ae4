#include "desktop/desktop_high_score.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/user_files.h"
#include "desktop/desktop_settings.h"

namespace {

char store_path[4096];
char temporary_path[4096 + 8];
char damaged_path[4096 + 16];
int32_t kept = 0;
bool failure_reported = false;

// A decimal number from 0 to INT32_MAX with an optional line end.
bool parse_score(const char* text, std::size_t size, int32_t& score) {
  if (size > 0 && text[size - 1] == '\n') --size;
  if (size == 0 || size > 10) return false;
  int64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  if (value > INT32_MAX) return false;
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

bool write_score(int32_t score) {
  if (!make_parent_folders(store_path)) return false;
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%d\n", static_cast<int>(score));
  const int fd = open(temporary_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = write_all(fd, text, static_cast<std::size_t>(length)) && fsync(fd) == 0;
  if (close(fd) != 0 || !written || rename(temporary_path, store_path) != 0) {
    const int saved = errno;
    unlink(temporary_path);
    errno = saved;
    return false;
  }
  return true;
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
  std::snprintf(temporary_path, sizeof temporary_path, "%s.new", store_path);
  std::snprintf(damaged_path, sizeof damaged_path, "%s.damaged", store_path);
  kept = 0;
  failure_reported = false;
  return true;
}

const char* high_score_path() { return store_path; }

int32_t load_high_score(std::FILE* messages) {
  kept = 0;
  if (store_path[0] == '\0') return 0;
  const int fd = open(store_path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT)
      std::fprintf(messages, "grelmont: cannot read the high score '%s': %s\n", store_path,
                   std::strerror(errno));
    return 0;
  }
  char text[32];
  ssize_t size = read(fd, text, sizeof text);
  close(fd);
  int32_t score = 0;
  if (size >= 0 && parse_score(text, static_cast<std::size_t>(size), score)) {
    kept = score;
    return score;
  }
  const bool set_aside = rename(store_path, damaged_path) == 0;
  std::fprintf(messages, "grelmont: the high score file '%s' is damaged; %s%s, starting from 0\n",
               store_path, set_aside ? "set aside as " : "could not set it aside",
               set_aside ? damaged_path : "");
  return 0;
}

void keep_high_score(int32_t score, std::FILE* messages) {
  if (score <= kept || store_path[0] == '\0') return;
  if (write_score(score)) {
    kept = score;
    return;
  }
  if (!failure_reported)
    std::fprintf(messages, "grelmont: cannot keep the high score in '%s': %s\n", store_path,
                 std::strerror(errno));
  failure_reported = true;
  kept = score;  // tried once; a later, higher score tries again
}
