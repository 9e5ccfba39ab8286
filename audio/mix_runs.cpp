/*
 * Chooses the mixer's inner loops: BestMixLevel probes the processor once, MixRunTable lowers a
 * requested level to that and returns its four adding loops, and MixStoreTable returns the four
 * storing loops that follow them in a vector table.
 */
#include "audio/mix_runs.h"

#include "audio/mix_frame.h"

namespace tune {

MixLevel BestMixLevel() {
#if TUNE_VECTOR_MIX
  static const MixLevel best = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi"))
      return MixLevel::kAvx512;
    return __builtin_cpu_supports("avx2") ? MixLevel::kAvx2 : MixLevel::kScalar;
  }();
  return best;
#else
  return MixLevel::kScalar;
#endif
}

const MixRunFunction* MixRunTable(MixLevel level) {
  static constexpr MixRunFunction kScalar[4] = {mix::MixRun<false, false>, mix::MixRun<false, true>,
                                                mix::MixRun<true, false>, mix::MixRun<true, true>};
  // Asking for kAvx512 on an AVX2-only processor thus gives the AVX2 loops.
  if (level > BestMixLevel()) level = BestMixLevel();
#if TUNE_VECTOR_MIX
  if (level == MixLevel::kAvx512) return mix::Avx512Runs();
  if (level == MixLevel::kAvx2) return mix::Avx2Runs();
#endif
  return kScalar;
}

const MixRunFunction* MixStoreTable(MixLevel level) {
#if TUNE_VECTOR_MIX
  const MixRunFunction* runs = MixRunTable(level);
  // The scalar table holds only four loops, so the scalar form has no storing loops and gets null.
  if (runs == mix::Avx512Runs() || runs == mix::Avx2Runs()) return runs + 4;
#else
  (void)level;
#endif
  return nullptr;
}

}  // namespace tune
