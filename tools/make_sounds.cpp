// The sound generator: synthesises every sound effect of the game into 16-bit
// mono WAV files at 44.1 kHz, in the folder given as the only argument. The
// voices are plain standard C++, like the picture generator: square voices
// (band-limited with PolyBLEP), a noise voice (a 15-bit shift register clocked at a swept rate),
// envelopes and pitch sweeps. No randomness beyond the fixed shift register,
// so every run writes the same bytes.
//
// Every effect is finished the same way: its DC taken out (a high-pass far
// below the audible band, then what mean is left), a short fade at each end,
// and a level set by its EBU R128 short-term loudness (libebur128) to the
// loudness of its group, so that the effects balance by how loud they sound
// and not by their peaks.
#include <ebur128.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/sound_events.h"
#include "common/wav_file.h"

namespace {

constexpr double rate = sound_rate;
constexpr double pi = 3.14159265358979323846;

using Buffer = std::vector<double>;

// A voice's loudness over its time: a linear attack, an exponential decay
// (decay 0: none), and a short linear release at its end against clicks.
struct Envelope {
  double attack = 0.002;
  double decay = 0.0;
  double release = 0.005;
};

double envelope_at(const Envelope& e, double t, double length) {
  double level = e.attack > 0 && t < e.attack ? t / e.attack : 1.0;
  if (e.decay > 0) level *= std::exp(-t / e.decay);
  const double left = length - t;
  if (e.release > 0 && left < e.release) level *= left / e.release;
  return level;
}

// Frequency glides exponentially from `from` to `to` over the voice's length,
// with an optional vibrato (rate in Hz, depth as a fraction of the pitch).
struct Pitch {
  double from;
  double to;
  double vibrato_rate = 0;
  double vibrato_depth = 0;
};

double pitch_at(const Pitch& p, double t, double length) {
  const double glide = p.from * std::pow(p.to / p.from, t / length);
  return glide * (1.0 + p.vibrato_depth * std::sin(2 * pi * p.vibrato_rate * t));
}

// The band-limited step correction for a discontinuity at phase 0 of a cycle.
double poly_blep(double phase, double step) {
  if (phase < step) {
    const double x = phase / step;
    return x + x - x * x - 1.0;
  }
  if (phase > 1.0 - step) {
    const double x = (phase - 1.0) / step;
    return x * x + x + x + 1.0;
  }
  return 0.0;
}

Buffer& grown(Buffer& out, double end_s) {
  const std::size_t need = static_cast<std::size_t>(std::ceil(end_s * rate));
  if (out.size() < need) out.resize(need, 0.0);
  return out;
}

// A square voice of the given duty cycle, added into `out` from `start_s`.
void square(Buffer& out, double start_s, double length_s, const Pitch& pitch, double duty,
            double amplitude, const Envelope& env = {}) {
  grown(out, start_s + length_s);
  const std::size_t first = static_cast<std::size_t>(start_s * rate);
  const std::size_t count = static_cast<std::size_t>(length_s * rate);
  double phase = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double step = pitch_at(pitch, t, length_s) / rate;
    double value = phase < duty ? 1.0 : -1.0;
    value += poly_blep(phase, step);
    double falling = phase - duty;
    if (falling < 0) falling += 1.0;
    value -= poly_blep(falling, step);
    out[first + i] += amplitude * envelope_at(env, t, length_s) * value;
    phase += step;
    if (phase >= 1.0) phase -= 1.0;
  }
}

// The noise voice: a 15-bit shift register clocked at a rate that glides from
// `from` to `to` Hz; a lower clock gives a darker, rougher noise. `smooth`
// (0 to 1) is a one-pole low-pass that softens it further.
void noise(Buffer& out, double start_s, double length_s, double from, double to, double amplitude,
           const Envelope& env = {}, double smooth = 0.0) {
  grown(out, start_s + length_s);
  const std::size_t first = static_cast<std::size_t>(start_s * rate);
  const std::size_t count = static_cast<std::size_t>(length_s * rate);
  uint32_t shift = 0x4A5Bu;
  double clock = 0.0, held = 1.0, filtered = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / rate;
    clock += from * std::pow(to / from, t / length_s) / rate;
    while (clock >= 1.0) {
      clock -= 1.0;
      const uint32_t bit = (shift ^ (shift >> 1)) & 1u;
      shift = (shift >> 1) | (bit << 14);
      held = (shift & 1u) != 0 ? 1.0 : -1.0;
    }
    filtered += (1.0 - smooth) * (held - filtered);
    out[first + i] += amplitude * envelope_at(env, t, length_s) * filtered;
  }
}

