/*
 * Turns the command line into a ReplayOptions and answers which frames get a picture.
 * parse_options steps through the arguments with the shared option reader, take_option checks and
 * stores one option at a time, and rules between options are tested only after the last argument,
 * so their order on the command line does not matter. It then fills in the defaults that depend on
 * other options, which picture_wanted relies on. Errors are written as one line into the caller's
 * buffer; nothing is printed here.
 */
#include "runner/replay_options.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "common/options.h"
#include "common/whole_number.h"

const char replay_usage[] =
    "usage: grelmont-replay SCRIPT --frames N [--trace FILE] [--draw-log FILE]\n"
    "                       [--png DIR [--every K | --at F,F,...]] [--wav FILE]\n"
    "                       [--assets DIR] [--sync-test N [--sync-every-frame]]\n"
    "                       [--video FILE [--video-scale N] [--video-lossless]\n"
    "                        [--from F] [--to G]]\n"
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
    "                   frame F's sounds starting at sample F x 1323 (into a pipe\n"
    "                   with a stream's header, its sizes at their largest)\n"
    "  --assets DIR     read GM2.bmp, cell111.bmp and the sounds folder from DIR\n"
    "                   (default: .)\n"
    "  --sync-test N    also simulate every frame again from the state saved at\n"
    "                   an earlier frame, in turns of N, N-1, ..., 1 frames (N from\n"
    "                   1 to 8), and compare it with the straight run, which alone\n"
    "                   gives the outputs\n"
    "  --sync-every-frame\n"
    "                   with --sync-test: play the script through the rollback of\n"
    "                   online play instead, the invader side's keys N frames late\n"
    "                   and N frames rolled back in every frame (N + 2 times slower)\n"
    "  --video FILE     write the pictures and the sound track as a video: FILE.mp4\n"
    "                   H.264 and AAC, FILE.webm VP9 and Opus (a device or a pipe\n"
    "                   without an extension: WebM), at 1000/30 frames a second\n"
    "  --video-scale N  each pixel an N x N square in the video (1 to 8, default 2)\n"
    "  --video-lossless every pixel kept: FILE.mkv FFV1 and FLAC (every sample\n"
    "                   too), or FILE.mp4 H.264 in RGB with qp 0 and AAC\n"
    "  --from F         the video starts with frame F (default 0); the game still\n"
    "                   plays from frame 0\n"
    "  --to G           the video ends before frame G (default N)\n"
    "  --help           show this text\n"
    "\n"
    "On a terminal, a progress bar on stderr follows --video, --png and --wav.\n"
    "Every option with a value also takes it as --option=VALUE.\n"
    "\n"
    "Exit codes: 0 when the script ran (an ESCAPE or PAUSE down ends it early),\n"
    "1 when an asset file is missing, 2 for bad arguments, a bad script or an\n"
    "output that cannot be written, 3 when the sync test finds a difference.\n";

namespace {

// A whole decimal number of at most 32 bits.
bool parse_count(const char* text, std::size_t length, uint32_t& value) {
  return parse_whole_number(text, length, 0, UINT32_MAX, value);
}

// Cuts the text at each comma and appends the numbers: "12,5,40" gives pieces of 2, 1 and 2
// characters and ends as 5, 12, 40. It does not clear the list, so a second --at adds its frames
// to those of the first. Duplicates stay and do no harm to the lookup.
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
  // picture_wanted searches this list by halves, and the runner takes its last element as the last
  // picture, so both need ascending order.
  std::sort(frames.begin(), frames.end());
  return true;
}

// Returns false so that a caller can report and give up in one statement. The format must hold
// exactly one %s, which detail fills; a message too long for the buffer is cut.
bool fail(char* error, std::size_t error_size, const char* format, const char* detail) {
  std::snprintf(error, error_size, format, detail);
  return false;
}

// The names the option reader accepts and whether each takes a value. A new option needs a row
// here and a branch in take_option; without the branch its value would be stored as the asset
// directory.
constexpr OptionDef replay_option_defs[] = {
    {"--help", OptionValue::none},       {"-h", OptionValue::none},
    {"--frames", OptionValue::required}, {"--trace", OptionValue::required},
    {"--draw-log", OptionValue::required}, {"--png", OptionValue::required},
    {"--every", OptionValue::required},  {"--at", OptionValue::required},
    {"--assets", OptionValue::required}, {"--wav", OptionValue::required},
    {"--sync-test", OptionValue::required}, {"--video", OptionValue::required},
    {"--video-scale", OptionValue::required}, {"--video-lossless", OptionValue::none},
    {"--from", OptionValue::required},    {"--to", OptionValue::required},
    {"--sync-every-frame", OptionValue::none},
};

// Reads f.def, so it may be called only once a step has found an option from the table, not for an
// operand or an unknown option.
bool is(const OptionFound& f, const char* name) { return std::strcmp(f.def->name, name) == 0; }

