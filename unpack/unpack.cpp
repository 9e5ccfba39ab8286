#include "unpack/unpack.h"

// Placeholder until the unpacker lands.
namespace tune {
uint32_t UnpackData(const uint8_t*, uint8_t*) { return 0; }
uint32_t PackedSize(const uint8_t*) { return 0; }
uint32_t PackedChecksum(const uint8_t*, uint32_t) { return 0; }
}  // namespace tune
