// A small in-place radix-2 FFT for the fidelity measure.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace tune::bench {

// Transforms `data` (its size a power of two) in place, forward direction.
void Fft(std::vector<std::complex<double>>& data);

}  // namespace tune::bench
