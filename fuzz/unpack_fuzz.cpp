// Any bytes as packed data through the bounded unpacker; a stream it accepts
// must agree with the trusted unpacker.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "unpack/unpack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t capacity = 1 << 16;
  std::vector<uint8_t> out(capacity);
  const tune::UnpackResult r = tune::UnpackBounded(data, size, out.data(), capacity);
  if (r.error == tune::UnpackError::None) {
    if (r.size != tune::PackedSize(data)) __builtin_trap();
    // An accepted stream is well formed, so the trusted form reads it the same.
    std::vector<uint8_t> again(capacity + 64);
    if (tune::UnpackData(data, again.data()) != r.size) __builtin_trap();
    for (uint32_t i = 0; i < r.size; ++i)
      if (again[i] != out[i]) __builtin_trap();
  }
  return 0;
}
