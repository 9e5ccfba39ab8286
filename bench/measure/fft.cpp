/*
 * Forward FFT in place: it permutes the data into bit-reversed order, then combines butterflies in
 * blocks doubling from 2 to n, so the size must be a power of two.
 */
#include "bench/measure/fft.h"

#include <numbers>
#include <utility>

namespace tune::bench {

void Fft(std::vector<std::complex<double>>& data) {
  const size_t n = data.size();
  // j holds the bit-reversed index of i, incremented from the top bit down, and swapping only when
  // i < j exchanges each pair exactly once.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(data[i], data[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2 * std::numbers::pi / static_cast<double>(len);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (size_t start = 0; start < n; start += len) {
      std::complex<double> w(1, 0);
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> a = data[start + k];
        const std::complex<double> b = data[start + k + len / 2] * w;
        data[start + k] = a + b;
        data[start + k + len / 2] = a - b;
        w *= step;
      }
    }
  }
}

}  // namespace tune::bench
