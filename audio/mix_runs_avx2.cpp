// The AVX2 form of the mixer's inner loops.
#include "audio/mix_frame.h"

#if TUNE_VECTOR_MIX
#include <immintrin.h>

#include <cstring>

namespace tune::mix {

namespace {

// Eight frames at a time, in the same integer arithmetic as the scalar
// frame, on positions of the 1/1024-point grid (all the mixer produces; a run
// off it goes through the scalar loop).
//
// On the grid the fraction f is a multiple of 64, which lets every product
// fit the 16 x 16-bit multiplies of pmaddwd and pmulhw:
//   16-bit points, g = f / 2 (below 2^15):
//     a + floor((b - a) * f / 65536) = floor((a * (32767 - g) + b * g + a) / 32768);
//   8-bit points, h = f / 64 (the fraction in 1/1024 point), a and b taken
//   as a * 256 and b * 256:
//     a + floor((b - a) * f / 65536) = floor((a * (1024 - h) + b * h) * 256 / 2^18).
// Each point value v then goes into both 16-bit halves of its frame's lane
// (an 8-bit one as v * 256), and one pmulhw by (left gain, right gain) gives
// floor(v * gain / 65536) for 16-bit points and floor(v * 256 * gain / 65536)
// = floor(v * gain / 256) for 8-bit ones: the left and right values of the
// frame, in the order the MixBuffer keeps them. The gains must fit 15 bits
// (at most 128 * 255 = 32640).
//
// The two points of each frame come in as one 32-bit lane, the first point
// in the lower half. Where the four frames of each half of a group span few
// points (a step up to 2 points a frame for 16-bit points, 4.6 for 8-bit
// ones: nearly every run), one 16-byte load per half and a byte
// shuffle fetch them; otherwise, and where a load would reach past the
// sample's last point, a gather does. A gather is not bounds-checked, so
// its words must lie inside the sample: an 8-bit gather fetches the word that
// ends with the partner point, two points before the frame's own, and goes
// frame by frame below point 2; a backward run does its first frame alone
// (it may stand on the end point with no point after it; from the second
// frame on it is below the end).
template <bool kWide, bool kBackward>
__attribute__((target("avx2"))) int64_t MixRunAvx2(const uint8_t* data, int64_t position, int64_t delta,
                                                   uint32_t n, int32_t* out, int32_t leftGain, int32_t rightGain,
                                                   int64_t last) {
  constexpr int kBytes = kWide ? 2 : 1;                    // per point
  constexpr int kLoadPoints = 16 / kBytes;                 // points in one 16-byte load
  constexpr int32_t kMaxLoadStep = (kLoadPoints - 2) * 1024 / 3;  // four frames and a partner in one load
  constexpr int64_t kOffGrid = (int64_t{1} << 22) - 1;
  const int64_t s64 = delta >> 22;  // the step in 1/1024 point, negative backward
  if (((position | delta) & kOffGrid) != 0 || s64 == 0 || s64 < -(1 << 20) || s64 > (1 << 20) ||
      static_cast<uint32_t>(leftGain) > 32767 || static_cast<uint32_t>(rightGain) > 32767) {
    return MixRun<kWide, kBackward>(data, position, delta, n, out, leftGain, rightGain, last);
  }
  const int32_t s = static_cast<int32_t>(s64);
  uint32_t k = 0;
  if constexpr (kBackward) {
    if (n == 0) return position;
    MixFrame<kWide, kBackward>(data, position, out, leftGain, rightGain);
    out += 2;
    position += delta;
    k = 1;
  }
  const bool loads = (s < 0 ? -s : s) <= kMaxLoadStep;

  const __m256i steps = _mm256_mullo_epi32(_mm256_set1_epi32(s), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256i fracMask = _mm256_set1_epi32(1023);
  // (32767 - g, g) with g = 32 * h, or (1024 - h, h), as h * scale + base.
  const __m256i coefScale = _mm256_set1_epi32(kWide ? 32 * 65535 : 65535);
  const __m256i coefBase = _mm256_set1_epi32(kWide ? 32767 : 1024);
  // Byte shuffle of a load for the frame whose point lies o points above the
  // load's first: 16-bit points o and o + 1 as they are, or 8-bit points o
  // and o + 1 into the upper bytes of the two halves.
  const __m256i pickScale = _mm256_set1_epi32(kWide ? 0x02020202 : 0x01000100);
  const __m256i pickBase = _mm256_set1_epi32(kWide ? 0x03020100 : 0x01800080);
  // Byte shuffles within each lane (pshufb counts bytes from the start of
  // each 128-bit half, so lane j adds 4 * j): the points of the word an
  // 8-bit gather fetches (points i - 2 .. i + 1), and the interpolated value
  // into both halves of its lane, from bits 16..31 of 2 * (the 16-bit sum),
  // or from byte 3 of 64 * (the 8-bit sum) as the upper byte.
  const __m256i lanes = _mm256_setr_epi32(0, 0x04040404, 0x08080808, 0x0C0C0C0C, 0, 0x04040404, 0x08080808,
                                          0x0C0C0C0C);
  const __m256i gatheredPick = _mm256_add_epi32(_mm256_set1_epi32(0x03800280), lanes);
  const __m256i spread =
      _mm256_add_epi32(_mm256_set1_epi32(kWide ? 0x03020302 : static_cast<int32_t>(0x03800380)), lanes);
  const __m256i gains = _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(rightGain) << 16) |
                                                               static_cast<uint32_t>(leftGain)));

