/*
 * Estimates how loud one channel is for a level meter. It finds the peak of the sample points the
 * channel has just played, scales that peak by the channel's mix volume, and only reads the
 * ChannelState.
 */
#include "inspect/channel_level.h"

#include <algorithm>

namespace tune::inspect {

namespace {

// The mixer's step counts 1/1024 sample point per frame.
constexpr uint32_t kStepOne = 1024;
// Never more sample points per look than this (a very high note).
constexpr int64_t kMostPoints = 8192;
constexpr int32_t kLargestPoint16 = 32768;
constexpr uint32_t kFullVolume = 64;

}  // namespace

uint32_t ChannelLevel(const ChannelState& c, uint32_t frames) {
  if (c.mixActive == 0 || c.sampleData == nullptr || c.mixVolume == 0) return 0;
  const int64_t last = std::max(c.boundary, c.otherBoundary);  // the sample's end point
  // The channel's place in its sample: startPosition unless it is -1, else positionInt, clamped to
  // 0..last so the scan cannot leave the sample.
  const int64_t position = std::clamp<int64_t>(c.startPosition != -1 ? c.startPosition : c.positionInt, 0, last);
  // Points covered in `frames` frames. For example, step 2048 (two points per frame) over 441
  // frames gives 882. The result is kept between 1 and 8192.
  const int64_t points = std::clamp<int64_t>(static_cast<int64_t>(c.step) * frames / kStepOne, 1, kMostPoints);
  const bool backward = (c.sampleFlags & kSampleBackwards) != 0;
  // A backward-playing sample has just played the points ahead of its position, so the scan runs
  // forward from it; a forward one scans back.
  const int64_t from = backward ? position : std::max<int64_t>(0, position - points);
  const int64_t to = backward ? std::min(last, position + points) : position;
  const bool wide = (c.sampleFlags & kSample16Bit) != 0;
  int32_t peak = 0;
  for (int64_t i = from; i <= to; ++i) {
    const int32_t v = wide ? ReadI16(c.sampleData + 2 * i) : ReadI8(c.sampleData + i) * 256;
    peak = std::max(peak, v < 0 ? -v : v);
  }
  // Peak 32768 at volume 64 gives 1000; peak 16384 at volume 32 gives 250. Volumes above 64 count
  // as 64.
  const uint64_t level = static_cast<uint64_t>(peak) * std::min<uint32_t>(c.mixVolume, kFullVolume) * kFullLevel /
                         (static_cast<uint64_t>(kLargestPoint16) * kFullVolume);
  return static_cast<uint32_t>(level);
}

}  // namespace tune::inspect