// A note of equal temperament: 0 is A4 (440 Hz).
double note(int semitones_from_a4) { return 440.0 * std::pow(2.0, semitones_from_a4 / 12.0); }

// A run of short square notes, one after the other.
void arpeggio(Buffer& out, double start_s, double each_s, std::initializer_list<int> notes,
              double duty, double amplitude, double last_s) {
  double t = start_s;
  std::size_t index = 0;
  for (int n : notes) {
    const bool last = ++index == notes.size();
    const double length = last ? last_s : each_s;
    square(out, t, length, {note(n), note(n)}, duty, amplitude, {0.002, last ? last_s / 2.5 : 0.0, 0.01});
    t += each_s;
  }
}

Buffer hero_shot() {
  Buffer b;
  square(b, 0, 0.12, {1500, 260}, 0.25, 0.8, {0.001, 0.05, 0.01});
  noise(b, 0, 0.02, 9000, 9000, 0.25, {0.0005, 0.006, 0.003});
  return b;
}

Buffer invader_bullet() {
  Buffer b;
  square(b, 0, 0.10, {520, 160, 45, 0.08}, 0.5, 0.6, {0.002, 0.05, 0.01});
  noise(b, 0, 0.06, 2500, 900, 0.2, {0.002, 0.03, 0.01}, 0.5);
  return b;
}

Buffer invader_destroyed() {
  Buffer b;
  noise(b, 0, 0.26, 9000, 1200, 0.9, {0.001, 0.07, 0.02});
  square(b, 0, 0.12, {260, 70}, 0.5, 0.5, {0.001, 0.05, 0.01});
  return b;
}

Buffer hero_hit() {
  Buffer b;
  square(b, 0, 0.28, {330, 90, 28, 0.25}, 0.5, 0.7, {0.001, 0.12, 0.02});
  noise(b, 0, 0.18, 4000, 1500, 0.45, {0.001, 0.06, 0.02});
  return b;
}

Buffer hero_destroyed() {
  Buffer b;
  noise(b, 0, 1.3, 3500, 420, 1.0, {0.002, 0.45, 0.05}, 0.6);
  square(b, 0, 0.9, {140, 38}, 0.5, 0.55, {0.002, 0.35, 0.05});
  square(b, 0.05, 0.5, {620, 90, 9, 0.1}, 0.25, 0.25, {0.01, 0.2, 0.05});
  return b;
}

// A low punchy beat: the pitch falls from half an octave above the note.
// `urgency` 0 to 3 raises the note and adds weight: a longer body, an octave
// above it and a harder click, for the last invaders.
Buffer march(int semitones, int urgency) {
  Buffer b;
  const double f = note(semitones);
  const double length = 0.075 + 0.02 * urgency;
  square(b, 0, length, {f * 1.4, f}, 0.5, 0.9, {0.001, 0.035 + 0.01 * urgency, 0.01});
  if (urgency > 0) square(b, 0, length, {f * 2.8, f * 2}, 0.25, 0.12 * urgency, {0.001, 0.03, 0.01});
  noise(b, 0, 0.012 + 0.004 * urgency, 1500 + 1500 * urgency, 1500, 0.15 + 0.08 * urgency,
        {0.0005, 0.004, 0.003}, 0.6);
  return b;
}

// Seamless loop: 0.3 s holds two whole vibrato periods and 210 whole cycles of
// the 700 Hz carrier (the vibrato's sine integrates to nothing over a period).
Buffer ufo_flying() {
  Buffer b;
  square(b, 0, 0.3, {700, 700, 1.0 / 0.15, 0.2}, 0.5, 0.32, {0.0, 0.0, 0.0});
  return b;
}

Buffer ufo_destroyed() {
  Buffer b;
  // A falling staircase of notes over a crackle.
  const int steps[] = {19, 14, 11, 7, 2, -1, -5, -10};
  for (int i = 0; i < 8; ++i)
    square(b, i * 0.06, 0.07, {note(steps[i]), note(steps[i])}, 0.25, 0.45, {0.001, 0.04, 0.005});
  noise(b, 0, 0.55, 7000, 900, 0.45, {0.001, 0.2, 0.05}, 0.4);
  return b;
}

