/*
 * Gives notes their Scream Tracker 3 periods, keeps periods within the bounds the header's Amiga
 * flag picks, walks slides tick by tick, and measures period changes in the engine's units.
 * St3PeriodBounds yields the limits that the clamping and slide functions share.
 */
#include "convert/s3m/periods.h"

#include <algorithm>
#include <cmath>

#include "module/pitch.h"

namespace tune::convert::s3m {

namespace {

// Octave 0's periods of C..B for a sample at 8363 Hz, in sixteenths.
constexpr uint32_t kSemitonePeriods[12] = {1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907};
constexpr uint64_t kStandardC4Speed = 8363;

}  // namespace

int32_t St3NotePeriod(uint8_t note, uint32_t c4) {
  // Note 0 is taken as C-0.
  const uint32_t n = note >= 1 ? note - 1u : 0u;
  const uint64_t numerator = kStandardC4Speed * (uint64_t{kSemitonePeriods[n % 12]} << 5);
  // Each octave doubles the shift. Example: note 49 at 8363 Hz gives n 48, so (8363 × 1712 × 32) /
  // (8363 × 32) = 1712.
  const uint64_t denominator = uint64_t{std::max<uint32_t>(c4, 1)} << (n / 12 + 1);
  return static_cast<int32_t>(std::min<uint64_t>(numerator / denominator, INT32_MAX));
}

PeriodBounds St3PeriodBounds(bool amigaRange) {
  if (amigaRange) return {kAmigaLowestPeriod, kAmigaLowestPeriod, kAmigaHighestPeriod, false};
  return {kLowestHeardPeriod, 1, kHighestChannelPeriod, true};
}

int32_t HeardPeriod(int32_t period, const PeriodBounds& limits) {
  return std::clamp(period, limits.lowestHeard, limits.highestChannel);
}

int32_t NoteChannelPeriod(int32_t period, const PeriodBounds& limits) {
  period = std::min(period, limits.highestChannel);
  // With stopping bounds a low period passes unchanged.
  return limits.stops ? period : std::max(period, limits.lowestChannel);
}

SlideEnd SlidePeriod(int32_t period, int32_t step, uint32_t ticks, uint32_t firstTick, const PeriodBounds& limits) {
  SlideEnd end{period, -1};
  for (uint32_t k = 0; k < ticks; ++k) {
    int32_t p = std::min(end.period + step, limits.highestChannel);
    if (p < limits.lowestChannel) {
      p = limits.lowestChannel;
      // Only the first stopping tick is kept; later ticks stay held at lowestChannel.
      if (limits.stops && end.stopTick < 0) end.stopTick = static_cast<int>(firstTick + k);
    }
    end.period = p;
  }
  return end;
}

double EngineDistance(int32_t from, int32_t to) {
  // Doubling the period gives one octave of kPeriodsPerOctave.
  return kPeriodsPerOctave * std::log2(static_cast<double>(to) / static_cast<double>(from));
}

}  // namespace tune::convert::s3m
