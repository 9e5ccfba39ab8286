// fidelity_compare OURS PEER: the fidelity figures of one song, from two
// renders of it (raw 44100 Hz 16-bit stereo or WAVE). bench/fidelity drives it.
//
// Output, one line of figures and one line per segment:
//   ours=S peer=S segments=N loudness_min=C loudness_median=C spectral_min=C spectral_median=C
//   segment start=S length=S shift_ms=M loudness=C spectral=C windows=N
// Our render is cut into 10 s segments; each one is lined up with the peer's
// render at the shift within +-1 s, in 2.5 ms steps, where the two loudness
// envelopes (RMS of both channels in 50 ms windows) correlate best. At that
// shift the spectral match of a 50 ms window is the correlation of the two
// mono mixes' third-octave band levels in dB (50 Hz to 16 kHz), and the
// segment's figure is the median over its windows that are not silent in
// both renders. Two silent or two steady envelopes (within 5 % of their mean)
// count as matching in loudness: their correlation would measure noise.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/measure/analysis.h"

int main(int argc, char** argv) {
  using namespace tune::bench;
  if (argc != 3) {
    std::fprintf(stderr, "usage: fidelity_compare OURS PEER\n");
    return 2;
  }
  Render ours, peer;
  std::string error;
  if (!ReadRender(argv[1], ours, error) || !ReadRender(argv[2], peer, error)) {
    std::fprintf(stderr, "fidelity_compare: %s\n", error.c_str());
    return 1;
  }
  const std::vector<SegmentFigures> segments = Compare(ours, peer);
  std::vector<double> loudness, spectral;
  for (const SegmentFigures& s : segments) loudness.push_back(s.loudness), spectral.push_back(s.spectral);
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  };
  auto least = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); };
  std::printf("ours=%.3f peer=%.3f segments=%zu loudness_min=%.4f loudness_median=%.4f spectral_min=%.4f "
              "spectral_median=%.4f\n",
              static_cast<double>(Frames(ours)) / kRate, static_cast<double>(Frames(peer)) / kRate, segments.size(),
              least(loudness), median(loudness), least(spectral), median(spectral));
  for (const SegmentFigures& s : segments)
    std::printf("segment start=%.2f length=%.2f shift_ms=%.1f loudness=%.4f spectral=%.4f windows=%d\n",
                static_cast<double>(s.start) / kRate, static_cast<double>(s.frames) / kRate,
                static_cast<double>(s.shift) * 1000.0 / kRate, s.loudness, s.spectral, s.counted);
  return 0;
}
