// Packed data: a 10-byte header ("QV", unpacked size, checksum) and an
// LZ77-type bitstream. The unpacker, and (pack.h) the packer for the tools.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tune {

inline constexpr size_t kPackedHeaderSize = 10;

// Unpacks trusted packed data. Returns the number of bytes written, or 0 for
// a null pointer, a wrong magic or a checksum mismatch.
uint32_t UnpackData(const uint8_t* source, uint8_t* destination);

// unpackedSize from the header, or 0 for a null source or a wrong magic.
uint32_t PackedSize(const uint8_t* source);

// The checksum over n bytes (0 when n < 4).
uint32_t PackedChecksum(const uint8_t* data, uint32_t n);

}  // namespace tune
