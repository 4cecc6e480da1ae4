// Loaded into a program with LD_PRELOAD by the sound benchmark: a bare thread
// named bench-wake that wakes as often as the desktop program's audio thread
// does on SDL's disk driver and writes as many bytes (a buffer of 16-bit
// mono) to /dev/null, without SDL or a mix. The program without sound with
// this thread in it is the peer of the program with sound: the same
// wake-ups, and what they do to the program's other threads, but no sound.
#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include "desktop/desktop_audio_sys.h"

namespace {

// As SDL's disk driver waits: a whole number of milliseconds (the buffer's
// 11.6 ms cut to 11).
constexpr long period_ns = 1000000L * (audio_buffer_frames * 1000 / sound_rate);

void* wake(void*) {
  const int null_device = open("/dev/null", O_WRONLY | O_CLOEXEC);
  static char buffer[audio_buffer_frames * 2];
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  while (null_device >= 0) {
    next.tv_nsec += period_ns;
    if (next.tv_nsec >= 1000000000L) {
      next.tv_nsec -= 1000000000L;
      ++next.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
    }
    if (write(null_device, buffer, sizeof buffer) < 0) break;
  }
  return nullptr;
}

__attribute__((constructor)) void start_wake_thread() {
  pthread_t thread;
  if (pthread_create(&thread, nullptr, wake, nullptr) != 0) return;
  pthread_setname_np(thread, "bench-wake");
  pthread_detach(thread);
}

}  // namespace
