/*
 * Posts the recordings of finished games to the hall server by way of a queue of files on disk.
 * submit_begin fills in the settings and the key before it starts a detached thread;
 * submit_after_step signs the recording at a game's end, writes it to the queue and wakes that
 * thread, which posts the files in name order and deletes those that are done with. The frame loop
 * and the thread share the status line and the work flag under one mutex. submit_main signs and
 * posts a saved recording directly, without queue or thread.
 */
#include "desktop/desktop_submit.h"
#include "common/user_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <ini.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/session_script.h"
#include "desktop/desktop_record.h"
#include "desktop/desktop_settings.h"
#include "desktop/desktop_submit_sys.h"
#include "draw/draw.h"

namespace {

using nlohmann::json;

SubmitSettings submit_settings{};
// Set once submit_begin has usable settings and a key; until then submit_after_step and
// submit_draw_status do nothing.
bool active = false;
uint8_t public_key[run_public_key_bytes];
uint8_t secret_key[submit_secret_key_bytes];
char folder[4096];  // $XDG_DATA_HOME/grelmont
// The session's recording, kept by the recorder (set aside once, before the game).
std::vector<char> recording_room;

// Shared with the sending thread, which may still wait when the program
// exits: never destroyed, so that the exit does not pull them from under it.
struct Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::string status_line;  // shown on the stage-over screen
  bool work_waiting = false;
};
Shared& shared = *new Shared;
std::mutex& mutex = shared.mutex;
std::condition_variable& wake = shared.wake;
std::string& status_line = shared.status_line;
bool& work_waiting = shared.work_waiting;
constexpr std::size_t queue_limit = 64;  // runs waiting on disk at most

// Carries the arguments of read_submit_settings through inih's user pointer into read_entry, and
// brings back whether a value was bad.
struct ReadState {
  SubmitSettings* settings;
  const char* path;
  std::FILE* messages;
  bool bad;
};

// Returns 1, inih's sign for success, even after a bad value, so that parsing goes on and later
// mistakes are reported too. Names and sections it does not know are passed over.
int read_entry(void* user, const char* section, const char* name, const char* value) {
  auto& r = *static_cast<ReadState*>(user);
  if (std::strcmp(section, "online") != 0) return 1;
  SubmitSettings& s = *r.settings;
  char why[160];
  if (std::strcmp(name, "submit_runs") == 0) {
    if (std::strcmp(value, "true") == 0) s.submit_runs = true;
    else if (std::strcmp(value, "false") == 0) s.submit_runs = false;
    else {
      std::fprintf(r.messages, "grelmont: %s: [online] submit_runs must be true or false\n", r.path);
      r.bad = true;
    }
  } else if (std::strcmp(name, "player_name") == 0) {
    // An empty name is stored without a complaint here; settings_ready reports it, and only when
    // submitting is on.
    if (value[0] != '\0' && !check_player_name(value, std::strlen(value), why, sizeof why)) {
      std::fprintf(r.messages, "grelmont: %s: [online] player_name: %s\n", r.path, why);
      r.bad = true;
    } else {
      std::snprintf(s.player_name, sizeof s.player_name, "%s", value);
    }
  } else if (std::strcmp(name, "hall_server") == 0) {
    if (value[0] != '\0' && std::strncmp(value, "http://", 7) != 0 && std::strncmp(value, "https://", 8) != 0) {
      std::fprintf(r.messages, "grelmont: %s: [online] hall_server must start with http:// or https://\n", r.path);
      r.bad = true;
    } else if (std::strlen(value) >= sizeof s.hall_server - 16) {
      std::fprintf(r.messages, "grelmont: %s: [online] hall_server is too long\n", r.path);
      r.bad = true;
    } else {
      // The longest address that gets here has 256 - 16 - 1 = 239 characters, so the copy is not
      // cut.
      std::snprintf(s.hall_server, sizeof s.hall_server, "%s", value);
    }
  }
  return 1;
}

// Called from the frame loop's side and from the sending thread. The caller must not hold the
// mutex, which cannot be locked twice by one thread.
void set_status(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex);
  status_line = line;
}

bool find_folder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // Stays -1 when neither variable holds an absolute path. A relative one counts as unset:
  // XDG_DATA_HOME=data falls back to HOME.
  int n = -1;
  if (data != nullptr && data[0] == '/') n = std::snprintf(folder, sizeof folder, "%s/grelmont", data);
  else if (home != nullptr && home[0] == '/') n = std::snprintf(folder, sizeof folder, "%s/.local/share/grelmont", home);
  return n > 0 && static_cast<std::size_t>(n) < sizeof folder - 64;
}

std::string queue_folder() { return std::string(folder) + "/submit-queue"; }

