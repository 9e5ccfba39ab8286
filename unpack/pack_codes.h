// The packer's view of the stream's codes: what each costs in bits, the
// literal modes, and a parsed block as the list of its codes. Shared by the
// block parser (unpack/block_parser.h) and the stream writer (pack.cpp);
// unpack/unpack.h describes the codes themselves.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "unpack/unpack.h"

namespace tune::packer {

constexpr uint32_t kInfinite = std::numeric_limits<uint32_t>::max();

constexpr uint32_t kRawLength = 256;         // bytes of a raw block
constexpr uint32_t kMaxNearDistance = 14;    // nibble copies: distances 1..14
constexpr uint32_t kMaxShortDistance = 127;  // short references: 7-bit distance
constexpr uint32_t kMaxShortLength = 5;

// ---- code costs in bits ---------------------------------------------------

inline uint32_t GammaBits(uint32_t v) { return 2u * (static_cast<uint32_t>(std::bit_width(v)) - 1u); }

constexpr uint32_t kNibbleBits = 7;               // 001 cccc
constexpr uint32_t kShortBits = 12;               // 000 ddddddd mm
constexpr uint32_t kEndBits = 12;                 // 000 0000000 00
constexpr uint32_t kRawFirstBits = 8 + 2048 + 1;  // 001 0000 1, block, more-bit
constexpr uint32_t kRawMoreBits = 2048 + 1;

inline uint32_t RepeatBits(uint32_t length) { return 2 + 2 + GammaBits(length); }

inline uint32_t DistanceBits(uint32_t distance, uint32_t width) {
  return GammaBits((distance >> width) + 3) + width;
}

// A back-reference with an explicit distance; 0 when the length is too short
// for that distance (the length field must be at least 2).
inline uint32_t ReferenceBits(uint32_t distance, uint32_t length, uint32_t width) {
  const uint32_t bonus = LengthBonus(distance);
  if (length < bonus + 2) return 0;
  return 2 + DistanceBits(distance, width) + GammaBits(length - bonus);
}

inline uint32_t WidthFieldBits(uint32_t width) { return width < 16 ? 4 : width < 32 ? 5 : 6; }
inline uint32_t WidthChangeBits(uint32_t width) { return 12 + WidthFieldBits(width); }

// 7-bit literals cover the 128 byte values from `base` on (wrapping at 256);
// 8-bit literals have base 0 and cover everything. Width 0: no width set yet.
struct LiteralMode {
  uint8_t width = 0;
  uint8_t base = 0;
  bool operator==(const LiteralMode&) const = default;
};

inline bool Covers(LiteralMode mode, uint8_t byte) {
  return mode.width == 8 || (mode.width == 7 && static_cast<uint8_t>(byte - mode.base) < 128);
}
inline uint32_t LiteralBits(LiteralMode mode) { return 1u + mode.width; }
inline uint32_t ModeChangeBits(LiteralMode mode) { return mode.width == 8 ? 9 : 17; }

// ---- a parsed block -------------------------------------------------------

// The ways to a position of the parse; Start, ModeLiteral and ViaRaw are
// the parse's own, the others codes of the stream.
enum class Step : uint8_t {
  Start, Literal, ModeLiteral, Zero, Near, RawFirst, RawMore, ViaRaw, Short, Reference, Repeat, Mode
};

struct Code {
  Step step;
  uint8_t mode;  // Mode: index of the new literal mode
  uint32_t length;
  uint32_t distance;
};

// What a block is parsed with: its distance width and literal modes.
struct Plan {
  uint32_t offsetWidth;
  std::vector<LiteralMode> modes;  // modes[0]: the mode the block starts in
};

struct Parse {
  uint32_t cost = kInfinite;  // bits, including the width change at the start
  Plan plan;
  std::vector<Code> codes;
  uint8_t endMode = 0;
  uint32_t endLastOffset = 1;
};

}  // namespace tune::packer
