// The pitch model of the image: a note and its sample's pitch word give a
// period, the period gives the mixer's step, and the step at the output rate
// is the pitch that is heard. This is the engine's own integer arithmetic,
// widths and roundings included; the converters aim their pitches with the
// same functions.
#pragma once

#include <cstdint>

namespace tune {

// Frames per second of the engine's output: the mixer's, the sound device's
// and a render's.
inline constexpr uint32_t kOutputRate = 44100;

// ---- periods ---------------------------------------------------------------------

// Period units: 1/256 semitone, a lower period sounding higher. Period 0 is
// note 49 (C-4) of a sample with pitch word 0.
inline constexpr int32_t kPeriodsPerSemitone = 256;
inline constexpr int32_t kPeriodsPerOctave = 12 * kPeriodsPerSemitone;
// Note 1 (C-0) of a sample with pitch word 0: four octaves below period 0.
inline constexpr int32_t kNote1Period = 4 * kPeriodsPerOctave;

// The range the converters keep a song's periods in (the image's minPeriod
// and maxPeriod). The pitch table reads periods in 16 bits; above
// kHighestSafePeriod (about 8.3 octaves over period 0) the step no longer fits
// the engine's 16 bits, -25803 being the exact edge.
inline constexpr int32_t kLowestSafePeriod = 32767;
inline constexpr int32_t kHighestSafePeriod = -25600;

// Period of note `note` (1..96) on a sample with pitch word `pitch` (period
// units that raise the sample: relative note x 256 + fine tune in 1/256
// semitone), not yet kept to 16 bits.
constexpr int32_t WideNotePeriod(int32_t note, int32_t pitch) {
  return kNote1Period - ((note - 1) * kPeriodsPerSemitone + pitch);
}

// The period the engine starts note `note` (1..96) at: WideNotePeriod kept
// to 16 bits, so that far transpositions wrap.
constexpr int32_t NotePeriod(uint32_t note, int16_t pitch) {
  return static_cast<int16_t>(static_cast<uint16_t>(WideNotePeriod(static_cast<int32_t>(note), pitch)));
}

// ---- frequency and step -------------------------------------------------------------

// Nearest integers of the formulas, one table per hexadecimal digit of the
// period biased by 32768:
//   kPitchCoarse[i]   = 6848 * 2^((32 - 4i) / 3)
//   kPitchSemitone[i] = 32768 * 2^(-i / 12)
//   kPitchFine[i]     = 32768 * 2^(-i / 192)
//   kPitchFinest[i]   = 32768 * 2^(-i / 3072)
inline constexpr uint32_t kPitchCoarse[16] = {
    11131415, 4417505, 1753088, 695713, 276094, 109568, 43482, 17256,
    6848,     2718,    1078,    428,    170,    67,     27,    11};
inline constexpr uint16_t kPitchSemitone[16] = {
    32768, 30929, 29193, 27554, 26008, 24548, 23170, 21870,
    20643, 19484, 18390, 17358, 16384, 15464, 14596, 13777};
inline constexpr uint16_t kPitchFine[16] = {
    32768, 32650, 32532, 32415, 32298, 32182, 32066, 31950,
    31835, 31720, 31606, 31492, 31379, 31266, 31153, 31041};
inline constexpr uint16_t kPitchFinest[16] = {
    32768, 32761, 32753, 32746, 32738, 32731, 32724, 32716,
    32709, 32702, 32694, 32687, 32679, 32672, 32665, 32657};

// The frequency word of a period read in 16 bits: 6848 at period 0, twice
// as much an octave (3072 units) lower, each factor truncated in turn.
constexpr uint32_t PeriodToFrequency(int32_t period) {
  const uint32_t x = (static_cast<uint32_t>(period) + 32768u) & 0xFFFFu;
  uint64_t f = kPitchCoarse[(x >> 12) & 15];
  f = (f * kPitchSemitone[(x >> 8) & 15]) >> 15;
  f = (f * kPitchFine[(x >> 4) & 15]) >> 15;
  f = (f * kPitchFinest[x & 15]) >> 15;
  return static_cast<uint32_t>(f);
}

// The step: sample points advanced per output frame, in 1/kStepPerPoint point.
inline constexpr uint32_t kStepPerPoint = 1024;
// A frequency word f steps f x kStepMultiplier / kStepDivisor.
inline constexpr uint32_t kStepMultiplier = 14;
inline constexpr uint32_t kStepDivisor = 494;

// The step the mixer plays `period` at: rounded down, then to an even number.
// At or below kHighestSafePeriod it fits the engine's 16 bits.
constexpr uint32_t PeriodStep(int32_t period) {
  return (PeriodToFrequency(period) * kStepMultiplier / kStepDivisor) & ~1u;
}

}  // namespace tune
