/*
 * Encodes palette-indexed pictures and 16-bit mono sound into one video file through FFmpeg, with
 * all state in the file-wide `video`, so one video is open at a time. video_open builds the
 * encoders, then the file and its header; video_frame scales and encodes one picture, then sends
 * the sound through the resampler and a FIFO that cuts it into the sound encoder's frame size;
 * video_close drains what is still held and writes the trailer. A regular target is written under
 * a temporary name and renamed only when complete, while signal handlers watch over the temporary
 * file.
 */
#include "runner/replay_video_sys.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// The game's frame period, 30 ms, as the time base of the picture stream.
constexpr AVRational frame_period{3, 100};
constexpr int path_room = 4096;

// One stream's encoder with the frame reused for its input. The stream belongs to the format
// context and is freed with it; next_pts counts in the encoder's time base, so in pictures for one
// stream and in samples for the other.
struct Encoder {
  AVCodecContext* context = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  int64_t next_pts = 0;
};

struct Video {
  AVFormatContext* format = nullptr;
  Encoder picture;
  Encoder sound;
  SwsContext* scaler = nullptr;
  SwrContext* resampler = nullptr;
  AVAudioFifo* fifo = nullptr;
  AVPacket* packet = nullptr;
  // The YUV kinds: the palette's 256 colours converted by the scaler, and
  // each pixel's Y, U and V looked up from its index.
  uint32_t palette[256] = {};  // the colours the tables hold
  // Needed beside `palette`: a first palette of all black would compare equal to the zeroed copy
  // while the tables are still unfilled.
  bool tables_valid = false;
  uint8_t luma[256] = {};
  uint8_t blue[256] = {};
  uint8_t red[256] = {};
  int32_t* chroma_columns = nullptr;  // the game's column under each chroma column
  uint8_t** converted = nullptr;  // the resampler's output for one frame's samples
  int converted_room = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t frame_samples = 0;
  int32_t scale = 1;
  bool rgb_frames = false;  // the encoder takes 0RGB: pixels are copied in, no scaler
  bool direct = false;  // written under its own name (no regular file)
  bool failed = false;
  char path[path_room] = "";
  char temporary[path_room] = "";
};

Video video;

// Returns false, as `said` does, so that a caller can report and fail in one return. The code must
// be FFmpeg's: an errno goes through AVERROR first.
bool say(char* error, std::size_t error_size, const char* what, int code) {
  char reason[AV_ERROR_MAX_STRING_SIZE] = "";
  av_strerror(code, reason, sizeof reason);
  std::snprintf(error, error_size, "%s '%s': %s", what, video.path, reason);
  return false;
}

bool said(char* error, std::size_t error_size, const char* what) {
  std::snprintf(error, error_size, "%s '%s'", what, video.path);
  return false;
}

struct KindInfo {
  const char* extension;
  bool lossless;
  VideoKind kind;
  const char* muxer;
  const char* picture_codec;
  const char* sound_codec;
};

// The extension and the lossless flag together pick a row: ".mp4" is listed twice, once for each
// value of the flag. The first row is also info_of's fallback.
constexpr KindInfo kinds[] = {
    {".mp4", false, VideoKind::mp4_h264, "mp4", "libx264", "aac"},
    {".webm", false, VideoKind::webm_vp9, "webm", "libvpx-vp9", "libopus"},
    {".mkv", true, VideoKind::mkv_ffv1, "matroska", "ffv1", "flac"},
    {".mp4", true, VideoKind::mp4_h264_rgb, "mp4", "libx264rgb", "aac"},
};

const KindInfo& info_of(VideoKind kind) {
  for (const KindInfo& k : kinds)
    if (k.kind == kind) return k;
  return kinds[0];
}

bool rgb_kind(VideoKind kind) { return kind == VideoKind::mkv_ffv1 || kind == VideoKind::mp4_h264_rgb; }

// The first of `wanted` that the encoder takes.
AVPixelFormat pick_pixel_format(const AVCodec* codec, VideoKind kind) {
  // The YUV kinds take 4:2:0, the layout copy_scaled_yuv writes; the RGB kinds need 32-bit 0RGB in
  // native byte order, since copy_scaled stores whole palette words.
  if (!rgb_kind(kind)) return AV_PIX_FMT_YUV420P;
  for (const AVPixelFormat* f = codec->pix_fmts; f != nullptr && *f != AV_PIX_FMT_NONE; ++f)
    if (*f == AV_PIX_FMT_0RGB32) return *f;
  return AV_PIX_FMT_NONE;
}

