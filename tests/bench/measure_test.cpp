/*
 * Builds stereo 16-bit test signals (a repeatable tone with bursts of notes, silence, and signals
 * joined end to end) and checks what `Compare` reports for pairs of renders made with
 * `MakeRender`. It checks loudness and spectral figures against ranges, and checks the shift
 * between the two renders in frames, converted to milliseconds. A second test checks how a render
 * is split into segments.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "bench/measure/analysis.h"

namespace tune::bench {
namespace {

// `seconds` of a tone at `hz`; with `bursts`, cut into notes of changing
// length and level, as music has them.
std::vector<int16_t> Tone(double seconds, double hz, bool bursts) {
  const int frames = static_cast<int>(seconds * kRate);
  std::vector<int16_t> out(2 * static_cast<size_t>(frames));
  // The seed is fixed, so every run makes the same notes and the same levels.
  uint32_t seed = 12345;
  int noteLeft = 0;
  double level = 0;
  for (int f = 0; f < frames; ++f) {
    if (bursts && noteLeft-- <= 0) {
      seed = seed * 1103515245u + 12345u;
      // A note lasts between kRate/20 frames (50 ms) and kRate/20 + kRate/3 - 1 frames.
      noteLeft = kRate / 20 + static_cast<int>(seed >> 16) % (kRate / 3);
      level = 2000.0 + static_cast<double>((seed >> 8) % 12000);
    }
    // `noteLeft` counts down, so a burst note swells toward its level. At a third of a second left
    // it is about exp(-8/3), or 0.07, of the level.
    const double envelope = bursts ? level * std::exp(-8.0 * noteLeft / kRate) : 8000.0;
    const double v = envelope * std::sin(2 * std::numbers::pi * hz * f / kRate);
    // The frames are interleaved left and right, and both channels get the same value.
    out[2 * static_cast<size_t>(f)] = out[2 * static_cast<size_t>(f) + 1] = static_cast<int16_t>(v);
  }
  return out;
}

std::vector<int16_t> Silence(double seconds) {
  return std::vector<int16_t>(2 * static_cast<size_t>(seconds * kRate), 0);
}

std::vector<int16_t> Join(std::vector<int16_t> a, const std::vector<int16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(FidelityMeasure, FiguresOfRenderPairs) {
  const std::vector<int16_t> music = Tone(8, 440, true);
  struct Case {
    const char* name;
    std::vector<int16_t> ours, peer;
    double minLoudness, maxLoudness, minSpectral, maxSpectral;
    double shiftMs;  // expected shift, or NAN for any
  };
  // A positive shift means the peer lags ours: 200 ms of leading silence gives +200.
  const Case cases[] = {
      {"identical", music, music, 0.999, 1.0, 0.999, 1.0, 0.0},
      {"peer 200 ms late", music, Join(Silence(0.2), music), 0.99, 1.0, 0.99, 1.0, 200.0},
      {"peer 300 ms early", Join(Silence(0.3), music), music, 0.99, 1.0, 0.99, 1.0, -300.0},
      {"both silent", Silence(3), Silence(3), 1.0, 1.0, 1.0, 1.0, NAN},
      {"peer stops halfway", music, Join(Tone(4, 440, true), Silence(4)), -1.0, 0.9, -1.0, 0.9, NAN},
      {"held tones, other pitch", Tone(3, 440, false), Tone(3, 3000, false), 1.0, 1.0, -1.0, 0.5, NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<SegmentFigures> s = Compare(MakeRender(c.ours), MakeRender(c.peer));
    // Each case lasts under ten seconds, so one segment is expected.
    ASSERT_EQ(s.size(), 1u);
    EXPECT_GE(s[0].loudness, c.minLoudness);
    // The 1e-9 lets rounding go just past the upper bound of 1.0.
    EXPECT_LE(s[0].loudness, c.maxLoudness + 1e-9);
    EXPECT_GE(s[0].spectral, c.minSpectral);
    EXPECT_LE(s[0].spectral, c.maxSpectral + 1e-9);
    if (!std::isnan(c.shiftMs)) {
      // The shift is counted in frames. Multiplying by 1000 / kRate gives milliseconds, with 2.5
      // ms allowed either way.
      EXPECT_NEAR(static_cast<double>(s[0].shift) * 1000 / kRate, c.shiftMs, 2.5);
    }
  }
}

TEST(FidelityMeasure, SegmentsOfTenSecondsTakeAShortTail) {
  // 24 s: one segment of 10 s and the rest (14 s), since a last piece under
  // 5 s joins the segment before it; 25 s ends on a segment of 5 s.
  for (const auto& [seconds, lengths] : {std::pair{24.0, std::vector<double>{10, 14}},
                                         std::pair{25.0, std::vector<double>{10, 10, 5}}}) {
    const Render r = MakeRender(Tone(seconds, 440, true));
    // A render compared with itself should keep loudness close to 1 in every segment.
    const std::vector<SegmentFigures> s = Compare(r, r);
    ASSERT_EQ(s.size(), lengths.size()) << seconds;
    for (size_t i = 0; i < s.size(); ++i) {
      EXPECT_NEAR(static_cast<double>(s[i].frames) / kRate, lengths[i], 0.05) << seconds;
      EXPECT_GT(s[i].loudness, 0.999);
    }
  }
}

}  // namespace
}  // namespace tune::bench
