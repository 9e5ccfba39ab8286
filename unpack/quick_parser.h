// The packer's quick parse of a block, for large inputs: hash chains over
// three-byte prefixes find the copies, and at each position the code that
// saves the most bits against literals is taken, after a look one position
// ahead (a longer copy there wins). The literal modes are then chosen over
// the block's literals alone (the copies do not depend on them), and runs of
// single-byte codes that cost more than raw blocks become raw blocks. The
// result is a Parse that the stream writer writes like the thorough one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "unpack/pack_codes.h"

namespace tune::packer {

constexpr uint32_t kQuickHashBits = 17;
constexpr uint32_t kQuickChainDepth = 16;    // candidates looked at per position
constexpr uint32_t kQuickNiceLength = 96;    // a copy this long ends the search
constexpr uint32_t kQuickWindow = 1u << 22;  // copies reach this far back (as the thorough parse's)

// Literal modes for a block: the mode it starts in, 8-bit, and the one or
// two 7-bit windows that cover most of the literals of an earlier parse.
std::vector<LiteralMode> ChooseModes(const Parse& parse, const uint8_t* block, LiteralMode carried);

class QuickParser {
 public:
  QuickParser(const uint8_t* data, size_t size);

  // The parse of [start, end), from the literal mode, the latest distance
  // and the distance width that the stream has before it. Blocks must come
  // in order. The plan's width is `width`; the caller may choose another
  // (the codes are valid for any).
  Parse Run(uint32_t start, uint32_t end, LiteralMode carried, uint32_t lastOffset, uint32_t width);

 private:
  struct Candidate {
    uint32_t length = 0;
    uint32_t distance = 0;
    Step step = Step::Literal;
    int32_t saving = 0;  // bits saved against 9-bit literals
  };

  void InsertUpTo(uint32_t pos);  // every position below `pos` is in the chains
  Candidate Best(uint32_t pos, uint32_t end, uint32_t lastOffset, uint32_t width);
  void ChooseLiteralModes(Parse& parse, const uint8_t* block, LiteralMode carried) const;
  void MakeRawBlocks(Parse& parse) const;

  const uint8_t* data_;
  size_t size_;
  std::vector<uint32_t> head_;
  std::vector<uint32_t> previous_;
  uint32_t inserted_ = 0;
};

}  // namespace tune::packer
