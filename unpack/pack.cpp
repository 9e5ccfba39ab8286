#include "unpack/pack.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

#include "unpack/unpack.h"

// The packer reads the input in blocks of 16 KiB. For each block it finds,
// at every position, the back-references of increasing length with the
// nearest distance (a binary-tree match finder over the last 4 MiB), then
// runs a shortest-path search over the block's positions with the exact cost
// in bits of every code. The search keeps, per position and literal mode, up
// to four paths with different latest distances (the one the repeat code
// copies from), so that a dearer path that sets up a cheap repeat survives.
// The block's distance width and its literal windows are chosen by parsing
// it more than once: first with 8-bit literals and the current width, then
// with the width and the 7-bit windows that suit what that parse used.
namespace tune {
namespace {

constexpr uint32_t kNoPosition = std::numeric_limits<uint32_t>::max();
constexpr uint32_t kInfinite = std::numeric_limits<uint32_t>::max();

constexpr uint32_t kBlockLength = 1u << 14;  // positions per parse block
constexpr uint32_t kNiceLength = 128;        // a match this long is taken at once
constexpr uint32_t kSearchDepth = 48;        // tree nodes visited per position
constexpr uint32_t kWindow = 1u << 22;       // matches reach this far back
constexpr uint32_t kWindowMask = kWindow - 1;
constexpr uint32_t kSlots = 4;         // paths kept per position and literal mode
constexpr uint32_t kSlotMargin = 16;   // bits above the cheapest worth following
constexpr uint32_t kRawLength = 256;
constexpr uint32_t kMaxNearDistance = 14;    // nibble copies: distances 1..14
constexpr uint32_t kMaxShortDistance = 127;  // short references: 7-bit distance
constexpr uint32_t kMaxShortLength = 5;

// ---- code costs in bits ---------------------------------------------------

inline uint32_t GammaBits(uint32_t v) { return 2u * (static_cast<uint32_t>(std::bit_width(v)) - 1u); }

constexpr uint32_t kNibbleBits = 7;          // 001 cccc
constexpr uint32_t kShortBits = 12;          // 000 ddddddd mm
constexpr uint32_t kEndBits = 12;            // 000 0000000 00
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

// ---- the bit writer -------------------------------------------------------

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}

  void Put(uint32_t value, uint32_t count) {
    for (uint32_t k = count; k-- > 0;) PutBit((value >> k) & 1u);
  }
  void PutBit(uint32_t bit) {
    word_ = (word_ << 1) | bit;
    if (++filled_ == 32) Flush();
  }
  // The bits below the leading 1, each followed by a continue-bit.
  void Gamma(uint32_t value) {
    for (int k = std::bit_width(value) - 2; k >= 0; --k) {
      PutBit((value >> k) & 1u);
      PutBit(k > 0 ? 1u : 0u);
    }
  }
  void Finish() {
    if (filled_ != 0) {
      word_ <<= 32 - filled_;
      Flush();
    }
  }

 private:
  void Flush() {
    for (int k = 0; k < 4; ++k) out_.push_back(static_cast<uint8_t>(word_ >> (8 * k)));
    word_ = 0;
    filled_ = 0;
  }

  std::vector<uint8_t>& out_;
  uint32_t word_ = 0;
  uint32_t filled_ = 0;
};

