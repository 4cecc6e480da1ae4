// What the hall of fame reads from a submission, on any bytes: the player
// name check and a recording's check and replay. A name is taken only as
// UTF-8 without controls; a refusal always says why; a replay's games end
// inside the frames played, after the events they saw.
#include <cstdlib>
#include <cstring>

#include "common/run_submission.h"
#include "server/hall/hall_verify.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // Byte 0: the name's length; bytes 1-2: the frames (up to 4095, to stay fast).
  const std::size_t name_size = std::min<std::size_t>(data[0], size - 3);
  const uint32_t frames = (static_cast<uint32_t>(data[1]) << 8 | data[2]) & 0x0FFF;
  const char* name = reinterpret_cast<const char*>(data + 3);
  char why[160] = "";
  if (check_player_name(name, name_size, why, sizeof why)) {
    for (std::size_t i = 0; i < name_size; ++i) {
      const auto c = static_cast<unsigned char>(name[i]);
      if (c < 0x20 || c == 0x7F) std::abort();
    }
    if (name_size == 0 || name_size > player_name_bytes) std::abort();
  } else if (why[0] == '\0') {
    std::abort();
  }
  const char* text = name + name_size;
  const std::size_t text_size = size - 3 - name_size;
  HallReplay replay;
  char error[600] = "";
  const HallRefusal refusal = hall_verify(text, text_size, frames, replay, error, sizeof error);
  if (refusal != HallRefusal::none) {
    if (error[0] == '\0') std::abort();
    return 0;
  }
  if (replay.entries.empty() || replay.frames > run_frame_limit) std::abort();
  for (const HallEntry& e : replay.entries) {
    if (e.end_frame >= replay.frames || e.events_played > replay.events.size() || e.stage < 1) std::abort();
    if (e.mode != 0 && e.mode != 1) std::abort();
  }
  return 0;
}