  for (; k + 8 <= n; k += 8) {
    const int64_t p = position >> 22;  // in 1/1024 point
    const int64_t first = p >> 10;
    const int32_t frac0 = static_cast<int32_t>(p & 1023);
    const __m256i rel = _mm256_add_epi32(_mm256_set1_epi32(frac0), steps);
    const __m256i off = _mm256_srai_epi32(rel, 10);  // points above `first`
    const __m256i coef = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(rel, fracMask), coefScale), coefBase);
    // The lowest point of each half of the group: its first frame's moving
    // forward, its last frame's moving backward.
    const int64_t lowA = first + ((frac0 + (kBackward ? 3 * s : 0)) >> 10);
    const int64_t lowB = first + ((frac0 + (kBackward ? 7 * s : 4 * s)) >> 10);
    __m256i pairs;
    if (loads && (kBackward ? lowA : lowB) + kLoadPoints - 1 <= last) {
      const __m256i points = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + kBytes * lowA))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + kBytes * lowB)), 1);
      const __m256i o = _mm256_sub_epi32(off, _mm256_shuffle_epi32(off, kBackward ? 0xFF : 0x00));
      pairs = _mm256_shuffle_epi8(points, _mm256_add_epi32(_mm256_mullo_epi32(o, pickScale), pickBase));
    } else {
      const __m256i index = _mm256_add_epi32(off, _mm256_set1_epi32(static_cast<int32_t>(first)));
      if constexpr (kWide) {
        pairs = _mm256_i32gather_epi32(reinterpret_cast<const int*>(data), index, 2);
      } else {
        if ((kBackward ? lowB : lowA) < 2) {
          for (int i = 0; i < 8; ++i, out += 2, position += delta)
            MixFrame<kWide, kBackward>(data, position, out, leftGain, rightGain);
          continue;
        }
        pairs = _mm256_shuffle_epi8(_mm256_i32gather_epi32(reinterpret_cast<const int*>(data - 2), index, 1),
                                    gatheredPick);
      }
    }
    __m256i value;
    if constexpr (kWide) {
      const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(pairs, coef), _mm256_madd_epi16(pairs, _mm256_set1_epi32(1)));
      value = _mm256_shuffle_epi8(_mm256_slli_epi32(sum, 1), spread);
    } else {
      value = _mm256_shuffle_epi8(_mm256_slli_epi32(_mm256_madd_epi16(pairs, coef), 6), spread);
    }
    const __m256i mixed = _mm256_mulhi_epi16(value, gains);  // (left, right) of each frame
    __m256i* o = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(o, _mm256_add_epi32(_mm256_loadu_si256(o), _mm256_cvtepi16_epi32(_mm256_castsi256_si128(mixed))));
    _mm256_storeu_si256(o + 1, _mm256_add_epi32(_mm256_loadu_si256(o + 1),
                                                _mm256_cvtepi16_epi32(_mm256_extracti128_si256(mixed, 1))));
    out += 16;
    position += 8 * delta;
  }
  // Clean upper register halves before any SSE code runs again (the
  // compiler leaves this out when the function ends in a tail call); without
  // it every later SSE instruction of the process pays a transition penalty.
  _mm256_zeroupper();
  return MixRun<kWide, kBackward>(data, position, delta, n - k, out, leftGain, rightGain, last);
}

// The storing form: the frames cleared, then added into.
template <bool kWide, bool kBackward>
int64_t StoreRunAvx2(const uint8_t* data, int64_t position, int64_t delta, uint32_t n, int32_t* out,
                     int32_t leftGain, int32_t rightGain, int64_t last) {
  std::memset(out, 0, 2 * sizeof(int32_t) * static_cast<size_t>(n));
  return MixRunAvx2<kWide, kBackward>(data, position, delta, n, out, leftGain, rightGain, last);
}

}  // namespace

const MixRunFunction* Avx2Runs() {
  static constexpr MixRunFunction kRuns[8] = {
      MixRunAvx2<false, false>,   MixRunAvx2<false, true>,   MixRunAvx2<true, false>,   MixRunAvx2<true, true>,
      StoreRunAvx2<false, false>, StoreRunAvx2<false, true>, StoreRunAvx2<true, false>, StoreRunAvx2<true, true>};
  return kRuns;
}

}  // namespace tune::mix

#endif