// ---- the match finder -----------------------------------------------------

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
  MatchFinder(const uint8_t* data, size_t size)
      : data_(data), size_(size), heads_(1u << 16, kNoPosition), children_(2 * std::min<size_t>(size, kWindow)) {}

  // Inserts `pos` and appends its matches to `out`; returns how many.
  // Positions must be inserted (Find or Skip) in order.
  size_t Find(uint32_t pos, std::vector<Match>& out) { return Insert(pos, &out); }
  void Skip(uint32_t pos) { Insert(pos, nullptr); }

 private:
  size_t Insert(uint32_t pos, std::vector<Match>* out) {
    const size_t available = size_ - pos;
    if (available < 2) return 0;
    const uint32_t limit = static_cast<uint32_t>(std::min<size_t>(available, kNiceLength));
    const uint8_t* cur = data_ + pos;
    uint32_t& head = heads_[cur[0] | (cur[1] << 8)];
    uint32_t candidate = head;
    head = pos;
    uint32_t* smaller = &children_[2 * (pos & kWindowMask)];     // where the next smaller node hangs
    uint32_t* larger = &children_[2 * (pos & kWindowMask) + 1];  // where the next larger node hangs
    uint32_t smallerLength = 0;
    uint32_t largerLength = 0;
    uint32_t bestLength = 1;
    size_t found = 0;
    for (uint32_t depth = kSearchDepth;; --depth) {
      if (candidate == kNoPosition || pos - candidate >= kWindow || depth == 0) {
        *smaller = *larger = kNoPosition;
        break;
      }
      const uint8_t* old = data_ + candidate;
      uint32_t length = std::min(smallerLength, largerLength);
      if (old[length] == cur[length]) {
        while (++length < limit && old[length] == cur[length]) {}
        if (length > bestLength) {
          bestLength = length;
          if (out) {
            out->push_back({length, pos - candidate});
            ++found;
          }
          if (length == limit) {
            // The same bytes as far as we look: take over its children.
            *smaller = children_[2 * (candidate & kWindowMask)];
            *larger = children_[2 * (candidate & kWindowMask) + 1];
            break;
          }
        }
      }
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

  const uint8_t* data_;
  size_t size_;
  std::vector<uint32_t> heads_;
  std::vector<uint32_t> children_;
};

inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t n = 0;
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// ---- the parse ------------------------------------------------------------

enum class Step : uint8_t {
  Start, Literal, ModeLiteral, Zero, Near, RawFirst, RawMore, ViaRaw, Short, Reference, Repeat, Mode
};

struct Node {
  uint32_t cost = kInfinite;
  uint32_t lastOffset = 0;
  uint32_t from = 0;      // position (in the block) of the previous node
  uint32_t distance = 0;  // of a copy
  Step step = Step::Start;
  uint8_t fromSlot = 0;   // mode x kSlots + slot of the previous node
};

struct Code {
  Step step;
  uint8_t mode;  // Mode: index of the new literal mode
  uint32_t length;
  uint32_t distance;
};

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

class BlockParser {
 public:
  BlockParser(const uint8_t* data, size_t size, MatchFinder& finder)
      : data_(data), size_(size), finder_(finder) {}

  // Finds the matches of positions [start, end); every position is
  // inserted into the finder, in order.
  void FindMatches(uint32_t start, uint32_t end) {
    start_ = start;
    length_ = end - start;
    matchStart_.assign(length_ + 1, 0);
    matches_.clear();
    uint32_t skipUntil = start;
    for (uint32_t pos = start; pos < end; ++pos) {
      matchStart_[pos - start] = static_cast<uint32_t>(matches_.size());
      if (pos < skipUntil) {
        finder_.Skip(pos);
        continue;
      }
      const size_t found = finder_.Find(pos, matches_);
      if (found != 0 && matches_.back().length >= kNiceLength) {
        // Long enough to take as it stands: extend it and skip past it.
        Match& longest = matches_.back();
        const uint32_t limit = static_cast<uint32_t>(size_ - pos);
        longest.length += CommonLength(data_ + pos + longest.length,
                                       data_ + pos + longest.length - longest.distance,
                                       limit - longest.length);
        skipUntil = pos + longest.length;
      }
    }
    matchStart_[length_] = static_cast<uint32_t>(matches_.size());
  }

  Parse Run(const Plan& plan, uint32_t lastOffset, uint32_t currentWidth) {
    const uint32_t modeCount = static_cast<uint32_t>(plan.modes.size());
    const uint32_t width = plan.offsetWidth;
    const uint32_t stride = modeCount * kSlots;  // nodes per position
    nodes_.assign((size_t{length_} + 1) * stride, Node{});
    raws_.assign((size_t{length_} + 1) * stride, Node{});
    Node& first = nodes_[0];
    first.cost = 0;
    first.lastOffset = lastOffset;

    // Offers a path to the slots of (position, mode): it replaces the slot
    // with the same latest distance if cheaper, else the dearest slot.
    auto offer = [&](std::vector<Node>& v, uint32_t to, uint32_t m, const Node& n) {
      Node* slots = &v[size_t{to} * stride + m * kSlots];
      Node* worst = slots;
      for (uint32_t k = 0; k < kSlots; ++k) {
        if (slots[k].cost != kInfinite && slots[k].lastOffset == n.lastOffset) {
          if (n.cost < slots[k].cost) slots[k] = n;
          return;
        }
        if (slots[k].cost > worst->cost) worst = &slots[k];
      }
      if (n.cost < worst->cost) *worst = n;
    };

    uint32_t skipUntil = 0;
    for (uint32_t i = 0; i <= length_; ++i) {
      // Arrivals by raw blocks, and raw runs that go on.
      for (uint32_t s = 0; s < stride; ++s) {
        const Node& raw = raws_[size_t{i} * stride + s];
        if (raw.cost == kInfinite) continue;
        const uint32_t m = s / kSlots;
        offer(nodes_, i, m, {raw.cost, raw.lastOffset, i, 0, Step::ViaRaw, static_cast<uint8_t>(s)});
        if (i + kRawLength <= length_) {
          offer(raws_, i + kRawLength, m,
                {raw.cost + kRawMoreBits, raw.lastOffset, i, 0, Step::RawMore, static_cast<uint8_t>(s)});
        }
      }
      if (i == length_) break;
      // Inside a long copy taken as it stands: nothing starts here.
      if (i < skipUntil) continue;

      const Node* here = &nodes_[size_t{i} * stride];
      uint32_t cheapest = kInfinite;
      for (uint32_t s = 0; s < stride; ++s) cheapest = std::min(cheapest, here[s].cost);
      if (cheapest == kInfinite) continue;
      const uint32_t ceiling = cheapest + kSlotMargin;

      const uint32_t pos = start_ + i;
      const uint8_t* cur = data_ + pos;
      const uint32_t left = length_ - i;
      const uint8_t byte = *cur;
      uint32_t nearDistance = 0;
      if (byte != 0) {
        for (uint32_t d = 1; d <= kMaxNearDistance && d <= pos; ++d) {
          if (cur[-static_cast<ptrdiff_t>(d)] == byte) {
            nearDistance = d;
            break;
          }
        }
      }
      const Match* matches = matches_.data() + matchStart_[i];
      const Match* matchesEnd = matches_.data() + matchStart_[i + 1];
      uint32_t longest = 0;  // of the repeats and matches

      for (uint32_t s = 0; s < stride; ++s) {
        const Node node = here[s];
        if (node.cost > ceiling) continue;
        const uint32_t m = s / kSlots;
        const uint8_t slot = static_cast<uint8_t>(s);
        const uint32_t cost = node.cost;
        const uint32_t lo = node.lastOffset;
        auto to = [&](uint32_t length, uint32_t bits, Step step, uint32_t distance) {
          offer(nodes_, i + length, m, {cost + bits, lo, i, distance, step, slot});
        };
        // Literals, in this mode or after a change to another.
        for (uint32_t t = 0; t < modeCount; ++t) {
          if (!Covers(plan.modes[t], byte)) continue;
          if (t == m) {
            to(1, LiteralBits(plan.modes[t]), Step::Literal, 0);
          } else {
            offer(nodes_, i + 1, t,
                  {cost + ModeChangeBits(plan.modes[t]) + LiteralBits(plan.modes[t]), lo, i, 0,
                   Step::ModeLiteral, slot});
          }
        }
        if (byte == 0) to(1, kNibbleBits, Step::Zero, 0);
        if (nearDistance != 0) to(1, kNibbleBits, Step::Near, nearDistance);
        if (left >= kRawLength) {
          offer(raws_, i + kRawLength, m, {cost + kRawFirstBits, lo, i, 0, Step::RawFirst, slot});
        }
        // The repeat of the latest distance.
        if (lo <= pos && left >= 2) {
          uint32_t repeat = CommonLength(cur, cur - lo, std::min(left, kNiceLength));
          if (repeat == kNiceLength) repeat += CommonLength(cur + repeat, cur + repeat - lo, left - repeat);
          for (uint32_t l = 2; l <= repeat; ++l) {
            if (l > kNiceLength && l != repeat) l = repeat;
            to(l, RepeatBits(l), Step::Repeat, lo);
          }
          longest = std::max(longest, repeat);
        }
      }

      // Matches set the latest distance, so only the cheapest path of each
      // mode needs them. Lengths beyond the previous match's use this one.
      for (uint32_t m = 0; m < modeCount; ++m) {
        uint32_t s = m * kSlots;
        for (uint32_t k = 1; k < kSlots; ++k) {
          if (here[m * kSlots + k].cost < here[s].cost) s = m * kSlots + k;
        }
        const uint32_t cost = here[s].cost;
        if (cost > ceiling) continue;
        const uint8_t slot = static_cast<uint8_t>(s);
        uint32_t done = 1;
        for (const Match* match = matches; match != matchesEnd; ++match) {
          const uint32_t d = match->distance;
          const uint32_t top = std::min(match->length, left);
          for (uint32_t l = done + 1; l <= top; ++l) {
            if (l > kNiceLength && l != top) l = top;
            if (d <= kMaxShortDistance && l <= kMaxShortLength) {
              offer(nodes_, i + l, m, {cost + kShortBits, d, i, d, Step::Short, slot});
            } else if (const uint32_t bits = ReferenceBits(d, l, width)) {
              offer(nodes_, i + l, m, {cost + bits, d, i, d, Step::Reference, slot});
            }
          }
          done = std::max(done, top);
        }
        longest = std::max(longest, done);
      }
      if (longest >= kNiceLength) skipUntil = i + longest;
    }

    Parse result;
    result.plan = plan;
    const Node* end = &nodes_[size_t{length_} * stride];
    uint32_t best = 0;
    for (uint32_t s = 1; s < stride; ++s) {
      if (end[s].cost < end[best].cost) best = s;
    }
    result.cost = end[best].cost + (width != currentWidth ? WidthChangeBits(width) : 0);
    result.endMode = static_cast<uint8_t>(best / kSlots);
    result.endLastOffset = end[best].lastOffset;

    // Walk back from the end.
    uint32_t i = length_;
    uint32_t s = best;
    bool inRaw = false;
    for (;;) {
      const Node& n = (inRaw ? raws_ : nodes_)[size_t{i} * stride + s];
      if (!inRaw && n.step == Step::Start) break;
      switch (n.step) {
        case Step::ViaRaw:
          inRaw = true;
          s = n.fromSlot;
          continue;
        case Step::RawFirst:
          result.codes.push_back({Step::RawFirst, 0, kRawLength, 0});
          inRaw = false;
          break;
        case Step::RawMore:
          result.codes.push_back({Step::RawMore, 0, kRawLength, 0});
          break;
        case Step::ModeLiteral:
          result.codes.push_back({Step::Literal, 0, 1, 0});
          result.codes.push_back({Step::Mode, static_cast<uint8_t>(s / kSlots), 0, 0});
          break;
        default:
          result.codes.push_back({n.step, 0, i - n.from, n.distance});
          break;
      }
      s = n.fromSlot;
      i = n.from;
    }
    std::reverse(result.codes.begin(), result.codes.end());
    return result;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  MatchFinder& finder_;
  uint32_t start_ = 0;
  uint32_t length_ = 0;
  std::vector<Match> matches_;
  std::vector<uint32_t> matchStart_;
  std::vector<Node> nodes_;
  std::vector<Node> raws_;
};

// The distance width that codes the parse's explicit distances cheapest,
// counting the change from the current width.
uint32_t ChooseOffsetWidth(const Parse& parse, uint32_t currentWidth) {
  uint64_t bestCost = std::numeric_limits<uint64_t>::max();
  uint32_t best = currentWidth;
  for (uint32_t w = 1; w <= 31; ++w) {
    uint64_t cost = w != currentWidth ? WidthChangeBits(w) : 0;
    for (const Code& code : parse.codes) {
      if (code.step == Step::Reference) cost += DistanceBits(code.distance, w);
    }
    if (cost < bestCost) {
      bestCost = cost;
      best = w;
    }
  }
  return best;
}

// The 7-bit window that covers most of the given byte counts.
uint8_t BestWindow(const std::array<uint32_t, 256>& counts, uint32_t* covered) {
  uint32_t sum = 0;
  for (uint32_t k = 0; k < 128; ++k) sum += counts[k];
  uint32_t best = sum;
  uint8_t bestBase = 0;
  for (uint32_t b = 1; b < 256; ++b) {
    sum = sum - counts[b - 1] + counts[(b + 127) & 255];
    if (sum > best) {
      best = sum;
      bestBase = static_cast<uint8_t>(b);
    }
  }
  if (covered) *covered = best;
  return bestBase;
}

// Literal modes for a block: the mode it starts in, 8-bit, and the one or
// two 7-bit windows that cover most of the literals of an earlier parse.
std::vector<LiteralMode> ChooseModes(const Parse& parse, const uint8_t* block, LiteralMode carried) {
  std::array<uint32_t, 256> counts{};
  uint32_t offset = 0;
  for (const Code& code : parse.codes) {
    if (code.step == Step::Literal) ++counts[block[offset]];
    offset += code.length;
  }
  std::vector<LiteralMode> modes{carried};
  auto add = [&modes](LiteralMode mode) {
    if (std::find(modes.begin(), modes.end(), mode) == modes.end()) modes.push_back(mode);
  };
  add({8, 0});
  uint32_t covered = 0;
  const uint8_t first = BestWindow(counts, &covered);
  if (covered != 0) {
    add({7, first});
    for (uint32_t k = 0; k < 128; ++k) counts[(first + k) & 255] = 0;
    const uint8_t second = BestWindow(counts, &covered);
    if (covered != 0) add({7, second});
  }
  return modes;
}

class StreamWriter {
 public:
  explicit StreamWriter(std::vector<uint8_t>& out) : bits_(out) {}

  // Writes a block's codes; `block` is where the block starts in the input.
  void Write(const Parse& parse, const uint8_t* block) {
    if (parse.plan.offsetWidth != offsetWidth_) {
      offsetWidth_ = parse.plan.offsetWidth;
      bits_.Put(0, 3 + 7);
      const uint32_t field = WidthFieldBits(offsetWidth_);
      bits_.Put(field - 3, 2);
      bits_.Put(offsetWidth_, field);
    }
    const std::vector<LiteralMode>& modes = parse.plan.modes;
    const uint8_t* p = block;
    for (size_t k = 0; k < parse.codes.size(); ++k) {
      const Code& code = parse.codes[k];
      switch (code.step) {
        case Step::Literal:
          bits_.PutBit(1);
          bits_.Put(static_cast<uint8_t>(*p - mode_.base), mode_.width);
          break;
        case Step::Zero:
          bits_.Put(0b0010001, 7);
          break;
        case Step::Near:
          bits_.Put(0b001, 3);
          bits_.Put(code.distance + 1, 4);
          break;
        case Step::RawFirst:
        case Step::RawMore:
          if (code.step == Step::RawFirst) bits_.Put(0b00100001, 8);
          for (uint32_t j = 0; j < kRawLength; ++j) bits_.Put(p[j], 8);
          bits_.PutBit(k + 1 < parse.codes.size() && parse.codes[k + 1].step == Step::RawMore ? 1 : 0);
          break;
        case Step::Short:
          bits_.Put(0, 3);
          bits_.Put(code.distance, 7);
          bits_.Put(code.length - 2, 2);
          break;
        case Step::Reference:
          bits_.Put(0b01, 2);
          bits_.Gamma((code.distance >> offsetWidth_) + 3);
          bits_.Put(code.distance & ((1u << offsetWidth_) - 1u), offsetWidth_);
          bits_.Gamma(code.length - LengthBonus(code.distance));
          break;
        case Step::Repeat:
          bits_.Put(0b0100, 4);  // 01, then gamma 2
          bits_.Gamma(code.length);
          break;
        case Step::Mode:
          mode_ = modes[code.mode];
          bits_.Put(0b00100000, 8);
          if (mode_.width == 8) {
            bits_.PutBit(1);
          } else {
            bits_.PutBit(0);
            bits_.Put(mode_.base, 8);
          }
          break;
        default:
          break;
      }
      p += code.length;
    }
    mode_ = modes[parse.endMode];
  }

  void End() {
    bits_.Put(0, kEndBits);
    bits_.Finish();
  }

  LiteralMode mode() const { return mode_; }
  uint32_t offsetWidth() const { return offsetWidth_; }

 private:
  BitWriter bits_;
  LiteralMode mode_;
  uint32_t offsetWidth_ = 8;
};

}  // namespace

std::vector<uint8_t> PackData(const uint8_t* data, size_t size, PackProgress progress, void* context) {
  std::vector<uint8_t> out(kPackedHeaderSize);
  const uint32_t size32 = static_cast<uint32_t>(size);
  out[0] = kPackedMagic[0];
  out[1] = kPackedMagic[1];
  const uint32_t checksum = size == 0 ? 0 : PackedChecksum(data, size32);
  for (int k = 0; k < 4; ++k) {
    out[2 + k] = static_cast<uint8_t>(size32 >> (8 * k));
    out[6 + k] = static_cast<uint8_t>(checksum >> (8 * k));
  }

  StreamWriter writer(out);
  MatchFinder finder(data, size);
  BlockParser parser(data, size, finder);
  uint32_t lastOffset = 1;
  for (uint32_t start = 0; start < size32;) {
    const uint32_t end = size32 - start > kBlockLength ? start + kBlockLength : size32;
    parser.FindMatches(start, end);
    const uint32_t width = writer.offsetWidth();
    const LiteralMode carried = writer.mode();

    std::vector<LiteralMode> plain{carried};
    if (!(carried == LiteralMode{8, 0})) plain.push_back({8, 0});
    Parse best = parser.Run({width, plain}, lastOffset, width);

    const std::vector<LiteralMode> modes = ChooseModes(best, data + start, carried);
    uint32_t tried = width;
    for (uint32_t pass = 0; pass < 2; ++pass) {
      const uint32_t w = ChooseOffsetWidth(best, width);
      if (pass > 0 && w == tried) break;
      tried = w;
      Parse next = parser.Run({w, modes}, lastOffset, width);
      if (next.cost < best.cost) best = std::move(next);
    }

    writer.Write(best, data + start);
    lastOffset = best.endLastOffset;
    start = end;
    if (progress != nullptr) progress(context, start, size);
  }
  writer.End();
  return out;
}

}  // namespace tune
