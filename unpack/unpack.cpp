#include "unpack/unpack.h"

#include <cstring>

namespace tune {
namespace {

inline uint32_t LoadWord(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline bool HasMagic(const uint8_t* p) { return p[0] == kPackedMagic[0] && p[1] == kPackedMagic[1]; }

// The one decoding loop. With kChecked false it trusts the stream and the
// bounds are ignored; with kChecked true every read of the source, every
// write and every distance is checked, and the first fault ends the call.
// On return `out` is the write position.
template <bool kChecked>
UnpackError DecodeStream(const uint8_t* source, const uint8_t* sourceEnd, uint8_t* destination,
                         uint8_t* destinationEnd, uint8_t*& outResult, PackedCodeStats* stats) {
  const uint8_t* in = source + kPackedHeaderSize;
  uint32_t bits = 0x80000000u;  // shift register; the lowest set bit is the sentinel
  bool sourceEnded = false;     // checked form: a word past the end was needed
  uint8_t* out = destination;
  uint32_t lastOffset = 1;
  uint32_t offsetWidth = 8;
  uint32_t literalWidth = 0;  // 0: not set yet
  uint8_t literalBase = 0;

  // Past the end of the source the checked form reads zero bits, which end
  // every code quickly (they spell the end code); the fault is reported
  // after the code.
  auto bit = [&]() __attribute__((always_inline)) -> uint32_t {
    uint32_t b = bits >> 31;
    bits <<= 1;
    if (bits == 0) [[unlikely]] {
      uint32_t word = 0;
      if constexpr (kChecked) {
        if (sourceEnd - in >= 4) {
          word = LoadWord(in);
          in += 4;
        } else {
          sourceEnded = true;
        }
      } else {
        word = LoadWord(in);
        in += 4;
      }
      b = word >> 31;
      bits = (word << 1) | 1u;
    }
    return b;
  };
  // width bits, the first taken the most significant. When the register
  // still holds them above its sentinel they are taken at once.
  auto value = [&](uint32_t width) __attribute__((always_inline)) -> uint32_t {
    if (width - 1 < 31 && (bits & ((1u << (32 - width)) - 1)) != 0) {
      const uint32_t v = bits >> (32 - width);
      bits <<= width;
      return v;
    }
    uint32_t v = 0;
    for (uint32_t k = 0; k < width; ++k) v = (v << 1) | bit();
    return v;
  };
  auto gamma = [&]() __attribute__((always_inline)) -> uint32_t {
    uint32_t v = 1;
    do {
      v = (v << 1) | bit();
    } while (bit());
    return v;
  };
  auto count = [&](PackedCode code) __attribute__((always_inline)) {
    if constexpr (kChecked) {
      if (stats) ++(*stats)[code];
    }
  };
  // Copies n bytes from d bytes behind the write position, lowest first.
  auto copy = [&](uint32_t d, uint32_t n) __attribute__((always_inline)) -> UnpackError {
    if constexpr (kChecked) {
      if (d == 0 || d > static_cast<size_t>(out - destination)) return UnpackError::BadDistance;
      if (n > static_cast<size_t>(destinationEnd - out)) return UnpackError::OutputOverflow;
    }
    const uint8_t* from = out - d;
    if (d >= n) {
      std::memcpy(out, from, n);  // no overlap: same as the byte loop
      out += n;
    } else if (d == 1) {
      std::memset(out, *from, n);
      out += n;
    } else {
      for (uint32_t k = 0; k < n; ++k) *out++ = *from++;
    }
    return UnpackError::None;
  };
  auto room = [&](size_t n) __attribute__((always_inline)) -> bool {
    if constexpr (kChecked) return n <= static_cast<size_t>(destinationEnd - out);
    return true;
  };

  UnpackError error = UnpackError::None;
  for (;;) {
    if constexpr (kChecked) {
      if (sourceEnded) {
        error = UnpackError::SourceEnded;
        break;
      }
    }
    if (bit()) {  // 1: literal
      count(literalWidth == 7 ? PackedCode::Literal7 : PackedCode::Literal8);
      if constexpr (kChecked) {
        if (literalWidth == 0) {
          error = UnpackError::LiteralBeforeWidth;
          break;
        }
        if (!room(1)) {
          error = UnpackError::OutputOverflow;
          break;
        }
      }
      *out++ = static_cast<uint8_t>(value(literalWidth) + literalBase);
      continue;
    }
    if (bit()) {  // 01: back-reference
      const uint32_t g = gamma();
      uint32_t d = lastOffset;
      uint32_t n;
      if (g == 2) {
        count(PackedCode::Repeat);
        n = gamma();
      } else {
        count(PackedCode::BackReference);
        if constexpr (kChecked) {
          if (offsetWidth == 0 || offsetWidth > 31) {
            error = UnpackError::BadDistanceWidth;
            break;
          }
        }
        const uint32_t low = value(offsetWidth);
        d = ((g - 3) << offsetWidth) | low;
        lastOffset = d;
        n = gamma() + LengthBonus(d);
      }
      error = copy(d, n);
      if (error != UnpackError::None) break;
      continue;
    }
    if (bit()) {  // 001: nibble code
      const uint32_t c = value(4);
      if (c == 1) {
        count(PackedCode::ZeroByte);
        if (!room(1)) {
          error = UnpackError::OutputOverflow;
          break;
        }
        *out++ = 0;
      } else if (c >= 2) {
        count(PackedCode::NearCopy);
        error = copy(c - 1, 1);
        if (error != UnpackError::None) break;
      } else if (bit()) {  // raw blocks
        do {
          count(PackedCode::RawBlock);
          if (!room(256)) {
            error = UnpackError::OutputOverflow;
            break;
          }
          for (int k = 0; k < 256; ++k) *out++ = static_cast<uint8_t>(value(8));
        } while (bit());
        if (error != UnpackError::None) break;
      } else {  // literal-width change
        count(PackedCode::LiteralWidth);
        if (bit()) {
          literalWidth = 8;
          literalBase = 0;
        } else {
          literalWidth = 7;
          literalBase = static_cast<uint8_t>(value(8));
        }
      }
      continue;
    }
    // 000
    const uint32_t d = value(7);
    const uint32_t m = value(2);
    if (d != 0) {
      count(PackedCode::ShortReference);
      lastOffset = d;
      error = copy(d, m + 2);
      if (error != UnpackError::None) break;
      continue;
    }
    if (m == 0) {
      count(PackedCode::End);
      break;
    }
    count(PackedCode::DistanceWidth);
    offsetWidth = value(m + 3);
  }
  // A code cut short by the end of the source is reported as such, whatever
  // its zero bits went on to do.
  if (kChecked && sourceEnded) error = UnpackError::SourceEnded;
  outResult = out;
  return error;
}

}  // namespace

uint32_t PackedChecksum(const uint8_t* data, uint32_t n) {
  if (n < 4) return 0;
  uint32_t sum = 0;
  auto add = [&sum](uint32_t w) {
    sum += w;
    sum ^= ((w << 1) | (w >> 31)) + 1u;
  };
  uint32_t offset = 0;
  for (; n - offset >= 4; offset += 4) add(LoadWord(data + offset));
  if (offset != n) add(LoadWord(data + n - 4));
  return sum;
}

uint32_t PackedSize(const uint8_t* source) {
  if (source == nullptr || !HasMagic(source)) return 0;
  return LoadWord(source + 2);
}

uint32_t UnpackData(const uint8_t* source, uint8_t* destination) {
  if (source == nullptr || destination == nullptr) return 0;
  if (!HasMagic(source)) return 0;
  uint8_t* out = destination;
  DecodeStream<false>(source, nullptr, destination, nullptr, out, nullptr);
  const uint32_t checksum = LoadWord(source + 6);
  if (checksum != 0 && PackedChecksum(destination, LoadWord(source + 2)) != checksum) return 0;
  return static_cast<uint32_t>(out - destination);
}

UnpackResult UnpackBounded(const uint8_t* source, size_t sourceSize, uint8_t* destination,
                           size_t capacity, PackedCodeStats* stats) {
  if (source == nullptr) sourceSize = 0;
  if (destination == nullptr) capacity = 0;
  if (sourceSize < 2 || !HasMagic(source)) return {0, UnpackError::BadMagic};
  if (sourceSize < kPackedHeaderSize) return {0, UnpackError::SourceEnded};
  uint8_t* out = destination;
  const UnpackError error = DecodeStream<true>(source, source + sourceSize, destination,
                                               destination + capacity, out, stats);
  if (error != UnpackError::None) return {0, error};
  const size_t written = static_cast<size_t>(out - destination);
  const uint32_t unpackedSize = LoadWord(source + 2);
  if (written != unpackedSize) return {0, UnpackError::SizeMismatch};
  const uint32_t checksum = LoadWord(source + 6);
  if (checksum != 0 && PackedChecksum(destination, unpackedSize) != checksum) {
    return {0, UnpackError::ChecksumMismatch};
  }
  return {unpackedSize, UnpackError::None};
}

const char* UnpackErrorText(UnpackError error) {
  switch (error) {
    case UnpackError::None: return "no error";
    case UnpackError::BadMagic: return "not packed data (no \"QV\" magic)";
    case UnpackError::SourceEnded: return "packed data ends early (missing data or end code)";
    case UnpackError::OutputOverflow: return "stream writes more than the destination holds";
    case UnpackError::BadDistance: return "stream copies from distance 0 or before the start";
    case UnpackError::LiteralBeforeWidth: return "stream has a literal before its first literal-width change";
    case UnpackError::BadDistanceWidth: return "stream uses a distance width of 0 or above 31";
    case UnpackError::SizeMismatch: return "stream decodes to a size other than the header's";
    case UnpackError::ChecksumMismatch: return "checksum mismatch";
  }
  return "unknown error";
}

}  // namespace tune
