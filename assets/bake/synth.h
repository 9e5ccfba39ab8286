// The sample synthesiser of the song sheet: builds a sample's points from a
// few layers (a harmonic cycle, straight lines, a gliding sine, noise), each
// with its own level and envelope, summed and scaled to a peak.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tune::song {

enum class LayerKind {
  Harmonics,  // one cycle over the whole length: sum of a_k sin(2 pi k i / length)
  Lines,      // straight lines through (point, value) breakpoints
  Sine,       // a sine gliding from freqStart to freqEnd (Hz at `rate`)
  Noise,      // white noise from a seeded generator, optionally brightened or darkened
};

struct SynthLayer {
  LayerKind kind = LayerKind::Sine;
  // Harmonics: amplitude of harmonic 1, 2, ...; Lines: point, value, point, value, ...
  std::vector<double> values;
  double level = 1.0;         // the layer's weight in the sum
  double freqStart = 0;       // Sine, in Hz
  double freqEnd = 0;         // Sine, in Hz; the glide approaches it exponentially
  double glideMs = 0;         // Sine: time constant of the glide (0: no glide)
  uint32_t seed = 1;          // Noise
  int tone = 0;               // Noise: +1 brighter (first difference), -1 darker (smoothed), 0 white
  double attackMs = 0;        // linear rise from 0 to full
  double decayMs = 0;         // exponential fall after the attack (0: none)
  uint32_t from = 0;          // first point the layer sounds on
  uint32_t to = 0xFFFFFFFFu;  // the layer stops before this point
};

struct SampleRecipe {
  bool wide = false;         // 16-bit points, else 8-bit
  uint32_t length = 0;       // points before the guard point (the sample's endPoint)
  bool loops = false;        // forward loop from loopStart to length
  uint32_t loopStart = 0;
  uint32_t pad = 0;          // zero points stored after the guard point, never played
  double rate = 8363;        // points per second at which the sample is meant to sound
  double peak = 0;           // scale the sum so that its largest magnitude is this (0: as summed)
  std::vector<SynthLayer> layers;
};

// The sample's points: `length` synthesised points, the guard point (the loop
// start for a looping sample, else the last point), then `pad` zeros. 8-bit
// points lie in -128..127, 16-bit ones in -32768..32767.
std::vector<int16_t> SynthesiseSample(const SampleRecipe& recipe);

}  // namespace tune::song
