/*
 * Expands the ADPCM stream into points, each the previous 8-bit value plus the table step its
 * nibble selects.
 */
#include "convert/adpcm.h"

#include <algorithm>

namespace tune::convert {

void DecodeAdpcm(const uint8_t* p, uint64_t available, uint64_t points, std::vector<int16_t>& out) {
  out.clear();
  if (available < kAdpcmTableSize) return;
  // Each byte after the table holds two points, so 20 bytes cap the count at 8.
  const uint64_t present = std::min<uint64_t>(points, 2 * (available - kAdpcmTableSize));
  out.resize(present);
  int8_t value = 0;
  for (uint64_t i = 0; i < present; ++i) {
    const uint8_t b = p[kAdpcmTableSize + i / 2];
    const uint8_t nibble = (i & 1) ? static_cast<uint8_t>(b >> 4) : static_cast<uint8_t>(b & 15);
    value = static_cast<int8_t>(static_cast<uint8_t>(value + p[nibble]));
    out[i] = value;
  }
}

}  // namespace tune::convert
