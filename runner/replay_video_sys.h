// The runner's video file through FFmpeg's libraries: 8-bit palette pictures
// and 16-bit mono sound at 44.1 kHz in, one file with a picture stream and a
// sound stream out. Every FFmpeg call of the program is in this unit.
//
// The file is written under a temporary name beside the target and renamed
// over it once its trailer is written, so that a run that fails leaves no
// file that looks complete; a target that exists and is no regular file (a
// device, a pipe) is written directly.
#pragma once

#include <cstddef>
#include <cstdint>

enum class VideoKind : uint8_t {
  mp4_h264,          // H.264 (libx264, 4:2:0, BT.709 limited range) and AAC in MP4
  webm_vp9,          // VP9 (libvpx, 4:2:0, BT.709 limited range) and Opus in WebM
  mkv_ffv1,          // FFV1 in RGB and FLAC in Matroska: every pixel and sample kept
  mp4_h264_rgb,      // H.264 in RGB with qp 0 (libx264rgb) and AAC in MP4: every pixel kept
};

// The kind a path's extension names (.mp4, .webm, .mkv, in any case), with
// or without the lossless mode (a device or a pipe without one: WebM, or
// Matroska when lossless); false with a message when there is none.
bool video_kind_for(const char* path, bool lossless, VideoKind& kind, char* error, std::size_t error_size);

struct VideoSetup {
  const char* path = nullptr;
  VideoKind kind = VideoKind::mp4_h264;
  int32_t width = 0;   // of the game's picture
  int32_t height = 0;
  int32_t scale = 1;   // each pixel becomes a scale x scale square
  int32_t sound_rate = 44100;
  int32_t frame_samples = 1323;  // sound samples per picture
  int32_t threads = 0;           // encoder threads; 0: the encoders choose
};

// Opens the encoders and the file and writes its header; false with a
// message (nothing is left behind).
bool video_open(const VideoSetup& setup, char* error, std::size_t error_size);

// Appends one picture (`pixels` rows `pitch` bytes apart, each byte an index
// into `palette`, 0x00RRGGBB entries) and its frame_samples sound samples.
// False with a message when encoding or writing fails.
bool video_frame(const uint8_t* pixels, int32_t pitch, const uint32_t palette[256], const int16_t* samples,
                 char* error, std::size_t error_size);

// Drains the encoders, writes the trailer and gives the file its name; with
// `keep` false (or after a failure) removes it instead. False with a message
// when the end could not be written.
bool video_close(bool keep, char* error, std::size_t error_size);
