#include "bench/measure/analysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <utility>

#include "bench/measure/fft.h"

namespace tune::bench {
namespace {

// A window whose RMS (of both channels) stays under this counts as silence:
// about -70 dB below full scale.
constexpr double kSilentRms = 10.0;
constexpr double kSteadySpread = 0.05;
// Band levels in dB relative to a full-scale sine, floored here.
constexpr double kFloorDb = -90.0;
// A window whose loudest band stays under this has no sound in the bands.
constexpr double kQuietBandDb = -60.0;
constexpr size_t kFftSize = 8192;
// Third-octave bands: centres 1000 * 2^(n/3) Hz for n = -13 (50 Hz) to 12 (16 kHz).
constexpr int kFirstBand = -13;
constexpr int kBands = 26;

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Pearson correlation; two silent envelopes agree (1), a flat one against
// anything else does not (0).
double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const size_t n = std::min(a.size(), b.size());
  if (n == 0) return 1.0;
  double ma = 0, mb = 0;
  for (size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
  ma /= static_cast<double>(n);
  mb /= static_cast<double>(n);
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < n; ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  if (aa <= 0 || bb <= 0) return 0.0;
  return ab / std::sqrt(aa * bb);
}

double Median(std::vector<double> v) {
  if (v.empty()) return 1.0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// RMS of both channels over `frames` frames from `start`; frames outside the
// render count as silence.
double Rms(const Render& r, int64_t start, int64_t frames) {
  const int64_t last = static_cast<int64_t>(r.sumSquares.size()) - 1;
  const int64_t a = std::clamp<int64_t>(start, 0, last);
  const int64_t b = std::clamp<int64_t>(start + frames, 0, last);
  return std::sqrt(static_cast<double>(r.sumSquares[b] - r.sumSquares[a]) / (2.0 * static_cast<double>(frames)));
}

std::vector<double> Envelope(const Render& r, int64_t start, int windows) {
  std::vector<double> env(windows);
  for (int i = 0; i < windows; ++i) env[i] = Rms(r, start + int64_t{i} * kWindowFrames, kWindowFrames);
  return env;
}

bool Silent(const std::vector<double>& env) {
  return std::all_of(env.begin(), env.end(), [](double v) { return v < kSilentRms; });
}

// An envelope whose windows stay within kSteadySpread (standard deviation
// over mean) of their mean: a held tone, about +-0.4 dB.
bool Steady(const std::vector<double>& env) {
  if (env.size() < 2) return true;
  double mean = 0, squares = 0;
  for (double v : env) mean += v;
  mean /= static_cast<double>(env.size());
  for (double v : env) squares += (v - mean) * (v - mean);
  return std::sqrt(squares / static_cast<double>(env.size())) <= kSteadySpread * mean;
}

// Two silent envelopes, or two steady ones, have no shape to correlate: their
// ripple is noise, and they count as matching (the spectral match still
// compares what sounds).
double EnvelopeMatch(const std::vector<double>& ours, const std::vector<double>& peer) {
  if (Silent(ours) && Silent(peer)) return 1.0;
  if (Steady(ours) && Steady(peer)) return 1.0;
  return Correlation(ours, peer);
}

// Third-octave band levels of the mono mix of one window, Hann-weighted.
class BandAnalyser {
 public:
  BandAnalyser() : hann_(kWindowFrames), buffer_(kFftSize) {
    double sumSquares = 0;
    for (int i = 0; i < kWindowFrames; ++i) {
      hann_[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (i + 0.5) / kWindowFrames);
      sumSquares += hann_[i] * hann_[i];
    }
    // A full-scale sine puts half its power into the positive-frequency half
    // of the spectrum: N * A^2/2 * sum(w^2) / 2 in all, which is 0 dB.
    reference_ = static_cast<double>(kFftSize) * 32768.0 * 32768.0 / 2 * sumSquares / 2;
    const double binHz = static_cast<double>(kRate) / kFftSize;
    for (int b = 0; b < kBands; ++b) {
      const double centre = 1000.0 * std::pow(2.0, (kFirstBand + b) / 3.0);
      const size_t lo = static_cast<size_t>(std::ceil(centre * std::pow(2.0, -1.0 / 6) / binHz));
      const size_t hi = static_cast<size_t>(std::ceil(centre * std::pow(2.0, 1.0 / 6) / binHz));
      first_[b] = lo;
      end_[b] = std::max(hi, lo + 1);
    }
  }

  std::vector<double> Levels(const Render& r, int64_t start) {
    const int64_t frames = Frames(r);
    for (size_t i = 0; i < kFftSize; ++i) {
      const int64_t f = start + static_cast<int64_t>(i);
      double v = 0;
      if (i < static_cast<size_t>(kWindowFrames) && f >= 0 && f < frames)
        v = (r.samples[2 * f] + r.samples[2 * f + 1]) / 2.0 * hann_[i];
      buffer_[i] = {v, 0.0};
    }
    Fft(buffer_);
    std::vector<double> levels(kBands);
    for (int b = 0; b < kBands; ++b) {
      double power = 0;
      for (size_t k = first_[b]; k < end_[b]; ++k) power += std::norm(buffer_[k]);
      levels[b] = std::max(kFloorDb, 10 * std::log10(power / reference_ + 1e-30));
    }
    return levels;
  }

 private:
  std::vector<double> hann_;
  std::vector<std::complex<double>> buffer_;
  std::array<size_t, kBands> first_{};
  std::array<size_t, kBands> end_{};
  double reference_ = 1;
};

int64_t ShiftFrames(int step) { return std::llround(step * kShiftStepFrames); }

SegmentFigures CompareSegment(const Render& ours, const Render& peer, int64_t start, int windows,
                              BandAnalyser& bands) {
  SegmentFigures s;
  s.start = start;
  s.frames = int64_t{windows} * kWindowFrames;
  const std::vector<double> ourEnv = Envelope(ours, start, windows);
  // Shifts in order of distance from zero, so that a tie keeps the nearest.
  s.loudness = -2;
  for (int d = 0; d <= kMaxShiftSteps; ++d) {
    for (const int step : {d, -d}) {
      if (d == 0 && step < 0) continue;
      const double c = EnvelopeMatch(ourEnv, Envelope(peer, start + ShiftFrames(step), windows));
      if (c > s.loudness) s.loudness = c, s.shift = ShiftFrames(step);
    }
  }
  std::vector<double> matches;
  for (int i = 0; i < windows; ++i) {
    const int64_t at = start + int64_t{i} * kWindowFrames;
    const std::vector<double> a = bands.Levels(ours, at), b = bands.Levels(peer, at + s.shift);
    // Only windows with sound in the bands take part: a window silent in
    // both renders says nothing (openmpt123 lets a cut sample's last value
    // decay slowly, which is loud but below the lowest band).
    if (std::max(*std::max_element(a.begin(), a.end()), *std::max_element(b.begin(), b.end())) < kQuietBandDb) continue;
    matches.push_back(Correlation(a, b));
  }
  s.counted = static_cast<int>(matches.size());
  s.spectral = Median(std::move(matches));
  return s;
}

}  // namespace

bool ReadRender(const std::string& path, Render& render, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open";
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t begin = 0, end = bytes.size();
  if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0) {
    size_t at = 12;
    bool found = false;
    while (at + 8 <= bytes.size()) {
      const size_t n = Le32(&bytes[at + 4]);
      if (std::memcmp(&bytes[at], "data", 4) == 0) {
        begin = at + 8;
        end = std::min(bytes.size(), begin + n);
        found = true;
        break;
      }
      at += 8 + n + (n & 1);
    }
    if (!found) {
      error = path + ": a WAVE file without data";
      return false;
    }
  }
  std::vector<int16_t> samples((end - begin) / 4 * 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(bytes[begin + 2 * i] | bytes[begin + 2 * i + 1] << 8);
  render = MakeRender(std::move(samples));
  return true;
}

Render MakeRender(std::vector<int16_t> samples) {
  Render render;
  render.samples = std::move(samples);
  render.samples.resize(render.samples.size() / 2 * 2);
  const size_t frames = render.samples.size() / 2;
  render.sumSquares.assign(frames + 1, 0);
  for (size_t f = 0; f < frames; ++f) {
    const int64_t l = render.samples[2 * f], r = render.samples[2 * f + 1];
    render.sumSquares[f + 1] = render.sumSquares[f] + l * l + r * r;
  }
  return render;
}

int64_t Frames(const Render& render) { return static_cast<int64_t>(render.samples.size() / 2); }

std::vector<SegmentFigures> Compare(const Render& ours, const Render& peer) {
  const int total = static_cast<int>(Frames(ours) / kWindowFrames);
  std::vector<SegmentFigures> out;
  BandAnalyser bands;
  for (int w = 0; w < total || (w == 0 && total == 0);) {
    int windows = std::min(kSegmentWindows, total - w);
    if (total - w - windows < kShortTailWindows) windows = total - w;
    if (windows <= 0) break;
    out.push_back(CompareSegment(ours, peer, int64_t{w} * kWindowFrames, windows, bands));
    w += windows;
  }
  return out;
}

}  // namespace tune::bench
