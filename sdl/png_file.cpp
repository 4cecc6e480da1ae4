/*
 * Saves a surface as PNG through a custom SDL stream that gathers the encoder's output in a 64 KB
 * buffer and writes it to a file descriptor. write_png_file opens the file, resets the one shared
 * sink, encodes, drains what is left and closes, checking each step. The sink is reused by each
 * call, so calls must not overlap.
 */
#include "sdl/png_file.h"

#include <SDL_image.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The file's writes, gathered in blocks; the first failure is kept.
struct PngSink {
  int fd;
  int failure;  // errno of the first failed write, 0 while none
  Sint64 position;
  std::size_t pending;
  uint8_t buffer[1 << 16];
};

// Goes on after a partial write and retries one broken off by a signal. A write of 0 bytes counts
// as EIO, so the loop cannot spin. Once a failure is recorded nothing more is written, and the
// pending bytes are dropped.
bool drain(PngSink& sink) {
  const uint8_t* at = sink.buffer;
  std::size_t left = sink.pending;
  while (left > 0 && sink.failure == 0) {
    const ssize_t n = write(sink.fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) sink.failure = n < 0 ? errno : EIO;
    else {
      at += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  sink.pending = 0;
  return sink.failure == 0;
}

PngSink& sink_of(SDL_RWops* rw) { return *static_cast<PngSink*>(rw->hidden.unknown.data1); }

size_t sink_write(SDL_RWops* rw, const void* data, size_t size, size_t count) {
  PngSink& sink = sink_of(rw);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  const size_t total = size * count;
  for (size_t done = 0; done < total;) {
    // A full buffer is drained only when more bytes arrive: 70000 bytes into an empty one copy
    // 65536, drain them and leave 4464 pending.
    if (sink.pending == sizeof sink.buffer && !drain(sink)) return 0;
    const size_t n = total - done < sizeof sink.buffer - sink.pending ? total - done : sizeof sink.buffer - sink.pending;
    std::memcpy(sink.buffer + sink.pending, bytes + done, n);
    sink.pending += n;
    done += n;
  }
  if (sink.failure != 0) return 0;
  // Counts the bytes accepted, including those still in the buffer, which is the place sink_seek
  // reports.
  sink.position += static_cast<Sint64>(total);
  return count;
}

Sint64 sink_seek(SDL_RWops* rw, Sint64 offset, int whence) {
  // Only where it is: the writer asks for its place, nothing more.
  if (offset == 0 && whence == RW_SEEK_CUR) return sink_of(rw).position;
  return SDL_SetError("a PNG file is written straight through");
}

size_t sink_read(SDL_RWops*, void*, size_t, size_t) { return 0; }
Sint64 sink_size(SDL_RWops*) { return -1; }
// Leaves the descriptor open, because write_png_file closes it and checks the result.
int sink_close(SDL_RWops*) { return 0; }

PngSink sink;

}  // namespace

bool write_png_file(SDL_Surface* surface, const char* path, bool fresh, char* error, std::size_t error_size) {
  // With O_EXCL an existing file makes open fail, and the return below leaves that file untouched.
  const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | (fresh ? O_EXCL : O_TRUNC), 0666);
  if (fd < 0) {
    std::snprintf(error, error_size, "%s", std::strerror(errno));
    return false;
  }
  sink.fd = fd;
  sink.failure = 0;
  sink.position = 0;
  sink.pending = 0;
  SDL_RWops rw{};
  rw.size = sink_size;
  rw.seek = sink_seek;
  rw.read = sink_read;
  rw.write = sink_write;
  rw.close = sink_close;
  rw.type = SDL_RWOPS_UNKNOWN;
  rw.hidden.unknown.data1 = &sink;
  const bool encoded = IMG_SavePNG_RW(surface, &rw, 0) == 0;
  // The last block is still in the buffer when the encoder returns.
  const bool drained = drain(sink);
  // The encoder's message is used only when no write failed; otherwise the errno text names the
  // cause.
  if (!encoded && sink.failure == 0) std::snprintf(error, error_size, "%s", IMG_GetError());
  const bool closed = close(fd) == 0;
  if (closed == false && sink.failure == 0) sink.failure = errno;
  if (sink.failure != 0) std::snprintf(error, error_size, "%s", std::strerror(sink.failure));
  if (encoded && drained && closed) return true;
  // Kept aside because unlink may change errno; EIO stands in when the encoder failed without a
  // write error.
  const int saved = sink.failure != 0 ? sink.failure : EIO;
  unlink(path);
  errno = saved;
  return false;
}
