#include "audio/mix_runs.h"

#include "module/image.h"

// TUNE_SCALAR_MIX leaves the vector loops out (about 1.8 KB), for builds that
// count bytes rather than cycles.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(TUNE_SCALAR_MIX)
#define TUNE_VECTOR_MIX 1
#include <immintrin.h>
#endif

namespace tune {

namespace {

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
int64_t MixRun(const uint8_t* data, int64_t position, int64_t delta, uint32_t n, int32_t* out,
               int32_t leftGain, int32_t rightGain) {
  for (uint32_t k = 0; k < n; ++k) {
    MixFrame<kWide, kBackward>(data, position, out, leftGain, rightGain);
    out += 2;
    position += delta;
  }
  return position;
}

#if TUNE_VECTOR_MIX

// Eight frames at a time. The positions of the eight frames sit in two
// registers of four 64-bit lanes; their integer parts and fractions are
// split into eight 32-bit lanes each, and one gather fetches both points of
// every frame as one 32-bit word:
//   16-bit points: the word at point `index`: point index, then index + 1;
//   8-bit points: the word ending with point index + 1, so it starts two
//   points before `index`.
// Where a forward group spans few points (a step below about two points a
// frame, the common case), one plain load of the points and a shuffle take
// the place of the gather; the load stays within the points the run may read.
// A gather is not bounds-checked, so the word must lie inside the sample:
// 8-bit runs take the vector path only where `index` is at least 2, and a
// backward run does its first frame alone (it may stand on the end point
// with no point after it; from the second frame on it is below the end).
//
// The arithmetic is the scalar frame's. For 16-bit points, (b - a) * f needs
// 33 bits; with f = 256 * fh + fl it is taken as
//   ((b - a) * fh + (((b - a) * fl) >> 8)) >> 8,
// which equals ((b - a) * f) >> 16 (floor division nests) and keeps every
// product within 32 bits.
template <bool kWide, bool kBackward>
__attribute__((target("avx2"))) int64_t MixRunAvx2(const uint8_t* data, int64_t position, int64_t delta,
                                                   uint32_t n, int32_t* out, int32_t leftGain,
                                                   int32_t rightGain) {
  constexpr int kPointShift = kWide ? 16 : 8;
  uint32_t k = 0;
  // A forward run may read up to the point after its last frame's.
  [[maybe_unused]] const int64_t lastReadable =
      n != 0 ? ((position + static_cast<int64_t>(n - 1) * delta) >> 32) + 1 : 0;
  if (delta == 0) return MixRun<kWide, kBackward>(data, position, delta, n, out, leftGain, rightGain);
  // The frames that must go alone.
  uint32_t alone = 0;
  if constexpr (kBackward) {
    alone = 1;
  } else if constexpr (!kWide) {
    while (alone < n && ((position + static_cast<int64_t>(alone) * delta) >> 32) < 2) ++alone;
  }
  for (; k < alone && k < n; ++k) {
    MixFrame<kWide, kBackward>(data, position, out, leftGain, rightGain);
    out += 2;
    position += delta;
  }

  const __m256i deltas = _mm256_set1_epi64x(delta);
  __m256i p0 = _mm256_add_epi64(_mm256_set1_epi64x(position),
                                _mm256_set_epi64x(3 * delta, 2 * delta, delta, 0));
  __m256i p1 = _mm256_add_epi64(p0, _mm256_slli_epi64(deltas, 2));
  const __m256i step8 = _mm256_slli_epi64(deltas, 3);
  const __m256i split = _mm256_set_epi32(6, 4, 2, 0, 7, 5, 3, 1);  // high dwords low, low dwords high
  const __m256i left = _mm256_set1_epi32(leftGain);
  const __m256i right = _mm256_set1_epi32(rightGain);
  const int* base = reinterpret_cast<const int*>(kWide ? data : data - 2);

  for (; k + 8 <= n; k += 8) {
    if constexpr (kBackward && !kWide) {
      // The group's lowest point is its last frame's.
      if (((position + 7 * delta) >> 32) < 2) break;
    }
    const __m256i s0 = _mm256_permutevar8x32_epi32(p0, split);
    const __m256i s1 = _mm256_permutevar8x32_epi32(p1, split);
    const __m256i index = _mm256_permute2x128_si256(s0, s1, 0x20);
    const __m256i f = _mm256_srli_epi32(_mm256_permute2x128_si256(s0, s1, 0x31), 16);
    // A forward group whose points lie within 16 points (bytes or words) of
    // its first one, all of them readable: loaded at once, no gather.
    const int64_t first = position >> 32;
    const bool compact =
        !kBackward && ((position + 7 * delta) >> 32) - first <= 14 && first + 15 <= lastReadable;
    __m256i v;
    if constexpr (kWide) {
      __m256i a, b;
      if (compact) {
        // The group's points lie within 16 points from its first point: one
        // load of eight words of two points, a word permute for the word
        // holding each point, and a shift that brings the point to the top
        // half (low point: up by 16; high point: stays) for the sign.
        const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 2 * first));
        const __m256i offset = _mm256_sub_epi32(index, _mm256_set1_epi32(static_cast<int32_t>(first)));
        const __m256i next = _mm256_add_epi32(offset, _mm256_set1_epi32(1));
        const __m256i one = _mm256_set1_epi32(1);
        const __m256i wordA = _mm256_permutevar8x32_epi32(words, _mm256_srli_epi32(offset, 1));
        const __m256i wordB = _mm256_permutevar8x32_epi32(words, _mm256_srli_epi32(next, 1));
        const __m256i upA = _mm256_slli_epi32(_mm256_andnot_si256(offset, one), 4);
        const __m256i upB = _mm256_slli_epi32(_mm256_andnot_si256(next, one), 4);
        a = _mm256_srai_epi32(_mm256_sllv_epi32(wordA, upA), 16);
        b = _mm256_srai_epi32(_mm256_sllv_epi32(wordB, upB), 16);
      } else {
        const __m256i w = _mm256_i32gather_epi32(base, index, 2);
        a = _mm256_srai_epi32(_mm256_slli_epi32(w, 16), 16);
        b = _mm256_srai_epi32(w, 16);
      }
      const __m256i d = _mm256_sub_epi32(b, a);
      const __m256i high = _mm256_mullo_epi32(d, _mm256_srli_epi32(f, 8));
      const __m256i low = _mm256_mullo_epi32(d, _mm256_and_si256(f, _mm256_set1_epi32(255)));
      v = _mm256_add_epi32(a, _mm256_srai_epi32(_mm256_add_epi32(high, _mm256_srai_epi32(low, 8)), 8));
    } else {
      __m256i a, b;
      if (compact) {
        // The group's points lie within 16 bytes from its first point: one
        // load, and a byte shuffle puts point (index - first) and the one
        // after it into the top byte of each lane (the other bytes zero).
        const __m256i bytes =
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + first)));
        const __m256i offset = _mm256_slli_epi32(_mm256_sub_epi32(index, _mm256_set1_epi32(static_cast<int32_t>(first))), 24);
        const __m256i others = _mm256_set1_epi32(0x00808080);
        a = _mm256_srai_epi32(_mm256_shuffle_epi8(bytes, _mm256_or_si256(offset, others)), 24);
        b = _mm256_srai_epi32(
            _mm256_shuffle_epi8(bytes, _mm256_or_si256(_mm256_add_epi32(offset, _mm256_set1_epi32(1 << 24)), others)),
            24);
      } else {
        const __m256i w = _mm256_i32gather_epi32(base, index, 1);
        a = _mm256_srai_epi32(_mm256_slli_epi32(w, 8), 24);
        b = _mm256_srai_epi32(w, 24);
      }
      v = _mm256_add_epi32(a, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(b, a), f), 16));
    }
    const __m256i l = _mm256_srai_epi32(_mm256_mullo_epi32(v, left), kPointShift);
    const __m256i r = _mm256_srai_epi32(_mm256_mullo_epi32(v, right), kPointShift);
    const __m256i lo = _mm256_unpacklo_epi32(l, r);  // frames 0 1 | 4 5
    const __m256i hi = _mm256_unpackhi_epi32(l, r);  // frames 2 3 | 6 7
    __m256i* o = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(o, _mm256_add_epi32(_mm256_loadu_si256(o), _mm256_permute2x128_si256(lo, hi, 0x20)));
    _mm256_storeu_si256(o + 1,
                        _mm256_add_epi32(_mm256_loadu_si256(o + 1), _mm256_permute2x128_si256(lo, hi, 0x31)));
    out += 16;
    position += 8 * delta;
    p0 = _mm256_add_epi64(p0, step8);
    p1 = _mm256_add_epi64(p1, step8);
  }
  // Clean upper register halves before any SSE code runs again (the
  // compiler leaves this out when the function ends in a tail call); without
  // it every later SSE instruction of the process pays a transition penalty.
  _mm256_zeroupper();
  return MixRun<kWide, kBackward>(data, position, delta, n - k, out, leftGain, rightGain);
}

#endif

}  // namespace

bool VectorMixAvailable() {
#if TUNE_VECTOR_MIX
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return available;
#else
  return false;
#endif
}

const MixRunFunction* MixRunTable(bool vector) {
  static constexpr MixRunFunction kScalar[4] = {MixRun<false, false>, MixRun<false, true>, MixRun<true, false>,
                                                MixRun<true, true>};
#if TUNE_VECTOR_MIX
  static constexpr MixRunFunction kVector[4] = {MixRunAvx2<false, false>, MixRunAvx2<false, true>,
                                                MixRunAvx2<true, false>, MixRunAvx2<true, true>};
  if (vector && VectorMixAvailable()) return kVector;
#else
  (void)vector;
#endif
  return kScalar;
}

}  // namespace tune
