// The command line of the headless runner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ReplayOptions {
  const char* script = nullptr;
  uint32_t frames = 0;
  const char* trace = nullptr;     // state trace file, or none
  const char* draw_log = nullptr;  // draw log file, or none
  const char* png_dir = nullptr;   // directory of pictures, or none
  uint32_t every = 0;              // a picture of every frame F with F % every == 0; 0: use `at`
  std::vector<uint32_t> at;        // pictures of these frames only
  const char* assets = nullptr;    // asset directory; none: the working directory
  const char* wav = nullptr;       // sound track file, or none
  uint32_t sync_test = 0;          // the self-check's deepest rollback; 0: no self-check
  bool sync_every_frame = false;   // the self-check rolls back sync_test frames in every frame
  const char* video = nullptr;     // video file, or none
  uint32_t video_scale = 2;        // each pixel a square of this many pixels in the video
  bool video_lossless = false;     // FFV1 in Matroska or H.264 in RGB with qp 0
  uint32_t from = 0;               // the video's first frame
  uint32_t to = 0;                 // the frame after its last (--frames when not given)
};

enum class OptionsResult { run, help, error };

extern const char replay_usage[];

// Reads argv into `options`. On an error writes one line into `error`.
OptionsResult parse_options(int argc, char** argv, ReplayOptions& options, char* error,
                            std::size_t error_size);

// Whether frame F gets a picture.
bool picture_wanted(const ReplayOptions& options, uint32_t frame);
