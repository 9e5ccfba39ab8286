// The pitch model of module/pitch.h in hertz, as the converters measure a
// note's pitch against the pitch it should have.
#pragma once

#include <cmath>
#include <cstdint>

#include "module/pitch.h"

namespace tune::convert {

// The pitch period 0 stands for: C-4 of a sample without transposition at
// FastTracker II's 8363 points per second.
inline constexpr double kPeriod0Hz = 8363.0;

// Points per second the engine's pitch table gives period 0 before the step
// is rounded: 6848 x 14 / 494 / 1024 x 44100, about 8358.
inline constexpr double kEnginePeriod0Hz = static_cast<double>(PeriodToFrequency(0)) * kStepMultiplier *
                                           kOutputRate / (static_cast<double>(kStepDivisor) * kStepPerPoint);

// The periods (1/256 semitone) that put a sample played at `hz` points a
// second on its note at period 0: its pitch word, rounded.
inline int32_t PitchWordFor(double hz) {
  return static_cast<int32_t>(std::lround(kPeriodsPerOctave * std::log2(hz / kEnginePeriod0Hz)));
}

// Points per second the engine plays `period` at: its step at the output rate.
inline double PlayedHz(int32_t period) {
  return PeriodStep(period) * static_cast<double>(kOutputRate) / kStepPerPoint;
}

// The pitch `period` stands for, in points per second.
inline double ExactHz(int32_t period) {
  return kPeriod0Hz * std::exp2(-period / static_cast<double>(kPeriodsPerOctave));
}

}  // namespace tune::convert