Buffer beam_launched() {
  Buffer b;
  square(b, 0, 0.32, {220, 880, 38, 0.07}, 0.5, 0.55, {0.01, 0.0, 0.06});
  square(b, 0, 0.32, {110, 440}, 0.125, 0.2, {0.01, 0.0, 0.06});
  return b;
}

// The deadliest hit: an electric zap that buzzes on and crackles away.
Buffer beam_hit() {
  Buffer b;
  square(b, 0, 0.85, {58, 44, 31, 0.3}, 0.25, 0.6, {0.001, 0.6, 0.08});
  square(b, 0, 0.6, {233, 175, 31, 0.3}, 0.25, 0.25, {0.001, 0.35, 0.05});
  noise(b, 0, 0.85, 16000, 5000, 0.25, {0.001, 0.5, 0.08});
  return b;
}

Buffer star_launched() {
  Buffer b;
  arpeggio(b, 0, 0.045, {15, 19, 22, 27, 31}, 0.125, 0.5, 0.16);
  return b;
}

Buffer star_steered() {
  Buffer b;
  arpeggio(b, 0, 0.035, {22, 29}, 0.25, 0.45, 0.06);
  return b;
}

Buffer star_hit() {
  Buffer b;
  square(b, 0, 0.7, {1800, 150}, 0.25, 0.5, {0.001, 0.45, 0.05});
  noise(b, 0, 0.7, 6000, 700, 0.4, {0.001, 0.4, 0.05});
  square(b, 0, 0.4, {120, 60}, 0.5, 0.35, {0.001, 0.25, 0.03});
  return b;
}

// A whoosh that swells as the bomb rises.
Buffer bomb_launched() {
  Buffer b;
  noise(b, 0, 0.7, 1200, 9000, 0.75, {0.25, 0.0, 0.3}, 0.6);
  square(b, 0, 0.7, {70, 210}, 0.5, 0.3, {0.2, 0.0, 0.3});
  return b;
}

// The big bomb's burst high in the sky: a bright crack, a hiss that falls
// away and a ring of high notes, over a short thump. Unlike the hero's end,
// which is low and long, it is bright and quick.
Buffer bomb_exploded() {
  Buffer b;
  noise(b, 0, 0.9, 16000, 3000, 1.0, {0.001, 0.22, 0.05});
  square(b, 0, 0.25, {110, 55}, 0.5, 0.45, {0.001, 0.08, 0.03});
  for (int i = 0; i < 4; ++i)
    square(b, 0.02 + 0.05 * i, 0.5, {note(31 - 5 * i), note(26 - 5 * i)}, 0.25, 0.18, {0.001, 0.15, 0.05});
  return b;
}

// Time winds down: a falling, slowing warble after a bright strike.
Buffer time_stop_started() {
  Buffer b;
  square(b, 0, 0.25, {note(27), note(27)}, 0.25, 0.35, {0.001, 0.08, 0.02});
  square(b, 0, 0.25, {note(34), note(34)}, 0.25, 0.2, {0.001, 0.06, 0.02});
  square(b, 0.04, 0.75, {1100, 140, 7, 0.06}, 0.5, 0.45, {0.01, 0.0, 0.25});
  return b;
}

// Time winds up again.
Buffer time_stop_ended() {
  Buffer b;
  square(b, 0, 0.45, {160, 1000, 9, 0.05}, 0.5, 0.45, {0.02, 0.0, 0.08});
  square(b, 0.4, 0.15, {note(27), note(27)}, 0.25, 0.3, {0.001, 0.05, 0.02});
  return b;
}

Buffer level_up() {
  Buffer b;
  arpeggio(b, 0, 0.07, {3, 7, 10, 15}, 0.25, 0.55, 0.3);
  arpeggio(b, 0, 0.07, {-9, -5, -2, 3}, 0.5, 0.2, 0.3);
  return b;
}

// A short bright fanfare, melody over a fifth.
Buffer stage_cleared() {
  Buffer b;
  const struct {
    double at, length;
    int melody, under;
  } notes[] = {{0.0, 0.12, -2, -9},  {0.12, 0.12, 3, -5},  {0.24, 0.12, 7, -2},
               {0.36, 0.24, 10, 3},  {0.62, 0.12, 7, -2},  {0.74, 0.6, 15, 3}};
  for (const auto& n : notes) {
    square(b, n.at, n.length, {note(n.melody), note(n.melody), 5.5, n.length > 0.3 ? 0.012 : 0.0},
           0.25, 0.5, {0.003, n.length / 1.5, 0.02});
    square(b, n.at, n.length, {note(n.under), note(n.under)}, 0.5, 0.22, {0.003, n.length / 1.5, 0.02});
  }
  return b;
}

