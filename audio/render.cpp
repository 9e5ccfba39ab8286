// The render loop: sequencer ticks interleaved with mixing so that every tick
// lasts exactly its share of output frames (the tick clock counts 1/256
// frame and carries the remainder from tick to tick), and the conversion of
// the 32-bit mix into clamped 16-bit samples.
#include <algorithm>
#include <bit>
#include <cstring>

#include "audio/audio.h"
#include "audio/mix_frame.h"
#include "engine/engine.h"

#if TUNE_VECTOR_MIX
#include <immintrin.h>
#endif

namespace tune {

namespace {

TickObserver g_observer = nullptr;  // written and read under the render lock
void* g_observerContext = nullptr;

void Silence(uint32_t count, int32_t* output) {
  if (output != nullptr) std::memset(output, 0, static_cast<size_t>(count) * 2 * sizeof(int32_t));
}

// The tick clock, for a playing engine and a count above 0; the caller holds
// the render lock. Without kMix, `output` is not touched. Inlined: the small
// program keeps RenderAudio alone, with no test of its output.
template <bool kMix>
[[gnu::always_inline]] inline TickStep Step(PlayerState& s, uint32_t count, int32_t* output,
                                            TickObserver observer = nullptr) {
  bool ticked = false;
  if (s.tickPhase < 256) {
    // A tick length of 0 (left by a header tempo of 0, which the validator
    // refuses) would run ticks forever without a frame: the engine stands
    // still and the rest is silence.
    if (s.tickLength == 0) {
      if constexpr (kMix) Silence(count, output);
      return {count, false};
    }
    ProcessTick(s);
    RunDeferredPlay(s);
    s.tickPhase += s.tickLength;
    ticked = true;
    if (observer != nullptr) observer(s, g_observerContext);
  }
  const uint32_t frames = std::min(s.tickPhase >> 8, count);
  s.tickPhase -= frames * 256;
  if constexpr (kMix) MixChannels(s, frames, output);
  return {frames, ticked};
}

}  // namespace

void RenderAudio(uint32_t count, int32_t* output) {
  PlayerState* state = EngineState();
  if (state == nullptr) {
    std::memset(output, 0, static_cast<size_t>(count) * 2 * sizeof(int32_t));
    return;
  }
  LockRender();
  PlayerState& s = *state;
  s.framesLeft = count;
  if (LoadShared(s.playing) == 0) {
    std::memset(output, 0, static_cast<size_t>(count) * 2 * sizeof(int32_t));
  } else {
    while (s.framesLeft > 0) {
      const TickStep step = Step<true>(s, s.framesLeft, output, g_observer);
      s.framesLeft -= step.frames;
      output += 2 * static_cast<size_t>(step.frames);
    }
  }
  UnlockRender();
}

TickStep RenderToNextTick(uint32_t count, int32_t* output) {
  PlayerState* state = EngineState();
  TickStep step{count, false};
  if (state == nullptr) {
    Silence(count, output);
    return step;
  }
  LockRender();
  if (LoadShared(state->playing) == 0)
    Silence(count, output);
  else if (count != 0)
    step = output != nullptr ? Step<true>(*state, count, output) : Step<false>(*state, count, nullptr);
  UnlockRender();
  return step;
}

bool TickUnheard(PlayerState& state) {
  if (state.tickPhase >= 256 || state.tickLength == 0) return false;
  // The state's sync callback stays out of a silent run.
  const SyncCallback callback = state.syncCallback;
  state.syncCallback = nullptr;
  ProcessTick(state);
  state.syncCallback = callback;
  state.tickPhase += state.tickLength;
  return true;
}

TickStep StepUnheard(PlayerState& state, uint32_t count) {
  if (count == 0) return {0, false};
  const bool ticked = TickUnheard(state);
  // Standing still on a tick length of 0, as the render loop does.
  if (state.tickPhase < 256) return {count, false};
  const uint32_t frames = std::min(state.tickPhase >> 8, count);
  state.tickPhase -= frames * 256;
  AdvanceChannels(state, frames);
  return {frames, ticked};
}

void ObserveTicks(TickObserver observer, void* context) {
  LockRender();
  g_observer = observer;
  g_observerContext = context;
  UnlockRender();
}

namespace {

// Blocks of a fixed size let the compiler turn the clamp into vector
// min/max/pack instructions even where it keeps loops of unknown length
// scalar; the tail goes value by value.
constexpr uint32_t kClipBlock = 16;

inline int16_t Clip(int32_t x) {
  return static_cast<int16_t>(std::clamp(x, -32500, 32500));
}

inline void StoreLittleEndian(uint8_t* destination, const int16_t* values, uint32_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(destination, values, n * sizeof(int16_t));
  } else {
    for (uint32_t i = 0; i < n; ++i) WriteU16(destination + 2 * i, static_cast<uint16_t>(values[i]));
  }
}

#if TUNE_VECTOR_MIX
// Sixteen values at a time with AVX2: clamped by min and max, packed to
// 16 bits (the packing saturates, but nothing is left to saturate) and put
// back in order (the packing interleaves the two 128-bit halves). Returns
// how many values it converted.
__attribute__((target("avx2"))) uint32_t ClipAvx2(const int32_t* source, uint8_t* destination, uint32_t k) {
  const __m256i high = _mm256_set1_epi32(32500);
  const __m256i low = _mm256_set1_epi32(-32500);
  uint32_t i = 0;
  for (; i + 16 <= k; i += 16) {
    const __m256i* in = reinterpret_cast<const __m256i*>(source + i);
    const __m256i a = _mm256_min_epi32(_mm256_max_epi32(_mm256_loadu_si256(in), low), high);
    const __m256i b = _mm256_min_epi32(_mm256_max_epi32(_mm256_loadu_si256(in + 1), low), high);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + 2 * i),
                        _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8));
  }
  return i;
}
#endif

}  // namespace

void ClipToPcm16(const int32_t* source, uint8_t* destination, uint32_t bytes) {
  const uint32_t k = bytes >> 1;
  uint32_t i = 0;
#if TUNE_VECTOR_MIX
  static const bool avx2 = BestMixLevel() >= MixLevel::kAvx2;
  if (avx2) i = ClipAvx2(source, destination, k);
#endif
  int16_t block[kClipBlock];
  for (; i + kClipBlock <= k; i += kClipBlock) {
    for (uint32_t j = 0; j < kClipBlock; ++j) block[j] = Clip(source[i + j]);
    StoreLittleEndian(destination + 2 * i, block, kClipBlock);
  }
  for (; i < k; ++i) {
    const int16_t v = Clip(source[i]);
    StoreLittleEndian(destination + 2 * i, &v, 1);
  }
}

}  // namespace tune
