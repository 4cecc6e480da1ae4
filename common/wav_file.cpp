/*
 * Fills in a fixed header layout and writes samples byte by byte through put16, so the output is
 * little-endian on any machine.
 */
#include "common/wav_file.h"

#include <cerrno>

namespace {

void put16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void put32(uint8_t* at, uint32_t value) {
  put16(at, value & 0xFFFFu);
  put16(at + 2, value >> 16);
}

}  // namespace

void wav_header(uint8_t (&header)[wav_header_size], uint32_t rate, uint32_t data_bytes) {
  constexpr uint8_t layout[wav_header_size] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                               16, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 16, 0,
                                               'd', 'a', 't', 'a', 0, 0, 0, 0};
  for (std::size_t i = 0; i < wav_header_size; ++i) header[i] = layout[i];
  // The RIFF size leaves out its own first 8 bytes, so the 44-byte header adds 36: 1000 data bytes
  // give 1036. Comparing against the limit less 36 keeps the sum from wrapping round.
  const uint32_t riff_size = data_bytes > wav_stream_size - 36 ? wav_stream_size : 36 + data_bytes;
  put32(header + 4, riff_size);
  put32(header + 24, rate);
  // Bytes per second, at two bytes a mono sample: 44100 gives 88200.
  put32(header + 28, rate * 2);
  put32(header + 40, data_bytes);
}

bool write_wav_file(const char* path, const int16_t* samples, std::size_t count, uint32_t rate) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  uint8_t header[wav_header_size];
  const std::size_t data_bytes = count * 2;
  wav_header(header, rate, data_bytes > wav_stream_size - 36 ? wav_stream_size : static_cast<uint32_t>(data_bytes));
  bool ok = std::fwrite(header, sizeof header, 1, f) == 1;
  uint8_t block[4096];
  for (std::size_t i = 0; ok && i < count;) {
    std::size_t n = 0;
    // A full block holds 2048 samples; the last one may be shorter.
    for (; n + 2 <= sizeof block && i < count; n += 2, ++i) put16(block + n, static_cast<uint16_t>(samples[i]));
    ok = std::fwrite(block, n, 1, f) == 1;
  }
  ok = ok && std::ferror(f) == 0;
  // Keeps a failed write's errno through a close that succeeds; a close that fails leaves its own.
  const int saved = errno;
  if (std::fclose(f) != 0) return false;
  errno = saved;
  return ok;
}