// A slow falling phrase that droops at its end.
Buffer dead_end() {
  Buffer b;
  const int melody[] = {-2, -4, -5, -7};
  for (int i = 0; i < 4; ++i) {
    const bool last = i == 3;
    const double length = last ? 0.8 : 0.26;
    const double f = note(melody[i]);
    square(b, i * 0.28, length, {f, last ? f * 0.84 : f, 5, last ? 0.02 : 0.0}, 0.5, 0.5,
           {0.005, last ? 0.35 : 0.2, 0.03});
    square(b, i * 0.28, length, {f / 2, last ? f * 0.42 : f / 2}, 0.25, 0.25,
           {0.005, last ? 0.35 : 0.2, 0.03});
  }
  return b;
}

Buffer cursor_moved() {
  Buffer b;
  square(b, 0, 0.035, {1320, 1320}, 0.5, 0.45, {0.001, 0.012, 0.005});
  return b;
}

// Two rising whoops, then a held major chord.
Buffer game_started() {
  Buffer b;
  square(b, 0, 0.08, {300, 1200}, 0.5, 0.45, {0.002, 0.0, 0.01});
  square(b, 0.09, 0.08, {450, 1800}, 0.5, 0.45, {0.002, 0.0, 0.01});
  for (int n : {3, 7, 10})
    square(b, 0.18, 0.4, {note(n), note(n)}, 0.25, 0.3, {0.003, 0.18, 0.03});
  return b;
}

// Takes the DC out: a one-pole high-pass at 10 Hz, then what mean is left,
// subtracted under a window that is nothing at the ends so that they stay
// at rest. A loop keeps its shape and loses only its mean.
void remove_dc(Buffer& b, bool loop) {
  if (b.empty()) return;
  if (!loop) {
    const double keep = 1.0 - 2 * pi * 10.0 / rate;
    double last_in = 0.0, last_out = 0.0;
    for (double& v : b) {
      const double out = v - last_in + keep * last_out;
      last_in = v;
      last_out = out;
      v = out;
    }
  }
  double mean = 0.0, window_sum = 0.0;
  std::vector<double> window(b.size(), 1.0);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (!loop) window[i] = std::pow(std::sin(pi * (static_cast<double>(i) + 0.5) / static_cast<double>(b.size())), 2);
    mean += b[i];
    window_sum += window[i];
  }
  for (std::size_t i = 0; i < b.size(); ++i) b[i] -= mean / window_sum * window[i];
}

// A fade in over 1 ms and out over 6 ms, so that the ends are at rest.
void fade_ends(Buffer& b) {
  const std::size_t in = static_cast<std::size_t>(0.001 * rate), out = static_cast<std::size_t>(0.006 * rate);
  const std::size_t n = b.size();
  for (std::size_t i = 0; i < n && i < in; ++i) b[i] *= static_cast<double>(i) / static_cast<double>(in);
  for (std::size_t i = 0; i < n && i < out; ++i) b[n - 1 - i] *= static_cast<double>(i) / static_cast<double>(out);
}

// The highest EBU R128 short-term loudness (3 s windows) of the effect at
// full scale, in LUFS: a loop over 3 s of its repeats, any other effect
// followed by 3 s of silence, so that each window sees all of it.
double shortterm_loudness(const Buffer& b, bool loop) {
  ebur128_state* state = ebur128_init(1, static_cast<unsigned long>(rate), EBUR128_MODE_S);
  if (state == nullptr || b.empty()) return -HUGE_VAL;
  const std::size_t total = loop ? static_cast<std::size_t>(3 * rate) : b.size() + static_cast<std::size_t>(3 * rate);
  constexpr std::size_t step = 441;  // 10 ms
  double chunk[step];
  double loudest = -HUGE_VAL;
  for (std::size_t i = 0; i < total; i += step) {
    for (std::size_t k = 0; k < step; ++k) {
      const std::size_t j = i + k;
      chunk[k] = loop ? b[j % b.size()] : j < b.size() ? b[j] : 0.0;
    }
    ebur128_add_frames_double(state, chunk, step);
    double loudness = 0.0;
    if (ebur128_loudness_shortterm(state, &loudness) == EBUR128_SUCCESS) loudest = std::max(loudest, loudness);
  }
  ebur128_destroy(&state);
  return loudest;
}

