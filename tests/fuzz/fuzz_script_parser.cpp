// The input-script parser on any text: it stops at an error with a message
// naming the place, and the events it kept never go back in frames.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/session_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<ScriptEvent> events;
  char error[256] = "";
  const bool ok = parse_script(reinterpret_cast<const char*>(data), size, "fuzz", events, error, sizeof error);
  if (!ok && std::strncmp(error, "fuzz:", 5) != 0) std::abort();
  for (std::size_t i = 1; i < events.size(); ++i) {
    if (events[i].frame < events[i - 1].frame) std::abort();
  }
  return 0;
}
