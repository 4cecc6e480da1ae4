// The input-script parser on any text, in memory and streamed from a file:
// both stop at the same error with a message naming the place, or take the
// same events, which never go back in frames.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/session_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<ScriptEvent> events;
  char error[256] = "";
  const bool ok = parse_script(reinterpret_cast<const char*>(data), size, "fuzz", events, error, sizeof error);
  if (!ok && std::strncmp(error, "fuzz:", 5) != 0) std::abort();
  for (std::size_t i = 1; i < events.size(); ++i) {
    if (events[i].frame < events[i - 1].frame) std::abort();
  }

  static int file = memfd_create("script", 0);
  if (ftruncate(file, 0) != 0 || pwrite(file, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", file);
  static ScriptReader reader;
  char stream_error[256] = "";
  if (!open_script(reader, path, stream_error, sizeof stream_error)) std::abort();
  std::size_t taken = 0;
  ScriptEvent event{};
  ScriptRead read = ScriptRead::event;
  while ((read = next_script_event(reader, event, stream_error, sizeof stream_error)) == ScriptRead::event) {
    if (taken >= events.size() || events[taken].frame != event.frame || events[taken].key != event.key ||
        events[taken].down != event.down) {
      std::abort();
    }
    ++taken;
  }
  close_script(reader);
  if ((read == ScriptRead::end) != ok || taken != events.size()) std::abort();
  if (!ok && std::strcmp(std::strchr(error, ':'), std::strchr(stream_error, ':')) != 0) std::abort();
  return 0;
}
