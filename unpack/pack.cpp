#include "unpack/pack.h"

// Placeholder until the packer lands.
namespace tune {
std::vector<uint8_t> PackData(const uint8_t*, size_t) { return {}; }
}  // namespace tune
