#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tune {

// Packs any bytes into valid packed data (header with checksum and stream).
std::vector<uint8_t> PackData(const uint8_t* data, size_t size);

}  // namespace tune