std::vector<std::string> queued_files() {
  std::vector<std::string> names;
  DIR* dir = opendir(queue_folder().c_str());
  if (dir == nullptr) return names;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    // A file still being written ends in ".json.new" and fails this test, so the sender does not
    // see it before its rename.
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order. The names begin with the time padded to 12 digits, so sorting them
  // as text puts runs of different seconds oldest first.
  std::sort(names.begin(), names.end());
  return names;
}

// The signed body of POST /api/runs.
std::string signed_body(const char* text, std::size_t size, uint32_t frames) {
  uint8_t hash[run_hash_bytes];
  submit_sha256(text, size, hash);
  char message[run_message_room];
  const std::size_t name_size = std::strlen(submit_settings.player_name);
  const std::size_t length =
      run_signed_message(run_rules_version, frames, submit_settings.player_name, name_size, hash, message);
  uint8_t signature[run_signature_bytes];
  submit_sign(secret_key, message, length, signature);
  char key_hex[2 * run_public_key_bytes + 1];
  char signature_hex[2 * run_signature_bytes + 1];
  to_hex(public_key, sizeof public_key, key_hex);
  to_hex(signature, sizeof signature, signature_hex);
  // The replace handler keeps dump from throwing on bytes that are not valid UTF-8, and the indent
  // of -1 puts the whole body on one line.
  return json{{"recording", std::string(text, size)}, {"frames", frames},
              {"player_name", submit_settings.player_name}, {"rules_version", run_rules_version},
              {"public_key", key_hex}, {"signature", signature_hex}}
      .dump(-1, ' ', false, json::error_handler_t::replace);
}

// Written whole and renamed into place: a file in the queue is never half.
bool write_queue_file(const std::string& body) {
  const std::string dir = queue_folder();
  // The result is not tested: the folder usually exists already, and a real failure shows when the
  // open below fails.
  mkdir(dir.c_str(), 0700);
  // With 63 files waiting the new one becomes the 64th; with 64 it is refused.
  if (queued_files().size() >= queue_limit) return false;
  char name[64];
  static unsigned counter = 0;
  // Time 1234567890 and counter 0 give "/001234567890-0.json". The counter keeps apart two runs
  // that this process queues within one second.
  std::snprintf(name, sizeof name, "/%012lld-%u.json", static_cast<long long>(time(nullptr)), counter++);
  const std::string path = dir + name;
  const std::string temporary = path + ".new";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // A short write counts as a failure. fsync comes before the rename, so that the final name does
  // not appear ahead of the data on disk.
  const bool ok = fd >= 0 && write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size()) && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

// What the server's answer means for the player, in printable ASCII for the
// picture; `taken` when the run is done with (stored or refused).
std::string describe(int status, const std::string& answer, const char* error, bool& taken) {
  // With exceptions off, an answer that is not JSON becomes a discarded value, for which is_object
  // is false, so no field is looked up in it.
  const json a = json::parse(answer, nullptr, false);
  // Passing conditions keep the run in the queue: 408, 429, 503 and 0 (no answer) leave `taken`
  // false, while 201 and 400 settle the matter.
  taken = status >= 200 && status < 500 && status != 429 && status != 408;
  if (status >= 200 && status < 300 && a.is_object()) {
    const json& entries = a["entries"];
    if (entries.is_array() && !entries.empty() && entries.back().is_object() && entries.back()["rank"].is_number()) {
      return std::string(a["duplicate"] == true ? "HALL OF FAME: ALREADY SENT: RANK " : "HALL OF FAME: RANK ") +
             std::to_string(entries.back()["rank"].get<int64_t>()) + " IN " +
             (entries.back()["mode"] == "invader" ? "INVADER" : "NORMAL") + " MODE";
    }
    if (status == 202 || a["status"] == "pending") return "HALL OF FAME: SENT, BEING VERIFIED";
    return a["duplicate"] == true ? "HALL OF FAME: ALREADY SENT" : "HALL OF FAME: TAKEN, NO NEW GAME IN IT";
  }
  if (taken) {
    std::string reason = a.is_object() && a["error"].is_string() ? a["error"].get<std::string>() : "status " + std::to_string(status);
    // Where char is signed, bytes from 0x80 up are negative and fall to the first comparison;
    // where it is unsigned, the second one catches them.
    for (char& c : reason) if (c < 0x20 || c > 0x7e) c = '?';
    // The cut keeps the line at 143 characters at most, within the 200 bytes that
    // submit_draw_status has for it.
    return "HALL OF FAME: REFUSED: " + reason.substr(0, 120);
  }
  return std::string("HALL OF FAME: QUEUED, SENT AT THE NEXT START (") + (status == 0 ? error : "server busy") + ")";
}

