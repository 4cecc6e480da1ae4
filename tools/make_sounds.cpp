// The sound generator: synthesises every sound effect of the game into 16-bit
// mono WAV files at 44.1 kHz, in the folder given as the only argument. Plain
// standard C++, like the picture generator: square voices (band-limited with
// PolyBLEP), a noise voice (a 15-bit shift register clocked at a swept rate),
// envelopes and pitch sweeps. No randomness beyond the fixed shift register,
// so every run writes the same bytes.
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
Buffer march(int semitones) {
  Buffer b;
  const double f = note(semitones);
  square(b, 0, 0.075, {f * 1.4, f}, 0.5, 0.9, {0.001, 0.035, 0.01});
  noise(b, 0, 0.012, 1500, 1500, 0.15, {0.0005, 0.004, 0.003}, 0.6);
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

Buffer beam_hit() {
  Buffer b;
  square(b, 0, 0.12, {58, 52}, 0.125, 0.6, {0.001, 0.06, 0.01});
  noise(b, 0, 0.12, 16000, 11000, 0.45, {0.001, 0.05, 0.01});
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
  square(b, 0, 0.3, {1800, 180}, 0.125, 0.5, {0.001, 0.1, 0.02});
  noise(b, 0, 0.3, 6000, 900, 0.55, {0.001, 0.1, 0.02});
  return b;
}

// A whoosh that swells as the bomb rises.
Buffer bomb_launched() {
  Buffer b;
  noise(b, 0, 0.7, 1200, 9000, 0.75, {0.25, 0.0, 0.3}, 0.6);
  square(b, 0, 0.7, {70, 210}, 0.5, 0.3, {0.2, 0.0, 0.3});
  return b;
}

Buffer bomb_exploded() {
  Buffer b;
  noise(b, 0, 1.1, 2600, 380, 1.0, {0.002, 0.38, 0.05}, 0.7);
  square(b, 0, 0.8, {75, 28}, 0.5, 0.6, {0.002, 0.3, 0.05});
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

// Room left for the effects that sound together: in a busy frame a shot, a
// kill, a bullet, the march and the UFO add up.
constexpr double mix_headroom = 0.8;

// Scales the effect so that its loudest sample is `peak` of full scale, less
// the headroom.
std::vector<int16_t> to_pcm(const Buffer& b, double peak) {
  double loudest = 0.0;
  for (double v : b) loudest = std::fmax(loudest, std::fabs(v));
  const double gain = loudest > 0 ? peak * mix_headroom * 32767.0 / loudest : 0.0;
  std::vector<int16_t> pcm(b.size());
  for (std::size_t i = 0; i < b.size(); ++i) pcm[i] = static_cast<int16_t>(std::lround(b[i] * gain));
  return pcm;
}

bool write_wav(const std::string& path, const std::vector<int16_t>& pcm) {
  if (write_wav_file(path.c_str(), pcm.data(), pcm.size(), sound_rate)) return true;
  std::fprintf(stderr, "make_sounds: writing %s failed: %s\n", path.c_str(), std::strerror(errno));
  return false;
}

struct Made {
  SoundEvent event;
  Buffer samples;
  double peak;  // loudness against the others; loops and beats sit lower
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sounds DIR\n");
    return 2;
  }
  const Made made[] = {
      {sound_hero_shot, hero_shot(), 0.30},
      {sound_invader_bullet, invader_bullet(), 0.22},
      {sound_invader_destroyed, invader_destroyed(), 0.34},
      {sound_hero_hit, hero_hit(), 0.38},
      {sound_hero_destroyed, hero_destroyed(), 0.45},
      {sound_march_0, march(-22), 0.30},
      {sound_march_1, march(-24), 0.30},
      {sound_march_2, march(-25), 0.30},
      {sound_march_3, march(-27), 0.30},
      {sound_ufo_flying, ufo_flying(), 0.16},
      {sound_ufo_destroyed, ufo_destroyed(), 0.40},
      {sound_beam_launched, beam_launched(), 0.30},
      {sound_beam_hit, beam_hit(), 0.30},
      {sound_star_launched, star_launched(), 0.28},
      {sound_star_steered, star_steered(), 0.24},
      {sound_star_hit, star_hit(), 0.36},
      {sound_bomb_launched, bomb_launched(), 0.32},
      {sound_bomb_exploded, bomb_exploded(), 0.48},
      {sound_time_stop_started, time_stop_started(), 0.36},
      {sound_time_stop_ended, time_stop_ended(), 0.32},
      {sound_level_up, level_up(), 0.32},
      {sound_stage_cleared, stage_cleared(), 0.36},
      {sound_dead_end, dead_end(), 0.36},
      {sound_cursor_moved, cursor_moved(), 0.25},
      {sound_game_started, game_started(), 0.32},
  };
  const std::string dir = argv[1];
  int times_made[sound_event_count] = {};
  for (const Made& m : made) {
    if (!write_wav(dir + "/" + sound_effects[m.event].file, to_pcm(m.samples, m.peak))) return 1;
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
