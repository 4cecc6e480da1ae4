/*
 * Records a session's key events in a fixed array and, when asked, has a child process turn them
 * into a video. clip_high_score begins a new record and clip_key appends to it; save_clip writes
 * the record as a script that becomes the child's standard input. A started child holds one of the
 * running slots until clip_poll reaps it, so clip_poll has to keep being called for slots to come
 * free. The state is plain globals with no lock, so the calls belong on one thread.
 */
#include "desktop/desktop_clip.h"
#include "common/user_files.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <iterator>

#include "common/session_script.h"
#include "desktop/desktop_high_score.h"
#include "desktop/desktop_output_file.h"
#include "desktop/desktop_settings.h"

extern char** environ;

namespace {

// Eight bytes with padding, so the full array takes 8 MiB.
struct ClipEvent {
  uint32_t frame;
  uint8_t key;
  uint8_t down;
};

// About a day of play at ten events a second.
constexpr std::size_t max_events = std::size_t{1} << 20;
ClipEvent events[max_events];
std::size_t event_count = 0;
bool events_lost = false;  // the room ran out: no clip any more
int32_t start_high_score = 0;

// The clips being made; their runners' errors go to an unnamed file each.
constexpr int max_running = 2;
// A pid of -1 marks a free slot. A taken slot owns its errors descriptor, which clip_poll closes.
struct Running {
  pid_t pid = -1;
  int errors = -1;
  char path[4300] = "";
};
Running running[max_running];

OutputFile script_file;

// The session's script into `fd`, in large writes, read from its start.
bool write_script(int fd) {
  // The one script_file serves every clip, so each field is set anew; pending = 0 drops bytes a
  // failed write may have left behind.
  script_file.fd = fd;
  script_file.path = "(unnamed)";
  script_file.what = "clip's script";
  script_file.failed = false;
  script_file.pending = 0;
  char line[script_line_room];
  output_line(script_file, line, format_script_high_score(start_high_score, line));
  for (std::size_t i = 0; i < event_count; ++i) {
    const ClipEvent& e = events[i];
    output_line(script_file, line, format_script_event(ScriptEvent{e.frame, e.down != 0, e.key}, line));
  }
  const bool written = output_flush(script_file);
  script_file.fd = -1;
  // The child's standard input shares this descriptor's offset, which the writes left at the end;
  // without the rewind a read there would find nothing.
  return written && lseek(fd, 0, SEEK_SET) == 0;
}

// An unnamed file in `folder`, open for reading and writing; -1 when none.
int unnamed_file(const char* folder) {
  char path[4200];
  std::snprintf(path, sizeof path, "%s/.grelmont-clip-XXXXXX", folder);
  const int fd = mkstemp(path);
  // With its name gone, the file lasts only as long as a descriptor to it is open, so nothing has
  // to be deleted later, even after a crash.
  if (fd >= 0) unlink(path);
  return fd;
}

// The folder of the high score's file, with "/clips" after it, and a free
// name in it by the time.
bool clip_path(char* folder, std::size_t folder_size, char* path, std::size_t size) {
  const char* store = high_score_path();
  const char* slash = std::strrchr(store, '/');
  if (store[0] == '\0' || slash == nullptr) return false;
  const int n = std::snprintf(folder, folder_size, "%.*s/clips", static_cast<int>(slash - store), store);
  if (n <= 0 || static_cast<std::size_t>(n) >= folder_size) return false;
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  struct stat existing {};
  // The first clip of a given second gets the bare time; if that name exists the next tries end in
  // -2, -3 and so on up to -100.
  for (int k = 1; k <= 100; ++k) {
    if (k == 1) std::snprintf(path, size, "%s/grelmont-%s.mp4", folder, stamp);
    else std::snprintf(path, size, "%s/grelmont-%s-%d.mp4", folder, stamp, k);
    if (stat(path, &existing) != 0) return true;
  }
  return false;
}

pid_t start_runner(const char* runner, char* const* argv, int script, int errors) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, script, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errors, 2);
  // In a process group of its own, so that a Ctrl+C that ends the game lets
  // the clip be finished; with the signals as a fresh program has them.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  // The group, mask and default signals set above take effect only through these flags.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // A failed spawn leaves pid unspecified, so it goes back to -1, the value save_clip tests for.
  if (posix_spawn(&pid, runner, &actions, &attributes, argv, environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The encoder yields to the game.
  if (pid > 0) setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 10);
  return pid;
}

}  // namespace

void clip_key(uint64_t frame, bool down, uint8_t key) {
  // One missing event would make the replay differ from the session, so the loss is remembered and
  // refuses every clip until clip_high_score starts over.
  if (event_count == max_events || frame > UINT32_MAX) {
    events_lost = true;
    return;
  }
  events[event_count++] = {static_cast<uint32_t>(frame), key, static_cast<uint8_t>(down)};
}

// Must come before the session's first clip_key, since it discards the events recorded so far.
void clip_high_score(int32_t high_score) {
  start_high_score = high_score;
  event_count = 0;
  events_lost = false;
}

