// The scalar frame and run of the mixer's inner loops, shared by the scalar
// table and the vector forms (for the frames they leave to it), and the
// tables of the vector forms.
#pragma once

#include <cstdint>

#include "audio/mix_runs.h"
#include "module/image.h"

// TUNE_SCALAR_MIX leaves the vector loops out (about 8 KB), for builds that
// count bytes rather than cycles.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(TUNE_SCALAR_MIX)
#define TUNE_VECTOR_MIX 1
#endif

namespace tune::mix {

// One frame: the point at the position's integer part and its partner,
// interpolated by the upper 16 bits of the fraction, then scaled by both
// gains. An 8-bit point counts 256 times as much as a 16-bit one.
template <bool kWide, bool kBackward>
inline void MixFrame(const uint8_t* data, int64_t position, int32_t* out, int32_t leftGain,
                     int32_t rightGain) {
  constexpr int kPointShift = kWide ? 16 : 8;
  const int64_t index = position >> 32;
  const uint32_t f = static_cast<uint32_t>(position) >> 16;
  int64_t partner = index + 1;
  if constexpr (kBackward) partner = index + (f != 0 ? 1 : 0);
  int32_t v;
  if constexpr (kWide) {
    // (b - a) * f needs 33 bits.
    const int64_t a = ReadI16(data + 2 * index);
    const int64_t b = ReadI16(data + 2 * partner);
    v = static_cast<int32_t>(a + (((b - a) * f) >> 16));
  } else {
    const int32_t a = ReadI8(data + index);
    const int32_t b = ReadI8(data + partner);
    v = a + (((b - a) * static_cast<int32_t>(f)) >> 16);
  }
  out[0] += (v * leftGain) >> kPointShift;
  out[1] += (v * rightGain) >> kPointShift;
}

template <bool kWide, bool kBackward>
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-slp-vectorize")))
#endif
inline int64_t MixRun(const uint8_t* data, int64_t position, int64_t delta, uint32_t n, int32_t* out,
               int32_t leftGain, int32_t rightGain, int64_t /*last*/) {
  for (uint32_t k = 0; k < n; ++k) {
    MixFrame<kWide, kBackward>(data, position, out, leftGain, rightGain);
    out += 2;
    position += delta;
  }
  return position;
}

#if TUNE_VECTOR_MIX
// The loops of each vector form: the four of MixRunTable, then the four of
// MixStoreTable.
const MixRunFunction* Avx2Runs();
const MixRunFunction* Avx512Runs();
#endif

}  // namespace tune::mix