// Prefers S16, the game's own format; otherwise takes the encoder's first format, which the
// resampler then produces. An encoder that lists no formats gets S16.
AVSampleFormat pick_sample_format(const AVCodec* codec) {
  const AVSampleFormat first = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  for (const AVSampleFormat* f = codec->sample_fmts; f != nullptr && *f != AV_SAMPLE_FMT_NONE; ++f)
    if (*f == AV_SAMPLE_FMT_S16) return *f;
  return first;
}

// The encoder's rate nearest above (or else below) the game's.
int pick_sample_rate(const AVCodec* codec, int rate) {
  if (codec->supported_samplerates == nullptr) return rate;
  // A lower rate counts only until a higher one turns up: for 44100 and a list of 24000, 48000,
  // 96000, `best` goes from 0 to 24000, then to 48000, and 96000 is no nearer.
  int best = 0;
  for (const int* r = codec->supported_samplerates; *r != 0; ++r) {
    if (*r == rate) return rate;
    if (*r > rate && (best < rate || *r < best)) best = *r;
    if (*r < rate && best < rate && *r > best) best = *r;
  }
  return best != 0 ? best : rate;
}

void set_picture_options(AVCodecContext* c, VideoKind kind) {
  switch (kind) {
    case VideoKind::mp4_h264:
      av_opt_set(c->priv_data, "preset", "ultrafast", 0);
      av_opt_set(c->priv_data, "crf", "20", 0);
      break;
    case VideoKind::mp4_h264_rgb:
      av_opt_set(c->priv_data, "preset", "veryfast", 0);
      av_opt_set(c->priv_data, "qp", "0", 0);
      break;
    case VideoKind::webm_vp9:
      av_opt_set(c->priv_data, "deadline", "realtime", 0);
      av_opt_set(c->priv_data, "cpu-used", "8", 0);
      av_opt_set(c->priv_data, "row-mt", "1", 0);
      av_opt_set(c->priv_data, "crf", "24", 0);
      // With a bit rate set, VP9 would use crf only as a limit beside that rate; 0 leaves the
      // quality to crf alone.
      c->bit_rate = 0;
      break;
    case VideoKind::mkv_ffv1:
      av_opt_set(c->priv_data, "slicecrc", "1", 0);
      // Checksums per slice exist from version 3 of FFV1 on, so slicecrc needs this level.
      c->level = 3;
      break;
  }
}

// The encoder by its name, its stream in the file and its frame; false with
// a message.
bool start_encoder(Encoder& e, const char* name, const AVCodec*& codec, char* error, std::size_t error_size) {
  codec = avcodec_find_encoder_by_name(name);
  if (codec == nullptr) {
    std::snprintf(error, error_size, "this FFmpeg has no encoder %s for '%s'", name, video.path);
    return false;
  }
  e.context = avcodec_alloc_context3(codec);
  e.stream = avformat_new_stream(video.format, nullptr);
  e.frame = av_frame_alloc();
  if (e.context == nullptr || e.stream == nullptr || e.frame == nullptr) return said(error, error_size, "out of memory for");
  return true;
}

