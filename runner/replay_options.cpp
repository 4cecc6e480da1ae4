#include "runner/replay_options.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

const char replay_usage[] =
    "usage: grelmont-replay SCRIPT --frames N [--trace FILE] [--draw-log FILE]\n"
    "                       [--png DIR [--every K | --at F,F,...]] [--wav FILE]\n"
    "                       [--assets DIR] [--sync-test N]\n"
    "\n"
    "Runs the game without a window for frames 0 to N-1, delivering the key events\n"
    "of the input script SCRIPT before each frame.\n"
    "\n"
    "  --frames N       number of frames to run\n"
    "  --trace FILE     write the state after each frame as JSON Lines\n"
    "  --draw-log FILE  write every drawing operation, one per line\n"
    "  --png DIR        write the screen after each frame as DIR/frame-NNNNNN.png\n"
    "                   (DIR is made when missing)\n"
    "  --every K        only the frames F with F % K == 0 (default 1)\n"
    "  --at F,F,...     only the listed frames\n"
    "  --wav FILE       write the sound track as a 16-bit mono WAV file at 44.1 kHz,\n"
    "                   frame F's sounds starting at sample F x 1323\n"
    "  --assets DIR     read GM2.bmp, cell111.bmp and the sounds folder from DIR\n"
    "                   (default: .)\n"
    "  --sync-test N    also play the script through the rollback of online play,\n"
    "                   rolling back N frames (1 to 8) in every frame, and compare\n"
    "                   it with the straight run, which alone gives the outputs\n"
    "  --help           show this text\n"
    "\n"
    "Exit codes: 0 when the script ran (an ESCAPE or PAUSE down ends it early),\n"
    "1 when an asset file is missing, 2 for bad arguments, a bad script or an\n"
    "output that cannot be written, 3 when the sync test finds a difference.\n";

namespace {

// A whole decimal number of at most 32 bits.
bool parse_count(const char* text, std::size_t length, uint32_t& value) {
  if (length == 0) return false;
  uint64_t v = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + static_cast<uint64_t>(text[i] - '0');
    if (v > UINT32_MAX) return false;
  }
  value = static_cast<uint32_t>(v);
  return true;
}

bool parse_frame_list(const char* text, std::vector<uint32_t>& frames) {
  const char* start = text;
  while (true) {
    const char* comma = std::strchr(start, ',');
    const std::size_t length = comma != nullptr ? static_cast<std::size_t>(comma - start) : std::strlen(start);
    uint32_t frame = 0;
    if (!parse_count(start, length, frame)) return false;
    frames.push_back(frame);
    if (comma == nullptr) break;
    start = comma + 1;
  }
  std::sort(frames.begin(), frames.end());
  return true;
}

bool fail(char* error, std::size_t error_size, const char* format, const char* detail) {
  std::snprintf(error, error_size, format, detail);
  return false;
}

// Reads the option at argv[i] (and its value); false with a message on an error.
bool parse_option(int argc, char** argv, int& i, ReplayOptions& o, bool& frames_given,
                  char* error, std::size_t error_size) {
  const char* name = argv[i];
  const bool takes_value = std::strcmp(name, "--frames") == 0 || std::strcmp(name, "--trace") == 0 ||
                           std::strcmp(name, "--draw-log") == 0 || std::strcmp(name, "--png") == 0 ||
                           std::strcmp(name, "--every") == 0 || std::strcmp(name, "--at") == 0 ||
                           std::strcmp(name, "--assets") == 0 || std::strcmp(name, "--wav") == 0 ||
                           std::strcmp(name, "--sync-test") == 0;
  if (!takes_value) return fail(error, error_size, "unknown option '%s'", name);
  if (i + 1 >= argc) return fail(error, error_size, "%s needs a value", name);
  const char* value = argv[++i];
  if (std::strcmp(name, "--frames") == 0) {
    frames_given = true;
    if (!parse_count(value, std::strlen(value), o.frames)) {
      return fail(error, error_size, "--frames needs a whole number from 0 to 4294967295, not '%s'", value);
    }
  } else if (std::strcmp(name, "--every") == 0) {
    if (!parse_count(value, std::strlen(value), o.every) || o.every == 0) {
      return fail(error, error_size, "--every needs a whole number of 1 or more, not '%s'", value);
    }
  } else if (std::strcmp(name, "--at") == 0) {
    if (!parse_frame_list(value, o.at)) {
      return fail(error, error_size, "--at needs frame numbers separated by commas, not '%s'", value);
    }
  } else if (std::strcmp(name, "--sync-test") == 0) {
    if (!parse_count(value, std::strlen(value), o.sync_test) || o.sync_test < 1 || o.sync_test > 8) {
      return fail(error, error_size, "--sync-test needs a whole number from 1 to 8, not '%s'", value);
    }
  } else if (std::strcmp(name, "--trace") == 0) {
    o.trace = value;
  } else if (std::strcmp(name, "--draw-log") == 0) {
    o.draw_log = value;
  } else if (std::strcmp(name, "--png") == 0) {
    o.png_dir = value;
  } else if (std::strcmp(name, "--wav") == 0) {
    o.wav = value;
  } else {
    o.assets = value;
  }
  return true;
}

}  // namespace

OptionsResult parse_options(int argc, char** argv, ReplayOptions& o, char* error,
                            std::size_t error_size) {
  bool frames_given = false;
  bool every_given = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return OptionsResult::help;
  }
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-' && argv[i][1] != '\0') {
      every_given = every_given || std::strcmp(argv[i], "--every") == 0;
      if (!parse_option(argc, argv, i, o, frames_given, error, error_size)) return OptionsResult::error;
    } else if (o.script == nullptr) {
      o.script = argv[i];
    } else {
      fail(error, error_size, "unexpected argument '%s' (one SCRIPT only)", argv[i]);
      return OptionsResult::error;
    }
  }
  const char* problem = nullptr;
  if (o.script == nullptr) problem = "no SCRIPT given";
  else if (!frames_given) problem = "--frames N is required";
  else if (every_given && !o.at.empty()) problem = "--every and --at exclude each other";
  else if ((every_given || !o.at.empty()) && o.png_dir == nullptr) problem = "--every and --at need --png";
  if (problem != nullptr) {
    fail(error, error_size, "%s", problem);
    return OptionsResult::error;
  }
  if (o.png_dir != nullptr && !every_given && o.at.empty()) o.every = 1;
  return OptionsResult::run;
}

bool picture_wanted(const ReplayOptions& o, uint32_t frame) {
  if (o.png_dir == nullptr) return false;
  if (o.every != 0) return frame % o.every == 0;
  return std::binary_search(o.at.begin(), o.at.end(), frame);
}
