// ModPlug Tracker's 4-bit ADPCM, in which it packs the 8-bit samples of XM
// and MOD files: a table of 16 signed steps, then one nibble a point, low
// nibble first. Each point is the one before (0 before the first) plus the
// step its nibble names, wrapping in 8 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tune::convert {

constexpr size_t kAdpcmTableSize = 16;

// Bytes of table and nibbles that hold `points` points.
inline uint64_t AdpcmSize(uint64_t points) { return kAdpcmTableSize + (points + 1) / 2; }

// Unpacks `points` points from the `available` bytes at `p` (table, then
// nibbles) into `out`; the points end where the bytes do, and without a
// whole table there are none.
void DecodeAdpcm(const uint8_t* p, uint64_t available, uint64_t points, std::vector<int16_t>& out);

}  // namespace tune::convert
