// The packer's parse of one block: the back-references of every position
// (a binary-tree match finder over the last 4 MiB), then a shortest-path
// search over the block's positions with the exact cost in bits of every
// code. The search keeps, per position and literal mode, up to four paths
// with different latest distances (the one the repeat code copies from), so
// that a dearer path that sets up a cheap repeat survives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "unpack/pack_codes.h"

namespace tune::packer {

constexpr uint32_t kNoPosition = std::numeric_limits<uint32_t>::max();
constexpr uint32_t kNiceLength = 128;   // a match this long is taken at once
constexpr uint32_t kSearchDepth = 48;   // tree nodes visited per position
constexpr uint32_t kWindow = 1u << 22;  // matches reach this far back
constexpr uint32_t kWindowMask = kWindow - 1;
constexpr uint32_t kSlots = 4;          // paths kept per position and literal mode
constexpr uint32_t kSlotMargin = 16;    // bits above the cheapest worth following

struct Match {
  uint32_t length;
  uint32_t distance;
};

// A binary search tree of the earlier positions in the window per two-byte
// prefix, ordered by the bytes that follow, newest at the root. Inserting a
// position walks its prefix's tree and yields matches of increasing length,
// each at the nearest distance the walk meets.
class MatchFinder {
 public:
  MatchFinder(const uint8_t* data, size_t size);

  // Inserts `pos` and appends its matches to `out`; returns how many.
  // Positions must be inserted (Find or Skip) in order.
  size_t Find(uint32_t pos, std::vector<Match>& out) { return Insert(pos, &out); }
  void Skip(uint32_t pos) { Insert(pos, nullptr); }

 private:
  size_t Insert(uint32_t pos, std::vector<Match>* out);

  const uint8_t* data_;
  size_t size_;
  std::vector<uint32_t> heads_;
  std::vector<uint32_t> children_;
};

// One path to a position of the parse, as the search keeps it.
struct Node {
  uint32_t cost = kInfinite;
  uint32_t lastOffset = 0;
  uint32_t from = 0;      // position (in the block) of the previous node
  uint32_t distance = 0;  // of a copy
  Step step = Step::Start;
  uint8_t fromSlot = 0;   // mode x kSlots + slot of the previous node
};

class BlockParser {
 public:
  BlockParser(const uint8_t* data, size_t size, MatchFinder& finder)
      : data_(data), size_(size), finder_(finder) {}

  // Finds the matches of positions [start, end); every position is
  // inserted into the finder, in order.
  void FindMatches(uint32_t start, uint32_t end);

  // The cheapest parse of the block by `plan`, from the latest distance and
  // distance width the stream has before it.
  Parse Run(const Plan& plan, uint32_t lastOffset, uint32_t currentWidth);

 private:
  // What the search looks at in one position of the block.
  struct Here {
    uint32_t i;                // position in the block
    const Node* nodes;         // its paths, kSlots per mode
    uint32_t ceiling;          // the dearest cost worth following
    const uint8_t* cur;        // its byte in the input
    uint32_t pos;              // ... at this position of the input
    uint32_t left;             // bytes to the block's end
    uint32_t nearDistance;     // of the nearest earlier copy of the byte within reach, 0 none
  };

  Node* Slots(std::vector<Node>& v, uint32_t at, uint32_t mode) { return &v[size_t{at} * stride_ + mode * kSlots]; }
  // Inlined: the search spends its time here.
  [[gnu::always_inline]] inline void Offer(std::vector<Node>& v, uint32_t to, uint32_t mode, const Node& n);
  void GoOnFromRaws(uint32_t i);
  bool Look(uint32_t i, Here& h) const;
  uint32_t OfferCodes(const Here& h);
  uint32_t OfferMatches(const Here& h);
  void TraceBack(uint32_t best, Parse& result) const;

  const uint8_t* data_;
  size_t size_;
  MatchFinder& finder_;
  uint32_t start_ = 0;
  uint32_t length_ = 0;
  std::vector<Match> matches_;
  std::vector<uint32_t> matchStart_;
  // The search of the running parse.
  const Plan* plan_ = nullptr;
  uint32_t modeCount_ = 0;
  uint32_t stride_ = 0;  // nodes per position
  std::vector<Node> nodes_;
  std::vector<Node> raws_;
};

}  // namespace tune::packer
