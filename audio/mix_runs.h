// The mixer's inner loops: one run of frames of one channel without a sample
// boundary in between, in a scalar form and, where the processor has them,
// vector forms that compute eight or sixteen frames at once with exactly the
// same integer arithmetic (so all give the same samples to the last bit).
#pragma once

#include <cstdint>

namespace tune {

// Mixes `n` frames into `out` (interleaved left/right int32) from the points
// at `data` (8-bit, or 16-bit little-endian when `wide`), starting at the
// 32.32 `position` and moving by `delta` (negative when moving backward).
// Returns the position after the run. `last` is the sample's last readable
// point (its end point, whose guard point exists): a vector form may load
// points up to it ahead of the frames that need them.
//
// A forward run stays below the end point, so the point after the current
// one always exists (the guard point at the end). A backward run may start
// exactly on the end point with a zero fraction; its following point is
// then not read.
using MixRunFunction = int64_t (*)(const uint8_t* data, int64_t position, int64_t delta, uint32_t n,
                                   int32_t* out, int32_t leftGain, int32_t rightGain, int64_t last);

// The forms of the inner loops, each faster than the one before: scalar,
// AVX2 (eight frames at once) and AVX-512 (sixteen, with the BW, VL and VBMI
// extensions). All give the same samples to the last bit.
enum class MixLevel : uint8_t { kScalar, kAvx2, kAvx512 };

// The fastest form this processor runs (kScalar in builds without the
// vector forms).
MixLevel BestMixLevel();

// The four inner loops of one form, indexed by (16-bit points) * 2 + (moving
// backward); a form the processor lacks gives the best one it has.
const MixRunFunction* MixRunTable(MixLevel level);

// The four loops of a vector form that store their frames instead of adding
// them to what the MixBuffer holds (so that the stretch they cover need not
// be cleared first), in the same order; none (nullptr) for the scalar form.
const MixRunFunction* MixStoreTable(MixLevel level);

// The inner loop for one kind of run.
inline MixRunFunction SelectMixRun(bool wide, bool backward, MixLevel level) {
  return MixRunTable(level)[(wide ? 2 : 0) + (backward ? 1 : 0)];
}

}  // namespace tune