// Sends what the queue holds, oldest first; a run the server did not answer
// stays for later.
void send_queue() {
  const std::string url = std::string(submit_settings.hall_server) + "/api/runs";
  // The list is a snapshot: a run queued during this loop is not in it, but has set work_waiting
  // and so gets the next pass.
  for (const std::string& name : queued_files()) {
    const std::string path = queue_folder() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) continue;
    std::string body;
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && body.size() < 8 * run_recording_limit) body.append(buffer, n);
    std::fclose(f);
    std::string answer;
    char error[256] = "";
    const int status = submit_post(url.c_str(), body, answer, error, sizeof error);
    bool taken = false;
    const std::string line = describe(status, answer, error, taken);
    set_status(line);
    std::fprintf(stderr, "grelmont: %s\n", line.c_str());
    if (!taken) return;  // the server is away: keep the rest for later too
    // Deleted only after an answer that settles it. If the program ends before this line, the run
    // is sent again at the next start.
    unlink(path.c_str());
  }
}

void sender() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      // The predicate is tested before sleeping, so work flagged before this thread got here is
      // not missed, and a spurious wake-up goes back to waiting.
      wake.wait(lock, [] { return work_waiting; });
      // Cleared before the sending, not after it: a run queued meanwhile sets the flag again, and
      // clearing it late would lose that request.
      work_waiting = false;
    }
    // Runs outside the lock, because set_status takes the same mutex and a slow request would
    // otherwise stall the frame loop's calls.
    send_queue();
  }
}

void queue_and_wake(const std::string& body) {
  if (!write_queue_file(body)) {
    set_status("HALL OF FAME: NOT SENT (THE QUEUE ON DISK IS FULL OR CANNOT BE WRITTEN)");
    return;
  }
  // Set before the work is flagged, so that the answer from the pass this starts replaces it and
  // not the other way round.
  set_status("HALL OF FAME: SENDING...");
  {
    // Changing the flag under the mutex keeps the change from falling between the sender's test of
    // it and its going to sleep, where the notification would be lost.
    std::lock_guard<std::mutex> lock(mutex);
    work_waiting = true;
  }
  wake.notify_one();
}

bool load_key(std::FILE* messages) {
  if (!submit_sys_init()) {
    std::fputs("grelmont: cannot start libsodium or libcurl; runs are not sent\n", messages);
    return false;
  }
  if (!find_folder()) {
    std::fputs("grelmont: neither XDG_DATA_HOME nor HOME gives a folder for the key; runs are not sent\n", messages);
    return false;
  }
  const std::string key_path = std::string(folder) + "/submit-key";
  // This also provides the parent of the queue folder, for write_queue_file creates only the last
  // level itself.
  make_parent_folders(key_path.c_str());
  char error[512];
  if (!submit_load_key(key_path.c_str(), public_key, secret_key, error, sizeof error)) {
    std::fprintf(messages, "grelmont: %s; runs are not sent\n", error);
    return false;
  }
  return true;
}

bool settings_ready(std::FILE* messages) {
  char path[4096];
  // Starts from cleared values, so without a settings path submitting is off. That case is silent;
  // a message comes only when it is turned on with the name or the server left empty.
  submit_settings = {};
  if (settings_path(path, sizeof path)) read_submit_settings(path, submit_settings, messages);
  if (!submit_settings.submit_runs) return false;
  if (submit_settings.player_name[0] == '\0' || submit_settings.hall_server[0] == '\0') {
    std::fputs("grelmont: [online] submit_runs needs player_name and hall_server; runs are not sent\n", messages);
    return false;
  }
  return true;
}

}  // namespace

void read_submit_settings(const char* path, SubmitSettings& settings, std::FILE* messages) {
  ReadState r{&settings, path, messages, false};
  // Only a regular file of a bounded size, as the settings reader takes (it
  // reports anything else): a FIFO or a device here would hold the start.
  static char text[64 * 1024 + 1];
  std::size_t size = 0;
  if (read_user_file(path, text, sizeof text - 1, size) != UserFile::opened) return;
  // The reader was offered one byte less than the array holds, which leaves room for the zero that
  // ini_parse_string needs.
  text[size] = '\0';
  ini_parse_string(text, read_entry, &r);
  // Applied after the whole file is parsed, so a "submit_runs = true" that follows a bad value
  // cannot turn submitting back on.
  if (r.bad) settings.submit_runs = false;
}

void submit_begin(std::FILE* messages) {
  // The settings come first: with submitting off, the libraries are not started and no key is
  // made.
  if (!settings_ready(messages) || !load_key(messages)) return;
  recording_room.resize(run_recording_limit);
  // The recorder is handed a plain pointer into the vector, so recording_room must keep its size
  // from here on.
  record_keep_copy(recording_room.data(), recording_room.size());
  active = true;
  std::thread(sender).detach();
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Runs left over from an earlier session get their pass at once, without waiting for a game to
    // end.
    work_waiting = !queued_files().empty();
  }
  wake.notify_one();
}

