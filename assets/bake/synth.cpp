/*
 * Turns a sample recipe into integer sample points. Each layer adds its waveform, shaped by its
 * envelope and level, into a shared buffer of doubles over its from..to range. The sum is then
 * scaled to the requested peak, rounded and clamped to the 8- or 16-bit range, and a guard point
 * and zero padding follow.
 */
#include "assets/bake/synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tune::song {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Level of the layer's envelope `t` seconds after the layer starts.
double EnvelopeAt(const SynthLayer& layer, double t) {
  const double attack = layer.attackMs / 1000.0;
  // The level rises linearly over the attack, then decays exponentially. With decayMs 200 it is
  // 1/e, about 0.37, 200 ms after the attack ends; decayMs of 0 or less holds it at 1.
  if (t < attack) return t / attack;
  if (layer.decayMs <= 0) return 1.0;
  return std::exp(-(t - attack) / (layer.decayMs / 1000.0));
}

// xorshift32: the same noise on every machine for the same seed.
class Noise {
 public:
  // A zero state would stay zero forever, so seed 0 becomes 1.
  explicit Noise(uint32_t seed) : state_(seed ? seed : 1u) {}
  double Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<double>(static_cast<int32_t>(state_)) / 2147483648.0;
  }

 private:
  uint32_t state_;
};

void AddLayer(const SampleRecipe& r, const SynthLayer& layer, std::vector<double>& out) {
  const uint32_t end = std::min<uint32_t>(layer.to, r.length);
  const double n = static_cast<double>(r.length);
  double phase = 0;
  double previous = 0;
  double smooth = 0;
  Noise noise(layer.seed);
  for (uint32_t i = layer.from; i < end; ++i) {
    const double t = static_cast<double>(i - layer.from) / r.rate;
    double v = 0;
    switch (layer.kind) {
      case LayerKind::Harmonics:
        for (size_t k = 0; k < layer.values.size(); ++k)
          v += layer.values[k] * std::sin(kTwoPi * static_cast<double>(k + 1) * i / n);
        break;
      case LayerKind::Lines: {
        const auto& p = layer.values;
        for (size_t k = 0; k + 3 < p.size(); k += 2) {
          // Interpolates linearly between neighbouring points: with 0 0 100 1, point 50 gives 0.5.
          // Points outside every segment give 0.
          if (i >= p[k] && i <= p[k + 2]) {
            v = p[k + 1] + (p[k + 3] - p[k + 1]) * (i - p[k]) / (p[k + 2] - p[k]);
            break;
          }
        }
        break;
      }
      case LayerKind::Sine: {
        v = std::sin(phase);
        double f = layer.freqEnd;
        if (layer.glideMs > 0)
          f += (layer.freqStart - layer.freqEnd) * std::exp(-t / (layer.glideMs / 1000.0));
        phase = std::fmod(phase + kTwoPi * f / r.rate, kTwoPi);
        break;
      }
      case LayerKind::Noise: {
        const double w = noise.Next();
        // bright takes half the step between successive noise values; dark uses a one-pole
        // low-pass with coefficient 1/4, doubled.
        if (layer.tone > 0) {
          v = (w - previous) / 2;
          previous = w;
        } else if (layer.tone < 0) {
          smooth += (w - smooth) / 4;
          v = smooth * 2;
        } else {
          v = w;
        }
        break;
      }
    }
    out[i] += layer.level * EnvelopeAt(layer, t) * v;
  }
}

}  // namespace

std::vector<int16_t> SynthesiseSample(const SampleRecipe& recipe) {
  std::vector<double> sum(recipe.length, 0.0);
  for (const SynthLayer& layer : recipe.layers) AddLayer(recipe, layer, sum);

  double scale = 1.0;
  if (recipe.peak > 0) {
    double largest = 0;
    for (double v : sum) largest = std::max(largest, std::fabs(v));
    // With peak 100 and a largest magnitude of 0.5 the scale is 200. A silent sum, or a peak of 0
    // or less, leaves the values unscaled.
    if (largest > 0) scale = recipe.peak / largest;
  }
  const double lo = recipe.wide ? -32768.0 : -128.0;
  const double hi = recipe.wide ? 32767.0 : 127.0;

  std::vector<int16_t> points;
  points.reserve(recipe.length + 1 + recipe.pad);
  for (double v : sum) points.push_back(static_cast<int16_t>(std::clamp(std::round(v * scale), lo, hi)));
  int16_t guard = 0;
  // The guard point repeats the loop start for a looping sample, or else the last point; an empty
  // sample gets 0.
  if (recipe.loops && recipe.loopStart < points.size()) {
    guard = points[recipe.loopStart];
  } else if (!points.empty()) {
    guard = points.back();
  }
  points.push_back(guard);
  points.resize(points.size() + recipe.pad, 0);
  return points;
}

}  // namespace tune::song
