/*
 * Finds the cheapest encoding of one block of data. A match finder keeps every position in a
 * binary tree under its first two bytes and reports the ever-longer matches behind it.
 * FindMatches, which must run before Run, stores these matches per position of the block. Run then
 * computes a shortest path over the positions, with kSlots paths kept for each literal mode and
 * each told apart by their latest distance. Raw blocks advance through a second lattice, raws_,
 * and merge back into nodes_ once they end. TraceBack follows the chosen end node back to the
 * start and emits the codes in order.
 */
#include "unpack/block_parser.h"

#include <algorithm>

namespace tune::packer {

namespace {

inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t n = 0;
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

}  // namespace

// ---- the match finder -----------------------------------------------------

MatchFinder::MatchFinder(const uint8_t* data, size_t size)
    : data_(data), size_(size), heads_(1u << 16, kNoPosition), children_(2 * std::min<size_t>(size, kWindow)) {}

// Returns how many matches were appended to `out`. Each appended match is longer than the one
// before it, so a position's list ascends in length.
size_t MatchFinder::Insert(uint32_t pos, std::vector<Match>* out) {
  const size_t available = size_ - pos;
  if (available < 2) return 0;
  const uint32_t limit = static_cast<uint32_t>(std::min<size_t>(available, kNiceLength));
  const uint8_t* cur = data_ + pos;
  // The key is exactly the first two bytes, so every candidate in this tree already shares at
  // least two bytes with `cur`.
  uint32_t& head = heads_[cur[0] | (cur[1] << 8)];
  uint32_t candidate = head;
  head = pos;
  uint32_t* smaller = &children_[2 * (pos & kWindowMask)];     // where the next smaller node hangs
  uint32_t* larger = &children_[2 * (pos & kWindowMask) + 1];  // where the next larger node hangs
  uint32_t smallerLength = 0;
  uint32_t largerLength = 0;
  // Starting at 1 means that only matches of length 2 or more are ever reported.
  uint32_t bestLength = 1;
  size_t found = 0;
  for (uint32_t depth = kSearchDepth;; --depth) {
    // Hitting the end of the tree, leaving the window or running out of depth ends the search.
    // Both open links are terminated so that the tree stays well-formed.
    if (candidate == kNoPosition || pos - candidate >= kWindow || depth == 0) {
      *smaller = *larger = kNoPosition;
      break;
    }
    const uint8_t* old = data_ + candidate;
    // All nodes below both the last smaller and the last larger node share at least this many
    // leading bytes with `cur`, so that prefix is not compared again.
    uint32_t length = std::min(smallerLength, largerLength);
    if (old[length] == cur[length]) {
      while (++length < limit && old[length] == cur[length]) {}
      if (length > bestLength) {
        bestLength = length;
        if (out) {
          out->push_back({length, pos - candidate});
          ++found;
        }
        // The new position replaces the old node in the tree, which drops the old one out of the
        // search.
        if (length == limit) {
          // The same bytes as far as we look: take over its children.
          *smaller = children_[2 * (candidate & kWindowMask)];
          *larger = children_[2 * (candidate & kWindowMask) + 1];
          break;
        }
      }
    }
    // The first differing byte decides the side. A smaller candidate hangs on the smaller side,
    // and the search continues into its larger child, whose nodes may still fall on either side of
    // `cur`.
    if (old[length] < cur[length]) {
      *smaller = candidate;
      smaller = &children_[2 * (candidate & kWindowMask) + 1];
      candidate = *smaller;
      smallerLength = length;
    } else {
      *larger = candidate;
      larger = &children_[2 * (candidate & kWindowMask)];
      candidate = *larger;
      largerLength = length;
    }
  }
  return found;
}

// ---- the parse ------------------------------------------------------------

void BlockParser::FindMatches(uint32_t start, uint32_t end) {
  start_ = start;
  length_ = end - start;
  // Prefix index into matches_: position i's matches lie in [matchStart_[i], matchStart_[i+1]).
  // The final entry is set after the loop.
  matchStart_.assign(length_ + 1, 0);
  matches_.clear();
  uint32_t skipUntil = start;
  for (uint32_t pos = start; pos < end; ++pos) {
    matchStart_[pos - start] = static_cast<uint32_t>(matches_.size());
    // Positions inside a long match still enter the finder, so later positions can match against
    // them, but they get an empty range here.
    if (pos < skipUntil) {
      finder_.Skip(pos);
      continue;
    }
    const size_t found = finder_.Find(pos, matches_);
    if (found != 0 && matches_.back().length >= kNiceLength) {
      // Long enough to take as it stands: extend it and skip past it.
      Match& longest = matches_.back();
      // The extension runs up to the end of all the data, not the block's end. OfferMatches caps
      // each length at what is left of the block.
      const uint32_t limit = static_cast<uint32_t>(size_ - pos);
      longest.length += CommonLength(data_ + pos + longest.length,
                                     data_ + pos + longest.length - longest.distance,
                                     limit - longest.length);
      skipUntil = pos + longest.length;
    }
  }
  matchStart_[length_] = static_cast<uint32_t>(matches_.size());
}

Parse BlockParser::Run(const Plan& plan, uint32_t lastOffset, uint32_t currentWidth) {
  plan_ = &plan;
  modeCount_ = static_cast<uint32_t>(plan.modes.size());
  stride_ = modeCount_ * kSlots;
  // There is one Node per (position, mode, slot), flattened as position * stride_ + mode * kSlots
  // + slot. raws_ has the same layout for paths that are inside raw blocks.
  nodes_.assign((size_t{length_} + 1) * stride_, Node{});
  raws_.assign((size_t{length_} + 1) * stride_, Node{});
  // Only mode 0, slot 0 at position 0 is given a cost here.
  Node& first = nodes_[0];
  first.cost = 0;
  first.lastOffset = lastOffset;

  uint32_t skipUntil = 0;
  for (uint32_t i = 0; i <= length_; ++i) {
    // Raw runs ending at i are moved into nodes_ before position i is read. This also happens at i
    // == length_, so that a block can end in a raw block.
    GoOnFromRaws(i);
    if (i == length_) break;
    // Inside a long copy taken as it stands: nothing starts here.
    if (i < skipUntil) continue;
    Here here;
    if (!Look(i, here)) continue;
    const uint32_t repeated = OfferCodes(here);
    const uint32_t matched = OfferMatches(here);
    // Starting no paths inside a long code matches FindMatches, which recorded no matches there
    // either.
    if (std::max(repeated, matched) >= kNiceLength) skipUntil = i + std::max(repeated, matched);
  }

  Parse result;
  result.plan = plan;
  const Node* end = &nodes_[size_t{length_} * stride_];
  uint32_t best = 0;
  // The end node is the cheapest over all modes and slots. The width-change cost is added only
  // when the plan's offset width differs from the current one.
  for (uint32_t s = 1; s < stride_; ++s) {
    if (end[s].cost < end[best].cost) best = s;
  }
  result.cost = end[best].cost + (plan.offsetWidth != currentWidth ? WidthChangeBits(plan.offsetWidth) : 0);
  result.endMode = static_cast<uint8_t>(best / kSlots);
  result.endLastOffset = end[best].lastOffset;
  TraceBack(best, result);
  return result;
}

// Offers a path to the slots of (position, mode): it replaces the slot with
// the same latest distance if cheaper, else the dearest slot.
inline void BlockParser::Offer(std::vector<Node>& v, uint32_t to, uint32_t mode, const Node& n) {
  // With kSlots = 2, slots {cost 10, lo 5} and {cost 14, lo 9}, and an offer {cost 12, lo 7}, the
  // offer replaces the slot with cost 14. An offer {cost 11, lo 5} would be kept only if it beat
  // 10.
  Node* slots = Slots(v, to, mode);
  Node* worst = slots;
  for (uint32_t k = 0; k < kSlots; ++k) {
    // A slot whose cost is kInfinite never counts as holding the same distance.
    if (slots[k].cost != kInfinite && slots[k].lastOffset == n.lastOffset) {
      if (n.cost < slots[k].cost) slots[k] = n;
      return;
    }
    if (slots[k].cost > worst->cost) worst = &slots[k];
  }
  if (n.cost < worst->cost) *worst = n;
}

// Arrivals at position i by raw blocks, and raw runs that go on from there.
void BlockParser::GoOnFromRaws(uint32_t i) {
  // A raw node at i becomes a regular node at the same position (ViaRaw, `from` = i), and also
  // runs on for another kRawLength bytes at kRawMoreBits. In both cases fromSlot records the raws_
  // slot it came from.
  for (uint32_t s = 0; s < stride_; ++s) {
    const Node& raw = raws_[size_t{i} * stride_ + s];
    if (raw.cost == kInfinite) continue;
    const uint32_t m = s / kSlots;
    Offer(nodes_, i, m, {raw.cost, raw.lastOffset, i, 0, Step::ViaRaw, static_cast<uint8_t>(s)});
    if (i + kRawLength <= length_) {
      Offer(raws_, i + kRawLength, m,
            {raw.cost + kRawMoreBits, raw.lastOffset, i, 0, Step::RawMore, static_cast<uint8_t>(s)});
    }
  }
}

// What the search needs of position i; false when no path reaches it.
bool BlockParser::Look(uint32_t i, Here& h) const {
  h.i = i;
  h.nodes = &nodes_[size_t{i} * stride_];
  uint32_t cheapest = kInfinite;
  for (uint32_t s = 0; s < stride_; ++s) cheapest = std::min(cheapest, h.nodes[s].cost);
  if (cheapest == kInfinite) return false;
  // Paths that cost more than kSlotMargin above this position's cheapest path are not followed any
  // further.
  h.ceiling = cheapest + kSlotMargin;
  h.pos = start_ + i;
  h.cur = data_ + h.pos;
  h.left = length_ - i;
  h.nearDistance = 0;
  const uint8_t byte = *h.cur;
  // A zero byte has its own Zero code and gets no near distance. The backward search uses absolute
  // positions, so it can reach data before the block.
  if (byte != 0) {
    for (uint32_t d = 1; d <= kMaxNearDistance && d <= h.pos; ++d) {
      if (h.cur[-static_cast<ptrdiff_t>(d)] == byte) {
        h.nearDistance = d;
        break;
      }
    }
  }
  return true;
}

// From every path worth following: literals (in its mode or after a change
// to another), the nibble codes, a raw block and the repeats of its latest
// distance. Returns the longest repeat.
uint32_t BlockParser::OfferCodes(const Here& h) {
  const uint8_t byte = *h.cur;
  uint32_t longest = 0;
  for (uint32_t s = 0; s < stride_; ++s) {
    const Node node = h.nodes[s];
    if (node.cost > h.ceiling) continue;
    const uint32_t m = s / kSlots;
    const uint8_t slot = static_cast<uint8_t>(s);
    const uint32_t cost = node.cost;
    const uint32_t lo = node.lastOffset;
    auto to = [&](uint32_t length, uint32_t bits, Step step, uint32_t distance) {
      Offer(nodes_, h.i + length, m, {cost + bits, lo, h.i, distance, step, slot});
    };
    for (uint32_t t = 0; t < modeCount_; ++t) {
      const LiteralMode mode = plan_->modes[t];
      if (!Covers(mode, byte)) continue;
      if (t == m) {
        to(1, LiteralBits(mode), Step::Literal, 0);
      } else {
        // A literal in another mode moves the path into that mode's slots and pays the mode change
        // on top of the literal.
        Offer(nodes_, h.i + 1, t, {cost + ModeChangeBits(mode) + LiteralBits(mode), lo, h.i, 0, Step::ModeLiteral, slot});
      }
    }
    if (byte == 0) to(1, kNibbleBits, Step::Zero, 0);
    if (h.nearDistance != 0) to(1, kNibbleBits, Step::Near, h.nearDistance);
    // A raw block lands in raws_, and only becomes a node when GoOnFromRaws reaches its end.
    if (h.left >= kRawLength) {
      Offer(raws_, h.i + kRawLength, m, {cost + kRawFirstBits, lo, h.i, 0, Step::RawFirst, slot});
    }
    // The repeat source must lie inside the data, and a repeat is at least 2 bytes long. A
    // full-length comparison is extended up to the block's end.
    if (lo <= h.pos && h.left >= 2) {
      uint32_t repeat = CommonLength(h.cur, h.cur - lo, std::min(h.left, kNiceLength));
      if (repeat == kNiceLength) repeat += CommonLength(h.cur + repeat, h.cur + repeat - lo, h.left - repeat);
      // Every length up to kNiceLength is offered. Beyond that, only the full repeat length is
      // offered, with the lengths in between skipped.
      for (uint32_t l = 2; l <= repeat; ++l) {
        if (l > kNiceLength && l != repeat) l = repeat;
        to(l, RepeatBits(l), Step::Repeat, lo);
      }
      longest = std::max(longest, repeat);
    }
  }
  return longest;
}

// Matches set the latest distance, so only the cheapest path of each mode
// needs them. Lengths beyond the previous match's use this one. Returns the
// longest length offered.
uint32_t BlockParser::OfferMatches(const Here& h) {
  const Match* matches = matches_.data() + matchStart_[h.i];
  const Match* matchesEnd = matches_.data() + matchStart_[h.i + 1];
  uint32_t longest = 0;
  for (uint32_t m = 0; m < modeCount_; ++m) {
    uint32_t s = m * kSlots;
    for (uint32_t k = 1; k < kSlots; ++k) {
      if (h.nodes[m * kSlots + k].cost < h.nodes[s].cost) s = m * kSlots + k;
    }
    const uint32_t cost = h.nodes[s].cost;
    if (cost > h.ceiling) continue;
    const uint8_t slot = static_cast<uint8_t>(s);
    // Since the matches ascend in length, each one only offers the lengths from done + 1 up to its
    // own top. The shorter lengths were already offered by the earlier matches.
    uint32_t done = 1;
    for (const Match* match = matches; match != matchesEnd; ++match) {
      const uint32_t d = match->distance;
      const uint32_t top = std::min(match->length, h.left);
      for (uint32_t l = done + 1; l <= top; ++l) {
        if (l > kNiceLength && l != top) l = top;
        // A zero from ReferenceBits means the length cannot be coded at this offset width, so it
        // is left unoffered.
        if (d <= kMaxShortDistance && l <= kMaxShortLength) {
          Offer(nodes_, h.i + l, m, {cost + kShortBits, d, h.i, d, Step::Short, slot});
        } else if (const uint32_t bits = ReferenceBits(d, l, plan_->offsetWidth)) {
          Offer(nodes_, h.i + l, m, {cost + bits, d, h.i, d, Step::Reference, slot});
        }
      }
      done = std::max(done, top);
    }
    // The value is at least 1, because `done` never drops below its starting value.
    longest = std::max(longest, done);
  }
  return longest;
}

// The codes of the path that ends in slot `best` of the block's end, walked
// back to its start.
void BlockParser::TraceBack(uint32_t best, Parse& result) const {
  uint32_t i = length_;
  uint32_t s = best;
  bool inRaw = false;
  for (;;) {
    const Node& n = (inRaw ? raws_ : nodes_)[size_t{i} * stride_ + s];
    // The walk stops at the Start node in nodes_, which is reached only by going back through
    // `from` links.
    if (!inRaw && n.step == Step::Start) break;
    switch (n.step) {
      // The raw node sits at the same position, so no code is emitted and `i` stays the same.
      case Step::ViaRaw:
        inRaw = true;
        s = n.fromSlot;
        continue;
      // The first block of a raw run leads back into nodes_, while RawMore stays in raws_.
      case Step::RawFirst:
        result.codes.push_back({Step::RawFirst, 0, kRawLength, 0});
        inRaw = false;
        break;
      case Step::RawMore:
        result.codes.push_back({Step::RawMore, 0, kRawLength, 0});
        break;
      // The codes are pushed in reverse, so after the final reversal the Mode code comes before
      // its literal. s / kSlots is the mode this node belongs to.
      case Step::ModeLiteral:
        result.codes.push_back({Step::Literal, 0, 1, 0});
        result.codes.push_back({Step::Mode, static_cast<uint8_t>(s / kSlots), 0, 0});
        break;
      default:
        // The length is the distance from the node this code started at.
        result.codes.push_back({n.step, 0, i - n.from, n.distance});
        break;
    }
    s = n.fromSlot;
    i = n.from;
  }
  std::reverse(result.codes.begin(), result.codes.end());
}

}  // namespace tune::packer