bool clip_runner_path(char* path, std::size_t size) {
  char self[4096];
  // readlink adds no terminator, so one byte is kept back for it.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return false;
  self[n] = '\0';
  char* slash = std::strrchr(self, '/');
  if (slash == nullptr) return false;
  *slash = '\0';
  for (const char* place : {"/grelmont-replay", "/../runner/grelmont-replay"}) {
    const int length = std::snprintf(path, size, "%s%s", self, place);
    if (length > 0 && static_cast<std::size_t>(length) < size && access(path, X_OK) == 0) return true;
  }
  return false;
}

bool save_clip(uint64_t frames, int32_t seconds, const char* asset_folder, std::FILE* messages, char* shown,
               std::size_t shown_size) {
  shown[0] = '\0';
  const char* problem = nullptr;
  Running* slot = nullptr;
  for (Running& r : running)
    if (r.pid < 0 && slot == nullptr) slot = &r;
  char runner[4200];
  char folder[4200];
  char path[4300];
  // The order matters: the later tests fill runner, folder and path, and the last one creates the
  // folder that the unnamed files below need. Only the first problem found is told.
  if (frames == 0 || frames > UINT32_MAX) problem = "no frame to clip yet";
  else if (events_lost) problem = "the session is too long for a clip";
  else if (slot == nullptr) problem = "the clips before it are still being made";
  else if (!clip_runner_path(runner, sizeof runner)) problem = "grelmont-replay is not beside the program";
  else if (!clip_path(folder, sizeof folder, path, sizeof path))
    problem = "neither XDG_DATA_HOME nor HOME gives a folder for it";
  else if (!make_parent_folders(path)) problem = std::strerror(errno);
  if (problem != nullptr) {
    std::fprintf(messages, "grelmont: no clip: %s\n", problem);
    std::snprintf(shown, shown_size, "NO CLIP: %s", problem);
    return false;
  }
  const int script = unnamed_file(folder);
  const int errors = unnamed_file(folder);
  // Frames last 30 ms and the count rounds up: 10 s gives 10029 / 30 = 334 frames, so at frame
  // 1000 the clip starts at 666. A session shorter than that is clipped from frame 0.
  const uint64_t clip_frames = (static_cast<uint64_t>(seconds) * 1000 + 29) / 30;
  const uint64_t first = frames > clip_frames ? frames - clip_frames : 0;
  char count[16], from[16], to[16];
  std::snprintf(count, sizeof count, "%llu", static_cast<unsigned long long>(frames));
  std::snprintf(from, sizeof from, "%llu", static_cast<unsigned long long>(first));
  std::snprintf(to, sizeof to, "%llu", static_cast<unsigned long long>(frames));
  // The child gets the whole script from the session's start and --from picks where the video
  // begins. --to is exclusive: the last frame shown is frames - 1.
  const char* argv[] = {"grelmont-replay", "/dev/stdin", "--frames", count, "--assets", asset_folder,
                        "--video", path, "--from", from, "--to", to, nullptr};
  pid_t pid = -1;
  if (script >= 0 && errors >= 0 && write_script(script))
    pid = start_runner(runner, const_cast<char* const*>(argv), script, errors);
  // The child has its own copy of the script by now; errors stays open for clip_poll to read.
  if (script >= 0) close(script);
  if (pid < 0) {
    if (errors >= 0) close(errors);
    std::fprintf(messages, "grelmont: no clip: cannot start %s: %s\n", runner, std::strerror(errno));
    std::snprintf(shown, shown_size, "NO CLIP: see the messages");
    return false;
  }
  slot->pid = pid;
  slot->errors = errors;
  std::snprintf(slot->path, sizeof slot->path, "%s", path);
  std::fprintf(messages, "grelmont: saving the last %llu s (frames %llu to %llu) as a clip to %s\n",
               static_cast<unsigned long long>(((frames - first) * 30 + 500) / 1000),
               static_cast<unsigned long long>(first), static_cast<unsigned long long>(frames - 1), path);
  std::snprintf(shown, shown_size, "CLIP: clips/%s", std::strrchr(path, '/') + 1);
  return true;
}

void clip_poll(std::FILE* messages) {
  for (Running& r : running) {
    if (r.pid < 0) continue;
    int status = 0;
    // WNOHANG returns 0 while the child still runs, so the game's frame is not held up.
    if (waitpid(r.pid, &status, WNOHANG) != r.pid) continue;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      std::fprintf(messages, "grelmont: clip saved to %s\n", r.path);
    } else {
      char said[1024] = "";
      // Reads from offset 0 explicitly, because the child's writes moved the shared offset to the
      // end. Only the first line is reported.
      const ssize_t n = pread(r.errors, said, sizeof said - 1, 0);
      said[n > 0 ? n : 0] = '\0';
      said[std::strcspn(said, "\n")] = '\0';
      std::fprintf(messages, "grelmont: the clip %s failed: %s\n", r.path, said[0] != '\0' ? said : "the runner ended");
    }
    close(r.errors);
    // Frees the slot; the descriptor is closed first because this overwrites its number.
    r = Running{};
  }
}