void submit_after_step(int32_t state_before, const World& world, uint64_t frames_stepped) {
  // Passes only on the step that goes from play to stage over, so the frames spent on that screen
  // do not queue the run again.
  if (!active || state_before != state_play || world.state != state_stage_over || world.carry_over != 0) return;
  if (world.mode != mode_normal && world.mode != mode_invader) return;
  const char* text = nullptr;
  std::size_t size = 0;
  // The frame limit also bounds the value that is cast to 32 bits below.
  if (!record_copy(text, size) || frames_stepped > run_frame_limit) {
    set_status("HALL OF FAME: THIS SESSION IS PAST THE LIMITS (3 HOURS, 4 MB)");
    return;
  }
  // A game's end is rare: the copy and the signature are made here, the
  // sending is the thread's.
  queue_and_wake(signed_body(text, size, static_cast<uint32_t>(frames_stepped)));
}

void submit_draw_status(const World& world) {
  if (!active || world.state != state_stage_over) return;
  char line[200];
  // Works on a copy taken under the lock, so the mutex is free again while the line is drawn.
  submit_status(line, sizeof line);
  if (line[0] == '\0') return;
  fill_rect(back_surface, 0, 300, 640, 20, 0);
  draw_text(back_surface, 8, 302, line, 255, 255, 0);
}

void submit_status(char* text, std::size_t size) {
  std::lock_guard<std::mutex> lock(mutex);
  std::snprintf(text, size, "%s", status_line.c_str());
}

namespace {

int submit_file(const char* path, uint32_t frames) {
  if (!settings_ready(stderr)) {
    std::fputs("grelmont: --submit needs [online] submit_runs = true, player_name and hall_server in the settings\n",
               stderr);
    return 1;
  }
  if (!load_key(stderr)) return 1;
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "grelmont: cannot read '%s': %s\n", path, std::strerror(errno));
    return 1;
  }
  std::string text;
  char buffer[65536];
  // Reading stops once the text is past the limit, so a huge file costs at most the limit plus one
  // buffer, and the size test below still sees it as too large.
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() <= run_recording_limit) text.append(buffer, n);
  const bool failed = std::ferror(f) != 0;
  // Saved before fclose, which may change errno.
  const int read_errno = errno;
  std::fclose(f);
  if (failed) {
    std::fprintf(stderr, "grelmont: cannot read '%s': %s\n", path, std::strerror(read_errno));
    return 1;
  }
  if (text.size() > run_recording_limit) {
    std::fprintf(stderr,
                 "grelmont: '%s' is larger than the %u bytes the hall of fame takes for a run; "
                 "send a recording of one session\n",
                 path, static_cast<unsigned>(run_recording_limit));
    return 1;
  }
  if (frames == 0) {
    // The session ran up to its last event (the desktop program's recordings
    // end with the quit key).
    std::vector<ScriptEvent> events;
    char error[512];
    if (parse_script(text.data(), text.size(), path, events, error, sizeof error) && !events.empty()) {
      // A last event at frame 899 gives 900 frames. Longer sessions are capped at one past the
      // limit, which survives the cast and still counts as too long.
      frames = static_cast<uint32_t>(std::min<uint64_t>(events.back().frame + 1, run_frame_limit + 1));
    } else {
      // A recording that does not parse or has no events is sent all the same, with the smallest
      // count.
      frames = 1;
    }
  }
  const std::string url = std::string(submit_settings.hall_server) + "/api/runs";
  std::string answer;
  char error[256] = "";
  const int status = submit_post(url.c_str(), signed_body(text.data(), text.size(), frames), answer, error, sizeof error);
  bool taken = false;
  std::fprintf(stderr, "grelmont: %s\n", describe(status, answer, error, taken).c_str());
  return status >= 200 && status < 300 ? 0 : 1;
}

}  // namespace

int submit_main(int argc, char** argv) {
  // Remains 0 without --frames, which tells submit_file to take the count from the recording.
  uint32_t frames = 0;
  bool ok = argc == 3 || argc == 5;
  if (argc == 5) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(argv[4], &end, 10);
    // Refuses text without digits (end has not moved), trailing characters as in "12x", and 0,
    // which would read as "not given".
    ok = std::strcmp(argv[3], "--frames") == 0 && end != argv[4] && *end == '\0' && value >= 1 &&
         value <= run_frame_limit;
    frames = static_cast<uint32_t>(value);
  }
  if (!ok) {
    std::fprintf(stderr, "usage: grelmont --submit FILE [--frames N]   (N from 1 to %u)\n",
                 static_cast<unsigned>(run_frame_limit));
    return 2;
  }
  return submit_file(argv[2], frames);
}