// Takes one option's value; false with a message on an error.
bool take_option(const OptionFound& f, ReplayOptions& o, char* error, std::size_t error_size) {
  const char* value = f.value;
  if (is(f, "--frames")) {
    if (!parse_count(value, std::strlen(value), o.frames)) {
      return fail(error, error_size, "--frames needs a whole number from 0 to 4294967295, not '%s'", value);
    }
  } else if (is(f, "--every")) {
    // Zero is refused because picture_wanted divides by this number, and because 0 in the field
    // means that the list of --at is used.
    if (!parse_count(value, std::strlen(value), o.every) || o.every == 0) {
      return fail(error, error_size, "--every needs a whole number of 1 or more, not '%s'", value);
    }
  } else if (is(f, "--at")) {
    if (!parse_frame_list(value, o.at)) {
      return fail(error, error_size, "--at needs frame numbers separated by commas, not '%s'", value);
    }
  } else if (is(f, "--sync-test")) {
    if (!parse_count(value, std::strlen(value), o.sync_test) || o.sync_test < 1 || o.sync_test > 8) {
      return fail(error, error_size, "--sync-test needs a whole number from 1 to 8, not '%s'", value);
    }
  } else if (is(f, "--video-scale")) {
    if (!parse_count(value, std::strlen(value), o.video_scale) || o.video_scale < 1 || o.video_scale > 8) {
      return fail(error, error_size, "--video-scale needs a whole number from 1 to 8, not '%s'", value);
    }
  } else if (is(f, "--from") || is(f, "--to")) {
    // Both options share one check through a reference to the field; whether the range makes sense
    // is tested in parse_options, when --frames is known too.
    uint32_t& frame = is(f, "--from") ? o.from : o.to;
    if (!parse_count(value, std::strlen(value), frame)) {
      return fail(error, error_size, "--from and --to need a frame number, not '%s'", value);
    }
  } else if (is(f, "--video-lossless")) {
    o.video_lossless = true;
  } else if (is(f, "--sync-every-frame")) {
    o.sync_every_frame = true;
  } else if (is(f, "--video")) {
    // The file options keep the pointer and copy nothing, so the argument text must outlive the
    // ReplayOptions. Given twice, the later one wins.
    o.video = value;
  } else if (is(f, "--trace")) {
    o.trace = value;
  } else if (is(f, "--draw-log")) {
    o.draw_log = value;
  } else if (is(f, "--png")) {
    o.png_dir = value;
  } else if (is(f, "--wav")) {
    o.wav = value;
  } else {
    // Only --assets is left here: parse_options has already answered --help and -h before any
    // option is taken.
    o.assets = value;
  }
  return true;
}

}  // namespace

// Expects a freshly constructed ReplayOptions, since the checks read its defaults as "not given".
// After an error or a help result the fields may be partly filled and should not be used.
OptionsResult parse_options(int argc, char** argv, ReplayOptions& o, char* error,
                            std::size_t error_size) {
  // These flags record that an option was present where its value cannot tell: --frames 0 is
  // valid, and --video-scale 2 equals the default.
  bool frames_given = false;
  bool every_given = false;
  bool to_given = false;
  bool video_scale_given = false;
  for (int i = 1; i < argc; ++i) {
    // Help is looked for before anything is parsed, so it wins even when other arguments are wrong
    // or when it stands where an option's value should be.
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return OptionsResult::help;
  }
  OptionReader reader = option_reader(argc, argv, replay_option_defs, std::size(replay_option_defs));
  OptionFound f;
  for (;;) {
    const OptionStep step = next_option(reader, f, error, error_size);
    if (step == OptionStep::end) break;
    if (step == OptionStep::error) return OptionsResult::error;
    if (step == OptionStep::unknown) {
      fail(error, error_size, "unknown option '%s'", f.text);
      return OptionsResult::error;
    }
    if (step == OptionStep::operand) {
      // The first operand is the script; a second one is an error rather than a replacement.
      if (o.script != nullptr) {
        fail(error, error_size, "unexpected argument '%s' (one SCRIPT only)", f.text);
        return OptionsResult::error;
      }
      o.script = f.text;
      continue;
    }
    frames_given = frames_given || is(f, "--frames");
    every_given = every_given || is(f, "--every");
    to_given = to_given || is(f, "--to");
    video_scale_given = video_scale_given || is(f, "--video-scale");
    if (!take_option(f, o, error, error_size)) return OptionsResult::error;
  }
  const char* problem = nullptr;
  // The first rule broken is the one reported. The end of the video is tested against --frames
  // before the start is tested against the end, and an empty video is refused: --frames 100 --from
  // 100 fails because 100 >= 100, while --from 99 leaves one frame.
  if (o.script == nullptr) problem = "no SCRIPT given";
  else if (!frames_given) problem = "--frames N is required";
  else if (every_given && !o.at.empty()) problem = "--every and --at exclude each other";
  else if ((every_given || !o.at.empty()) && o.png_dir == nullptr) problem = "--every and --at need --png";
  else if (o.video == nullptr && (o.video_lossless || o.from != 0 || to_given || video_scale_given))
    problem = "--video-scale, --video-lossless, --from and --to need --video";
  else if (o.sync_every_frame && o.sync_test == 0) problem = "--sync-every-frame needs --sync-test";
  else if (to_given && o.to > o.frames) problem = "--to is past --frames";
  else if (o.video != nullptr && o.from >= (to_given ? o.to : o.frames))
    problem = "--from must come before --to (and before --frames)";
  if (problem != nullptr) {
    fail(error, error_size, "%s", problem);
    return OptionsResult::error;
  }
  // --png alone means every frame. With --at the field stays 0, which sends picture_wanted to the
  // list.
  if (o.png_dir != nullptr && !every_given && o.at.empty()) o.every = 1;
  // Done after the checks, which need to know whether --to was given; from here on the end of the
  // video is a plain frame number.
  if (!to_given) o.to = o.frames;
  return OptionsResult::run;
}

// Needs options completed by parse_options. With --every 3, frames 0, 3 and 6 get a picture; frame
// 0 always does, as 0 % K is 0.
bool picture_wanted(const ReplayOptions& o, uint32_t frame) {
  if (o.png_dir == nullptr) return false;
  if (o.every != 0) return frame % o.every == 0;
  return std::binary_search(o.at.begin(), o.at.end(), frame);
}
