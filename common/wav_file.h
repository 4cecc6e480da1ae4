// The WAV files the programs write: 16-bit mono PCM, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr std::size_t wav_header_size = 44;

// The data size of a stream whose length is not known when its header is
// written (a pipe): the largest size, which readers of a stream take as
// "until the end".
constexpr uint32_t wav_stream_size = 0xFFFFFFFFu;

// The header of a file of `data_bytes` bytes of samples at `rate` samples a
// second (wav_stream_size for a stream).
void wav_header(uint8_t (&header)[wav_header_size], uint32_t rate, uint32_t data_bytes);

// Writes a whole file: the header, then the samples. False when a write or
// the close fails (errno says why).
bool write_wav_file(const char* path, const int16_t* samples, std::size_t count, uint32_t rate);