bool open_picture(const VideoSetup& s, const KindInfo& k, char* error, std::size_t error_size) {
  Encoder& e = video.picture;
  const AVCodec* codec = nullptr;
  if (!start_encoder(e, k.picture_codec, codec, error, error_size)) return false;
  AVCodecContext* c = e.context;
  c->width = s.width * s.scale;
  c->height = s.height * s.scale;
  c->pix_fmt = pick_pixel_format(codec, s.kind);
  if (c->pix_fmt == AV_PIX_FMT_NONE) return said(error, error_size, "no RGB picture format for");
  c->time_base = frame_period;
  c->framerate = av_inv_q(frame_period);
  c->sample_aspect_ratio = {1, 1};
  c->thread_count = s.threads;
  // A key picture at least every 300 frames, 9 seconds at 30 ms each, which bounds how much a
  // player must decode after a seek.
  c->gop_size = 300;
  // The palette is in sRGB: BT.709 primaries, sRGB transfer; the YUV kinds
  // use the BT.709 matrix in limited range, the RGB kinds keep full range.
  c->color_primaries = AVCOL_PRI_BT709;
  c->color_trc = AVCOL_TRC_IEC61966_2_1;
  c->colorspace = rgb_kind(s.kind) ? AVCOL_SPC_RGB : AVCOL_SPC_BT709;
  c->color_range = rgb_kind(s.kind) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  // Containers with this flag keep the codec's headers once, in the file's header. The encoder
  // must know before it is opened, because it makes them then and avcodec_parameters_from_context
  // copies them to the stream.
  if (video.format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  set_picture_options(c, s.kind);
  int code = avcodec_open2(c, codec, nullptr);
  if (code < 0) return say(error, error_size, "cannot open the picture encoder for", code);
  code = avcodec_parameters_from_context(e.stream->codecpar, c);
  if (code < 0) return say(error, error_size, "cannot set up the picture stream of", code);
  e.stream->time_base = frame_period;
  e.stream->avg_frame_rate = c->framerate;
  e.stream->r_frame_rate = c->framerate;
  e.frame->format = c->pix_fmt;
  e.frame->width = c->width;
  e.frame->height = c->height;
  code = av_frame_get_buffer(e.frame, 0);
  if (code < 0) return say(error, error_size, "no memory for the pictures of", code);
  video.scale = s.scale;
  video.rgb_frames = rgb_kind(s.kind);
  if (video.rgb_frames) return true;
  // The palette as a picture of 256 pixels, converted whole to 4:4:4 (the
  // scaler's own palette path would use the BT.601 matrix whatever it is told).
  const std::size_t chroma_width = static_cast<std::size_t>(c->width / 2);
  video.chroma_columns = static_cast<int32_t*>(av_malloc(sizeof(int32_t) * chroma_width));
  if (video.chroma_columns == nullptr) return said(error, error_size, "no memory for the pictures of");
  // Chroma column x covers output columns 2x and 2x + 1 and takes its colour from the first. At
  // scale 3, chroma columns 0 to 3 start at 0, 2, 4, 6 and so map to game columns 0, 0, 1, 2.
  for (std::size_t x = 0; x < chroma_width; ++x) video.chroma_columns[x] = static_cast<int32_t>(2 * x) / s.scale;
  video.scaler = sws_getContext(256, 1, AV_PIX_FMT_0RGB32, 256, 1, AV_PIX_FMT_YUV444P,
                                SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
  if (video.scaler == nullptr) return said(error, error_size, "cannot convert the colours for");
  // From full-range RGB to BT.709 limited range.
  sws_setColorspaceDetails(video.scaler, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                           sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
  return true;
}

bool open_sound(const VideoSetup& s, const KindInfo& k, char* error, std::size_t error_size) {
  Encoder& e = video.sound;
  const AVCodec* codec = nullptr;
  if (!start_encoder(e, k.sound_codec, codec, error, error_size)) return false;
  AVCodecContext* c = e.context;
  c->sample_fmt = pick_sample_format(codec);
  c->sample_rate = pick_sample_rate(codec, s.sound_rate);
  av_channel_layout_default(&c->ch_layout, 1);
  c->time_base = {1, c->sample_rate};
  c->thread_count = 1;
  if (s.kind != VideoKind::mkv_ffv1) c->bit_rate = s.kind == VideoKind::webm_vp9 ? 96000 : 160000;
  if (video.format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // AAC's fast coder: at this rate it sounds the same, at a fraction of the time.
  if (std::strcmp(k.sound_codec, "aac") == 0) av_opt_set(c->priv_data, "aac_coder", "fast", 0);
  int code = avcodec_open2(c, codec, nullptr);
  if (code < 0) return say(error, error_size, "cannot open the sound encoder for", code);
  code = avcodec_parameters_from_context(e.stream->codecpar, c);
  if (code < 0) return say(error, error_size, "cannot set up the sound stream of", code);
  e.stream->time_base = c->time_base;
  // An encoder that accepts frames of any length reports 0 here; the sound is then cut into frames
  // of 1024 samples.
  const int frame_size = c->frame_size > 0 ? c->frame_size : 1024;
  e.frame->format = c->sample_fmt;
  e.frame->sample_rate = c->sample_rate;
  e.frame->nb_samples = frame_size;
  av_channel_layout_copy(&e.frame->ch_layout, &c->ch_layout);
  code = av_frame_get_buffer(e.frame, 0);
  if (code < 0) return say(error, error_size, "no memory for the sound of", code);
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  code = swr_alloc_set_opts2(&video.resampler, &c->ch_layout, c->sample_fmt, c->sample_rate, &mono,
                             AV_SAMPLE_FMT_S16, s.sound_rate, 0, nullptr);
  if (code >= 0) code = swr_init(video.resampler);
  if (code < 0) return say(error, error_size, "cannot convert the sound for", code);
  // Room for one game frame after resampling, rounded up, plus a margin for samples the resampler
  // held back: 1323 samples from 44100 to 48000 Hz are 1440, so 1696.
  video.converted_room = static_cast<int>(av_rescale_rnd(s.frame_samples, c->sample_rate, s.sound_rate, AV_ROUND_UP)) + 256;
  code = av_samples_alloc_array_and_samples(&video.converted, nullptr, 1, video.converted_room, c->sample_fmt, 0);
  if (code < 0) return say(error, error_size, "no memory for the sound of", code);
  // encode_sound leaves less than one encoder frame behind, so that remainder and a new batch fit
  // without growing the FIFO.
  video.fifo = av_audio_fifo_alloc(c->sample_fmt, 1, frame_size * 4 + video.converted_room);
  if (video.fifo == nullptr) return said(error, error_size, "no memory for the sound of");
  return true;
}

// Hands the encoder a frame (nullptr: the end) and writes what it gives back.
bool encode(Encoder& e, AVFrame* frame, char* error, std::size_t error_size) {
  // Packets may come some frames later or several at once, so the loop takes whatever is ready:
  // EAGAIN means that the encoder wants more input, EOF that it is drained after the nullptr.
  int code = avcodec_send_frame(e.context, frame);
  if (code < 0) return say(error, error_size, "cannot encode", code);
  for (;;) {
    code = avcodec_receive_packet(e.context, video.packet);
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
    if (code < 0) return say(error, error_size, "cannot encode", code);
    // The muxer may have chosen another time base than the encoder's when the header was written.
    // In MP4, picture 1, at 1 x 3/100 s, becomes 3 in hundredths of a second.
    av_packet_rescale_ts(video.packet, e.context->time_base, e.stream->time_base);
    video.packet->stream_index = e.stream->index;
    // Orders the packets of both streams by time, holding some back if needed, and takes over the
    // packet's data, which leaves `packet` blank for the next round.
    code = av_interleaved_write_frame(video.format, video.packet);
    if (code < 0) return say(error, error_size, "cannot write", code);
  }
}

// Encodes the sound waiting in the FIFO in whole encoder frames; with
// `last`, also the rest (padded with silence where the encoder needs whole ones).
bool encode_sound(bool last, char* error, std::size_t error_size) {
  Encoder& e = video.sound;
  const int frame_size = e.frame->nb_samples;
  const bool small_last = (e.context->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
  while (av_audio_fifo_size(video.fifo) >= frame_size || (last && av_audio_fifo_size(video.fifo) > 0)) {
    // The encoder may still hold a reference to the frame sent before; the frame then gets a fresh
    // buffer, so that sound already handed over is not overwritten.
    const int code = av_frame_make_writable(e.frame);
    if (code < 0) return say(error, error_size, "no memory for the sound of", code);
    const int n = av_audio_fifo_read(video.fifo, reinterpret_cast<void**>(e.frame->data), frame_size);
    // Only the last round can come up short. With 300 samples left of 1024, an encoder that takes
    // a small last frame gets 300; another gets the 300 and 724 of silence.
    if (n < frame_size) {
      if (small_last) e.frame->nb_samples = n;
      else av_samples_set_silence(e.frame->data, n, frame_size - n, 1, e.context->sample_fmt);
    }
    e.frame->pts = e.next_pts;
    e.next_pts += e.frame->nb_samples;
    if (!encode(e, e.frame, error, error_size)) return false;
  }
  return true;
}

// Moves one batch through the resampler into the FIFO. Null samples with a count of 0 make the
// resampler give out what it still holds, as video_close needs before the last encode_sound. Fewer
// samples than the rates suggest, even none, may come out of a normal call, because the resampler
// keeps some back.
bool resample(const int16_t* samples, int count, char* error, std::size_t error_size) {
  const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(samples)};
  const int n = swr_convert(video.resampler, video.converted, video.converted_room, samples != nullptr ? in : nullptr, count);
  if (n < 0) return say(error, error_size, "cannot convert the sound for", n);
  if (n > 0 && av_audio_fifo_write(video.fifo, reinterpret_cast<void**>(video.converted), n) < n)
    return said(error, error_size, "no memory for the sound of");
  return true;
}

// Works on a half-built video too, since parts not yet made are null, and leaves the pointers null
// again. The file is closed before the format context goes, because freeing the context does not
// close it; the streams go with the context, so their pointers are only cleared.
void free_all() {
  for (Encoder* e : {&video.picture, &video.sound}) {
    avcodec_free_context(&e->context);
    av_frame_free(&e->frame);
    *e = Encoder{};
  }
  if (video.format != nullptr) {
    if (video.format->pb != nullptr) avio_closep(&video.format->pb);
    avformat_free_context(video.format);
  }
  video.format = nullptr;
  av_freep(&video.chroma_columns);
  sws_freeContext(video.scaler);
  video.scaler = nullptr;
  swr_free(&video.resampler);
  if (video.fifo != nullptr) av_audio_fifo_free(video.fifo);
  video.fifo = nullptr;
  av_packet_free(&video.packet);
  if (video.converted != nullptr) av_freep(&video.converted[0]);
  av_freep(&video.converted);
}

// Each pixel as a scale x scale square of its 0RGB colour, for the RGB
// encoders, which keep every value.
void copy_scaled(const uint8_t* pixels, int32_t pitch, const uint32_t palette[256], uint8_t* out, int out_pitch) {
  const int32_t s = video.scale;
  for (int32_t y = 0; y < video.height; ++y) {
    const uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
    uint32_t* first = reinterpret_cast<uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * s * out_pitch);
    for (int32_t x = 0; x < video.width; ++x) {
      for (int32_t k = 0; k < s; ++k) first[x * s + k] = palette[row[x]];
    }
    // Only the first of the s rows is built pixel by pixel; the others are copies of it. Rows are
    // placed by `out_pitch`, in bytes, which may be wider than the picture.
    for (int32_t k = 1; k < s; ++k) {
      std::memcpy(out + (static_cast<std::ptrdiff_t>(y) * s + k) * out_pitch, first,
                  sizeof(uint32_t) * static_cast<std::size_t>(video.width * s));
    }
  }
}

// A run ended by a signal leaves no unfinished file: the temporary one goes
// before the signal does its default.
volatile sig_atomic_t temporary_made = 0;
const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Calls only what a signal handler may: unlink, signal and raise. The signal is blocked while its
// handler runs, so the raised one arrives on return and ends the program by the default action,
// and the parent process sees the real cause.
void on_ending_signal(int signal_number) {
  if (temporary_made != 0) unlink(video.temporary);
  ::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void watch_signals(bool on) {
  for (int s : ending_signals) {
    struct sigaction action {};
    action.sa_handler = on ? on_ending_signal : SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(s, &action, nullptr);
  }
}

// The palette's colours in BT.709 limited range, through the scaler.
void convert_palette(const uint32_t palette[256]) {
  // The copy is both the scaler's source and what video_frame compares the next palette with, so
  // the tables are rebuilt only when a colour changes.
  std::memcpy(video.palette, palette, sizeof video.palette);
  const uint8_t* source[4] = {reinterpret_cast<const uint8_t*>(video.palette), nullptr, nullptr, nullptr};
  const int source_pitch[4] = {256 * 4, 0, 0, 0};
  // The scaler writes straight into the lookup tables, entry i of each from colour i. In limited
  // range black gets luma 16 and white 235.
  uint8_t* planes[4] = {video.luma, video.blue, video.red, nullptr};
  const int plane_pitch[4] = {256, 256, 256, 0};
  sws_scale(video.scaler, source, source_pitch, 0, 1, planes, plane_pitch);
  video.tables_valid = true;
}

// Each pixel as a scale x scale square of its luma; each chroma sample of
// 4:2:0 from the game's pixel under it.
void copy_scaled_yuv(const uint8_t* pixels, int32_t pitch, AVFrame* frame) {
  const int32_t s = video.scale;
  const int32_t out_width = video.width * s;
  for (int32_t y = 0; y < video.height; ++y) {
    const uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
    uint8_t* first = frame->data[0] + static_cast<std::ptrdiff_t>(y) * s * frame->linesize[0];
    if (s == 2) {
      for (int32_t x = 0; x < video.width; ++x) first[2 * x] = first[2 * x + 1] = video.luma[row[x]];
    } else {
      for (int32_t x = 0; x < video.width; ++x)
        for (int32_t k = 0; k < s; ++k) first[x * s + k] = video.luma[row[x]];
    }
    for (int32_t k = 1; k < s; ++k)
      std::memcpy(first + static_cast<std::ptrdiff_t>(k) * frame->linesize[0], first, static_cast<std::size_t>(out_width));
  }
  const int32_t chroma_height = video.height * s / 2;
  for (int32_t cy = 0; cy < chroma_height; ++cy) {
    // Chroma row cy covers output rows 2cy and 2cy + 1 and reads the game row under the first. At
    // scale 3, chroma row 4 starts at output row 8 and reads game row 8 / 3 = 2.
    const uint8_t* row = pixels + static_cast<std::ptrdiff_t>(2 * cy / s) * pitch;
    uint8_t* u = frame->data[1] + static_cast<std::ptrdiff_t>(cy) * frame->linesize[1];
    uint8_t* v = frame->data[2] + static_cast<std::ptrdiff_t>(cy) * frame->linesize[2];
    for (int32_t cx = 0; cx < out_width / 2; ++cx) {
      const uint8_t index = row[video.chroma_columns[cx]];
      u[cx] = video.blue[index];
      v[cx] = video.red[index];
    }
  }
}

// Leaves the disk alone when the target is written directly or the temporary name is empty;
// clearing the name keeps a second call from unlinking again.
void remove_temporary() {
  temporary_made = 0;
  if (!video.direct && video.temporary[0] != '\0') unlink(video.temporary);
  video.temporary[0] = '\0';
}

}  // namespace

bool video_kind_for(const char* path, bool lossless, VideoKind& kind, char* error, std::size_t error_size) {
  const char* dot = std::strrchr(path, '.');
  const char* slash = std::strrchr(path, '/');
  // A dot before the last slash belongs to a folder: "clips.d/run" has no extension.
  if (dot != nullptr && (slash == nullptr || dot > slash)) {
    for (const KindInfo& k : kinds) {
      if (k.lossless != lossless || strcasecmp(dot, k.extension) != 0) continue;
      kind = k.kind;
      return true;
    }
  }
  // A device or a pipe without an extension gets Matroska, which needs no
  // seeking back: WebM, or FFV1 when lossless.
  struct stat info {};
  if ((dot == nullptr || (slash != nullptr && dot < slash)) && stat(path, &info) == 0 && !S_ISREG(info.st_mode) &&
      !S_ISDIR(info.st_mode)) {
    kind = lossless ? VideoKind::mkv_ffv1 : VideoKind::webm_vp9;
    return true;
  }
  if (lossless) {
    std::snprintf(error, error_size,
                  "--video-lossless writes .mkv (FFV1 and FLAC) or .mp4 (H.264 in RGB and AAC), not '%s'", path);
  } else {
    std::snprintf(error, error_size,
                  "--video writes .mp4 (H.264 and AAC) or .webm (VP9 and Opus), or .mkv with "
                  "--video-lossless, not '%s'",
                  path);
  }
  return false;
}

bool video_open(const VideoSetup& s, char* error, std::size_t error_size) {
  av_log_set_level(AV_LOG_ERROR);
  // Drops the state of an earlier video without freeing it, so that one must have gone through
  // video_close.
  video = Video{};
  std::snprintf(video.path, sizeof video.path, "%s", s.path);
  struct stat info {};
  // Renaming over a device or a pipe would replace it instead of writing to it, so it is opened
  // under its own name. A path that does not exist yet is treated like a regular file.
  video.direct = stat(s.path, &info) == 0 && !S_ISREG(info.st_mode);
  const int length = std::snprintf(video.temporary, sizeof video.temporary, "%s.part", s.path);
  if (length < 0 || length >= path_room) return said(error, error_size, "the path is too long:");
  const KindInfo& k = info_of(s.kind);
  video.width = s.width;
  video.height = s.height;
  video.frame_samples = s.frame_samples;
  int code = avformat_alloc_output_context2(&video.format, nullptr, k.muxer, nullptr);
  video.packet = av_packet_alloc();
  if (code < 0 || video.packet == nullptr) {
    free_all();
    return said(error, error_size, "cannot set up");
  }
  const char* target = video.direct ? video.path : video.temporary;
  // The encoders are opened before the file is made, so a missing encoder or a refused setting
  // leaves nothing on the disk.
  bool ok = open_picture(s, k, error, error_size) && open_sound(s, k, error, error_size);
  if (ok) {
    // The signals are watched before the file is made: a signal between the
    // two would leave it.
    if (!video.direct) {
      temporary_made = 1;
      watch_signals(true);
    }
    code = avio_open(&video.format->pb, target, AVIO_FLAG_WRITE);
    if (code < 0) {
      temporary_made = 0;
      watch_signals(false);
      // With the name still set, remove_temporary below would unlink a file of that name which
      // this run had not made.
      video.temporary[0] = '\0';  // nothing was made
      ok = say(error, error_size, "cannot write the video", code);
    }
  }
  if (ok) {
    // MP4 counts the pictures' time in hundredths of a second, so that each
    // frame lasts exactly 3 (the muxer would otherwise pick 12800ths).
    AVDictionary* muxer_options = nullptr;
    if (std::strcmp(k.muxer, "mp4") == 0) av_dict_set(&muxer_options, "video_track_timescale", "100", 0);
    // Also settles each stream's final time base, so it must come before the first packet.
    code = avformat_write_header(video.format, &muxer_options);
    av_dict_free(&muxer_options);
    if (code < 0) ok = say(error, error_size, "cannot write the video", code);
  }
  if (ok) return true;
  free_all();
  remove_temporary();
  watch_signals(false);
  return false;
}

bool video_frame(const uint8_t* pixels, int32_t pitch, const uint32_t palette[256], const int16_t* samples,
                 char* error, std::size_t error_size) {
  Encoder& p = video.picture;
  int code = av_frame_make_writable(p.frame);
  if (code < 0) return say(error, error_size, "no memory for the pictures of", code);
  if (video.rgb_frames) {
    copy_scaled(pixels, pitch, palette, p.frame->data[0], p.frame->linesize[0]);
  } else {
    if (!video.tables_valid || std::memcmp(video.palette, palette, sizeof video.palette) != 0) convert_palette(palette);
    copy_scaled_yuv(pixels, pitch, p.frame);
  }
  // One tick is one 30 ms frame, counted from the first picture encoded and not from the run's
  // start, so a cut that begins late still starts at time 0.
  p.frame->pts = p.next_pts++;
  if (!encode(p, p.frame, error, error_size)) return false;
  return resample(samples, video.frame_samples, error, error_size) && encode_sound(false, error, error_size);
}

bool video_close(bool keep, char* error, std::size_t error_size) {
  if (video.format == nullptr) return true;
  bool ok = true;
  if (keep) {
    // Each stage is emptied into the next: the resampler into the FIFO, the FIFO into the encoder,
    // then both encoders into the file. The rest of the sound must be sent before its encoder is
    // told of the end, after which it accepts no more frames.
    ok = resample(nullptr, 0, error, error_size) && encode_sound(true, error, error_size) &&
         encode(video.sound, nullptr, error, error_size) && encode(video.picture, nullptr, error, error_size);
    if (ok) {
      const int code = av_write_trailer(video.format);
      if (code < 0) ok = say(error, error_size, "cannot finish the video", code);
    }
    if (ok) {
      // Buffered writes can fail late, so the data is flushed and the error state read, and the
      // result of the close is checked too, before the file gets its final name.
      avio_flush(video.format->pb);
      if (video.format->pb->error < 0) ok = say(error, error_size, "cannot write the video", video.format->pb->error);
    }
    if (ok) {
      const int code = avio_closep(&video.format->pb);
      if (code < 0) ok = say(error, error_size, "cannot write the video", code);
    }
  }
  // Closes the file if that has not happened yet, so the rename and the unlink below work on a
  // closed file. The two path buffers are not touched and stay readable.
  free_all();
  if (ok && keep && !video.direct && rename(video.temporary, video.path) == 0) temporary_made = 0;
  else if (ok && keep && !video.direct) {
    ok = say(error, error_size, "cannot name the video", AVERROR(errno));
  }
  if (!ok || !keep) remove_temporary();
  watch_signals(false);
  video.temporary[0] = '\0';
  return ok;
}
