// Packed data: a 10-byte header ("QV", unpacked size, checksum) and an
// LZ77-type bitstream. The unpacker, and (pack.h) the packer for the tools.
//
// The stream is read as 32-bit little-endian words, each from its most
// significant bit down. Codes, by their prefix bits:
//   1        literal: literalWidth bits v, writes (v + literalBase) mod 256
//   01       back-reference: gamma g; g = 2: gamma n, repeat n bytes from
//            lastOffset; g >= 3: offsetWidth low bits, gamma n,
//            d = (g - 3) << offsetWidth | low, copy n + bonus(d) bytes
//   001      4 bits c: 1 zero byte; 2..15 one byte from distance c - 1;
//            0 then 1: raw 256-byte blocks (a 1 bit after a block: another);
//            0 then 0: literal width 7 + w (1 bit), base 8 bits when w = 0
//   000      7 bits d, 2 bits m: d != 0 short back-reference of m + 2 bytes;
//            d = 0, m != 0: offsetWidth = next m + 3 bits; d = 0, m = 0: end
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tune {

inline constexpr size_t kPackedHeaderSize = 10;
inline constexpr uint8_t kPackedMagic[2] = {0x51, 0x56};  // "QV"

// What a back-reference with an explicit distance adds to its coded length
// (the unpacker adds it, the packer takes it off). Always inlined, as it was
// when each side had its own copy: the engine's unpacker should not grow a
// call for it.
[[gnu::always_inline]] inline uint32_t LengthBonus(uint32_t distance) {
  if (distance <= 0x7F) return 4;
  if (distance < 0x27F) return 0;
  if (distance < 0x37FF) return 1;
  if (distance < 0x10000) return 2;
  return 3;
}

// Unpacks trusted packed data. Returns the number of bytes written, or 0 for
// a null pointer, a wrong magic or a checksum mismatch. The stream is
// trusted: nothing bounds the output or the reading of the source.
uint32_t UnpackData(const uint8_t* source, uint8_t* destination);

// unpackedSize from the header, or 0 for a null source or a wrong magic.
uint32_t PackedSize(const uint8_t* source);

// The checksum over n bytes (0 when n < 4).
uint32_t PackedChecksum(const uint8_t* data, uint32_t n);

// Why a stream was refused by UnpackBounded.
enum class UnpackError : uint8_t {
  None,
  BadMagic,             // fewer than 2 bytes, or they are not "QV"
  SourceEnded,          // header, a code or the end code lies past the source
  OutputOverflow,       // the stream writes more than the destination holds
  BadDistance,          // a copy from distance 0 or from before the start
  LiteralBeforeWidth,   // a literal before the first literal-width change
  BadDistanceWidth,     // an explicit distance with offsetWidth 0 or above 31
  SizeMismatch,         // the stream decodes to a size other than unpackedSize
  ChecksumMismatch,     // the unpacked bytes do not match the stored checksum
};

// One line of text for an error ("checksum mismatch"), never null.
const char* UnpackErrorText(UnpackError error);

// The codes of the stream, for counting what a stream uses.
enum class PackedCode : uint8_t {
  Literal7,           // a literal while the width is 7
  Literal8,           // a literal while the width is 8 (or not set)
  Repeat,             // 01 with g = 2
  BackReference,      // 01 with an explicit distance
  ZeroByte,           // 001 0001
  NearCopy,           // 001 c, c = 2..15
  RawBlock,           // counted per 256-byte block
  LiteralWidth,       // literal-width change
  ShortReference,     // 000 d m, d != 0
  DistanceWidth,      // distance-width change
  End,
};
inline constexpr size_t kPackedCodeCount = 11;

struct PackedCodeStats {
  std::array<uint32_t, kPackedCodeCount> counts{};
  uint32_t& operator[](PackedCode code) { return counts[static_cast<size_t>(code)]; }
  uint32_t operator[](PackedCode code) const { return counts[static_cast<size_t>(code)]; }
};

struct UnpackResult {
  uint32_t size = 0;  // bytes written; 0 whenever error is not None
  UnpackError error = UnpackError::None;
};

// Unpacks untrusted packed data of `sourceSize` bytes into at most
// `capacity` bytes. A stream is accepted only if it decodes within both
// bounds to exactly unpackedSize bytes, ends with the end code, and passes
// its checksum (when not 0); anything else gives size 0 and the reason.
// `stats`, when given, counts the codes read.
UnpackResult UnpackBounded(const uint8_t* source, size_t sourceSize, uint8_t* destination,
                           size_t capacity, PackedCodeStats* stats = nullptr);

}  // namespace tune
