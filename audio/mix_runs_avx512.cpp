// The AVX-512 form of the mixer's inner loops: the arithmetic of the AVX2
// form (see there) on sixteen frames at once.
//
// The points come from one window of 64 bytes (32 16-bit or 64 8-bit points)
// starting at the group's lowest point, loaded under a mask that stops at the
// sample's last point (a masked load reads nothing past it), and one word or
// byte permute picks each frame's two points from it. That takes every run
// whose sixteen frames span the window: a step up to 2 points a frame for
// 16-bit points, 4.1 for 8-bit ones; the AVX2 form does the others. The
// last group of a run is computed whole and stored under a mask. The storing
// forms write their frames instead of adding them.
#include "audio/mix_frame.h"

#if TUNE_VECTOR_MIX
// GCC 12 takes the deliberately undefined pass-through operand inside its
// own AVX-512 intrinsics for an uninitialised variable.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace tune::mix {

namespace {

template <bool kWide, bool kBackward, bool kStore>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) int64_t MixRunAvx512(
    const uint8_t* data, int64_t position, int64_t delta, uint32_t n, int32_t* out, int32_t leftGain,
    int32_t rightGain, int64_t last) {
  constexpr int kBytes = kWide ? 2 : 1;                          // per point
  constexpr int kWindow = 64 / kBytes;                           // points in one load
  constexpr int32_t kMaxStep = (kWindow - 2) * 1024 / 15;        // sixteen frames and a partner in one window
  constexpr int64_t kOffGrid = (int64_t{1} << 22) - 1;
  const int64_t s64 = delta >> 22;  // the step in 1/1024 point, negative backward
  if (((position | delta) & kOffGrid) != 0 || s64 == 0 || s64 < -kMaxStep || s64 > kMaxStep ||
      static_cast<uint32_t>(leftGain) > 32767 || static_cast<uint32_t>(rightGain) > 32767) {
    return Avx2Runs()[(kStore ? 4 : 0) + (kWide ? 2 : 0) + (kBackward ? 1 : 0)](data, position, delta, n, out,
                                                                                 leftGain, rightGain, last);
  }
  const int32_t s = static_cast<int32_t>(s64);

  const __m512i steps = _mm512_mullo_epi32(
      _mm512_set1_epi32(s), _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
  const __m512i fracMask = _mm512_set1_epi32(1023);
  const __m512i coefScale = _mm512_set1_epi32(kWide ? 32 * 65535 : 65535);
  const __m512i coefBase = _mm512_set1_epi32(kWide ? 32767 : 1024);
  // Permute of the window for the frame whose point lies o points above its
  // start: words o and o + 1, or bytes o and o + 1 into the upper bytes of
  // the two halves (the lower bytes zeroed by the mask).
  const __m512i pickScale = _mm512_set1_epi32(kWide ? 0x00010001 : 0x01000100);
  const __m512i pickBase = _mm512_set1_epi32(kWide ? 0x00010000 : 0x01000000);
  constexpr __mmask64 kUpperBytes = 0xAAAAAAAAAAAAAAAAull;
  const __m512i lanes = _mm512_set4_epi32(0x0C0C0C0C, 0x08080808, 0x04040404, 0);
  const __m512i spread =
      _mm512_add_epi32(_mm512_set1_epi32(kWide ? 0x03020302 : static_cast<int32_t>(0x03800380)), lanes);
  const __m512i gains = _mm512_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(rightGain) << 16) |
                                                               static_cast<uint32_t>(leftGain)));

  for (uint32_t k = 0; k < n; k += 16) {
    const uint32_t frames = n - k < 16 ? n - k : 16;
    const int64_t p = position >> 22;  // in 1/1024 point
    const int64_t first = p >> 10;
    const int32_t frac0 = static_cast<int32_t>(p & 1023);
    const __m512i rel = _mm512_add_epi32(_mm512_set1_epi32(frac0), steps);
    const __m512i off = _mm512_srai_epi32(rel, 10);  // points above `first`
    const __m512i coef = _mm512_add_epi32(_mm512_mullo_epi32(_mm512_and_si512(rel, fracMask), coefScale), coefBase);
    // The group's lowest point: its first frame's moving forward, its last
    // (stored) frame's moving backward.
    const int32_t lowOff = kBackward ? (frac0 + static_cast<int32_t>(frames - 1) * s) >> 10 : 0;
    const int64_t low = first + lowOff;
    const int64_t room = last - low + 1;  // points from `low` to the last one
    __m512i window;
    if constexpr (kWide) {
      const __mmask32 m = room >= 32 ? ~__mmask32{0} : room <= 0 ? 0 : (__mmask32{1} << room) - 1;
      window = _mm512_maskz_loadu_epi16(m, data + 2 * low);
    } else {
      const __mmask64 m = room >= 64 ? ~__mmask64{0} : room <= 0 ? 0 : (__mmask64{1} << room) - 1;
      window = _mm512_maskz_loadu_epi8(m, data + low);
    }
    const __m512i o = kBackward ? _mm512_sub_epi32(off, _mm512_set1_epi32(lowOff)) : off;
    const __m512i pick = _mm512_add_epi32(_mm512_mullo_epi32(o, pickScale), pickBase);
    __m512i value;
    if constexpr (kWide) {
      const __m512i pairs = _mm512_permutexvar_epi16(pick, window);
      const __m512i sum =
          _mm512_add_epi32(_mm512_madd_epi16(pairs, coef), _mm512_madd_epi16(pairs, _mm512_set1_epi32(1)));
      value = _mm512_shuffle_epi8(_mm512_slli_epi32(sum, 1), spread);
    } else {
      const __m512i pairs = _mm512_maskz_permutexvar_epi8(kUpperBytes, pick, window);
      value = _mm512_shuffle_epi8(_mm512_slli_epi32(_mm512_madd_epi16(pairs, coef), 6), spread);
    }
    const __m512i mixed = _mm512_mulhi_epi16(value, gains);  // (left, right) of each frame
    const __m512i lo = _mm512_cvtepi16_epi32(_mm512_castsi512_si256(mixed));       // frames 0..7
    const __m512i hi = _mm512_cvtepi16_epi32(_mm512_extracti64x4_epi64(mixed, 1));  // frames 8..15
    if (frames == 16) {
      _mm512_storeu_si512(out, kStore ? lo : _mm512_add_epi32(_mm512_loadu_si512(out), lo));
      _mm512_storeu_si512(out + 16, kStore ? hi : _mm512_add_epi32(_mm512_loadu_si512(out + 16), hi));
    } else {
      const __mmask16 mlo = frames >= 8 ? __mmask16{0xFFFF} : static_cast<__mmask16>((1u << (2 * frames)) - 1);
      const __mmask16 mhi = frames > 8 ? static_cast<__mmask16>((1u << (2 * (frames - 8))) - 1) : __mmask16{0};
      _mm512_mask_storeu_epi32(out, mlo, kStore ? lo : _mm512_add_epi32(_mm512_maskz_loadu_epi32(mlo, out), lo));
      _mm512_mask_storeu_epi32(out + 16, mhi,
                               kStore ? hi : _mm512_add_epi32(_mm512_maskz_loadu_epi32(mhi, out + 16), hi));
    }
    out += 2 * frames;
    position += static_cast<int64_t>(frames) * delta;
  }
  return position;
}

}  // namespace

const MixRunFunction* Avx512Runs() {
  static constexpr MixRunFunction kRuns[8] = {
      MixRunAvx512<false, false, false>, MixRunAvx512<false, true, false>, MixRunAvx512<true, false, false>,
      MixRunAvx512<true, true, false>,   MixRunAvx512<false, false, true>, MixRunAvx512<false, true, true>,
      MixRunAvx512<true, false, true>,   MixRunAvx512<true, true, true>};
  return kRuns;
}

}  // namespace tune::mix

#endif