// No effect's peak goes beyond this share of full scale.
constexpr double peak_ceiling = 0.9;

// The effect at `target` LUFS short-term, or as near below as its peak allows.
std::vector<int16_t> to_pcm(Buffer b, double target, bool loop) {
  remove_dc(b, loop);
  if (!loop) fade_ends(b);
  double loudest = 0.0;
  for (double v : b) loudest = std::fmax(loudest, std::fabs(v));
  // The gain in whole 64ths of a decibel: a measure that differs in its last
  // bits on another machine still gives the same bytes.
  const double measured = shortterm_loudness(b, loop);
  const double gain_db = std::round((target - measured) * 64.0) / 64.0;
  double gain = loudest > 0 ? std::pow(10.0, gain_db / 20.0) : 0.0;
  gain = std::fmin(gain, loudest > 0 ? peak_ceiling / loudest : 0.0);
  std::vector<int16_t> pcm(b.size());
  for (std::size_t i = 0; i < b.size(); ++i) pcm[i] = static_cast<int16_t>(std::lround(b[i] * gain * 32767.0));
  return pcm;
}

bool write_wav(const std::string& path, const std::vector<int16_t>& pcm) {
  if (write_wav_file(path.c_str(), pcm.data(), pcm.size(), sound_rate)) return true;
  std::fprintf(stderr, "make_sounds: writing %s failed: %s\n", path.c_str(), std::strerror(errno));
  return false;
}

// The loudness of each group, in LUFS short-term: the deadly hits loudest,
// the shots and kills forward, the rest of the game's events about them,
// the march's single beat and the UFO's hum well behind.
constexpr double deadly = -18.0;
constexpr double forward = -24.0;
constexpr double events = -25.5;
constexpr double beat = -36.0;
constexpr double hum = -31.0;

struct Made {
  SoundEvent event;
  Buffer samples;
  double loudness;  // LUFS short-term
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sounds DIR\n");
    return 2;
  }
  const Made made[] = {
      {sound_hero_shot, hero_shot(), forward},
      {sound_invader_bullet, invader_bullet(), forward - 2},
      {sound_invader_destroyed, invader_destroyed(), forward},
      {sound_hero_hit, hero_hit(), events},
      {sound_hero_destroyed, hero_destroyed(), events + 1},
      {sound_march_0, march(-27, 0), beat},
      {sound_march_1, march(-22, 1), beat + 1},
      {sound_march_2, march(-17, 2), beat + 2},
      {sound_march_3, march(-12, 3), beat + 3},
      {sound_ufo_flying, ufo_flying(), hum},
      {sound_ufo_destroyed, ufo_destroyed(), forward},
      {sound_beam_launched, beam_launched(), events},
      {sound_beam_hit, beam_hit(), deadly},
      {sound_star_launched, star_launched(), events},
      {sound_star_steered, star_steered(), events - 2},
      {sound_star_hit, star_hit(), deadly},
      {sound_bomb_launched, bomb_launched(), events},
      {sound_bomb_exploded, bomb_exploded(), deadly},
      {sound_time_stop_started, time_stop_started(), events},
      {sound_time_stop_ended, time_stop_ended(), events},
      {sound_level_up, level_up(), events},
      {sound_stage_cleared, stage_cleared(), events},
      {sound_dead_end, dead_end(), events},
      {sound_cursor_moved, cursor_moved(), events - 2},
      {sound_game_started, game_started(), events},
  };
  const std::string dir = argv[1];
  int times_made[sound_event_count] = {};
  for (const Made& m : made) {
    const bool loop = sound_effects[m.event].play == SoundPlay::loop;
    if (!write_wav(dir + "/" + sound_effects[m.event].file, to_pcm(m.samples, m.loudness, loop))) return 1;
    ++times_made[m.event];
  }
  // Every effect of the table that has a file is made exactly once.
  for (int e = 0; e < sound_event_count; ++e) {
    if (times_made[e] != (sound_effects[e].file != nullptr ? 1 : 0)) {
      std::fprintf(stderr, "make_sounds: effect %d made %d times\n", e, times_made[e]);
      return 1;
    }
  }
  return 0;
}
