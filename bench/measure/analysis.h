// The fidelity measure: how closely one render of a song follows another
// (ours against a peer player's), segment by segment, in loudness and in
// spectrum. Both renders are 16-bit stereo at the engine's output rate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module/pitch.h"

namespace tune::bench {

inline constexpr int kRate = static_cast<int>(kOutputRate);  // frames per second, ours and the peer's
inline constexpr int kWindowFrames = 2205;       // 50 ms: loudness and spectrum windows
inline constexpr double kShiftStepFrames = 110.25;  // 2.5 ms: alignment step
inline constexpr int kMaxShiftSteps = 400;       // +-1 s of alignment
inline constexpr int kSegmentWindows = 200;      // 10 s segments of our render
inline constexpr int kShortTailWindows = 100;    // a last piece under 5 s joins the segment before

// One render, interleaved left/right samples, and the running sum of
// left^2 + right^2 over its frames (sumSquares[f] covers frames 0..f-1).
struct Render {
  std::vector<int16_t> samples;
  std::vector<int64_t> sumSquares;
};

// A render of these interleaved left/right samples.
Render MakeRender(std::vector<int16_t> samples);
// Reads raw little-endian 16-bit stereo PCM or a PCM WAVE file.
bool ReadRender(const std::string& path, Render& render, std::string& error);
int64_t Frames(const Render& render);  // frames

// One segment of our render and the peer's stretch it lined up with.
struct SegmentFigures {
  int64_t start = 0;     // frames into our render
  int64_t frames = 0;    // frames
  int64_t shift = 0;     // frames; the peer's stretch starts at start + shift
  double loudness = 0;   // correlation of the two loudness envelopes, -1..1
  double spectral = 0;   // median over windows of the band-level correlation, -1..1
  int counted = 0;       // windows that took part in the spectral median
};

std::vector<SegmentFigures> Compare(const Render& ours, const Render& peer);

}  // namespace tune::bench
