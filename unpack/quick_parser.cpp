#include "unpack/quick_parser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

namespace tune::packer {

namespace {

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
constexpr uint32_t kWindowMask = kQuickWindow - 1;
constexpr uint32_t kLiteral8Bits = 9;  // what a copy's saving is measured against

inline uint32_t Hash3(const uint8_t* p) {
  const uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
  return (v * 2654435761u) >> (32 - kQuickHashBits);
}

// Bytes in common from a and b, up to `limit`: eight at a time.
inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t n = 0;
  while (n + 8 <= limit) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) {
      const int same = std::endian::native == std::endian::little ? std::countr_zero(x ^ y) : std::countl_zero(x ^ y);
      return n + static_cast<uint32_t>(same) / 8;
    }
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// Bits of an explicit copy of `length` bytes from `distance`; 0 when no code
// takes it.
uint32_t CopyBits(uint32_t distance, uint32_t length, uint32_t width, Step& step) {
  if (distance <= kMaxShortDistance && length <= kMaxShortLength) {
    step = Step::Short;
    return length >= 2 ? kShortBits : 0;
  }
  step = Step::Reference;
  return ReferenceBits(distance, length, width);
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

}  // namespace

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

QuickParser::QuickParser(const uint8_t* data, size_t size)
    : data_(data), size_(size), head_(size_t{1} << kQuickHashBits, kNone),
      previous_(std::min<size_t>(size, kQuickWindow), kNone) {}

void QuickParser::InsertUpTo(uint32_t pos) {
  for (; inserted_ < pos; ++inserted_) {
    if (size_ - inserted_ < 3) continue;
    uint32_t& head = head_[Hash3(data_ + inserted_)];
    previous_[inserted_ & kWindowMask] = head;
    head = inserted_;
  }
}

QuickParser::Candidate QuickParser::Best(uint32_t pos, uint32_t end, uint32_t lastOffset, uint32_t width) {
  Candidate best;
  const uint32_t limit = end - pos;
  if (limit < 2) return best;
  const uint8_t* cur = data_ + pos;
  if (lastOffset <= pos) {
    const uint32_t length = CommonLength(cur, cur - lastOffset, limit);
    if (length >= 2) {
      const int32_t saving = static_cast<int32_t>(kLiteral8Bits * length) - static_cast<int32_t>(RepeatBits(length));
      if (saving > 0) best = {length, lastOffset, Step::Repeat, saving};
    }
  }
  InsertUpTo(pos);
  if (limit < 3 || size_ - pos < 3) return best;
  uint32_t longest = 2;
  uint32_t candidate = head_[Hash3(cur)];
  for (uint32_t depth = kQuickChainDepth; depth != 0 && candidate != kNone; --depth) {
    const uint32_t distance = pos - candidate;
    if (distance >= kQuickWindow) break;
    const uint8_t* old = data_ + candidate;
    if (old[longest] == cur[longest] && old[0] == cur[0]) {
      const uint32_t length = CommonLength(cur, old, limit);
      if (length > longest) {
        Step step = Step::Reference;
        const uint32_t bits = CopyBits(distance, length, width, step);
        const int32_t saving = static_cast<int32_t>(kLiteral8Bits * length) - static_cast<int32_t>(bits);
        if (bits != 0 && saving > best.saving) best = {length, distance, step, saving};
        longest = length;
        if (length >= kQuickNiceLength || length == limit) break;
      }
    }
    const uint32_t next = previous_[candidate & kWindowMask];
    if (next >= candidate) break;
    candidate = next;
  }
  return best;
}

Parse QuickParser::Run(uint32_t start, uint32_t end, LiteralMode carried, uint32_t lastOffset, uint32_t width) {
  Parse parse;
  parse.plan.offsetWidth = width;
  parse.cost = 0;
  Candidate ahead;  // the search's result for `pos`, when the look ahead made it
  bool haveAhead = false;
  for (uint32_t pos = start; pos < end;) {
    const Candidate here = haveAhead ? ahead : Best(pos, end, lastOffset, width);
    haveAhead = false;
    if (here.saving > 0 && here.length < kQuickNiceLength && pos + 1 < end) {
      ahead = Best(pos + 1, end, lastOffset, width);
      haveAhead = ahead.saving > here.saving + 1;
    }
    if (here.saving > 0 && !haveAhead) {
      parse.codes.push_back({here.step, 0, here.length, here.distance});
      if (here.step != Step::Repeat) lastOffset = here.distance;
      pos += here.length;
      continue;
    }
    // One byte: a zero, a copy of a byte close behind, or a literal.
    const uint8_t byte = data_[pos];
    Code code{Step::Literal, 0, 1, 0};
    if (byte == 0) {
      code.step = Step::Zero;
    } else {
      for (uint32_t d = 1; d <= kMaxNearDistance && d <= pos; ++d) {
        if (data_[pos - d] == byte) {
          code = {Step::Near, 0, 1, d};
          break;
        }
      }
    }
    parse.codes.push_back(code);
    ++pos;
  }
  parse.endLastOffset = lastOffset;
  ChooseLiteralModes(parse, data_ + start, carried);
  MakeRawBlocks(parse);
  return parse;
}

// The cheapest literal mode for each literal, from the modes that suit the
// block: a search over the literals alone, the state being the mode in
// force. Mode codes go in before the literals that change it.
void QuickParser::ChooseLiteralModes(Parse& parse, const uint8_t* block, LiteralMode carried) const {
  const std::vector<LiteralMode> modes = ChooseModes(parse, block, carried);
  const size_t count = modes.size();
  std::vector<uint8_t> byteOf;
  uint32_t offset = 0;
  for (const Code& code : parse.codes) {
    if (code.step == Step::Literal) byteOf.push_back(block[offset]);
    offset += code.length;
  }
  // cost[t]: bits of the literals so far ending in mode t; from[k * count + t]:
  // the mode before literal k when it is in mode t.
  std::vector<uint64_t> cost(count, std::numeric_limits<uint64_t>::max() / 2);
  cost[0] = 0;
  std::vector<uint8_t> from(byteOf.size() * count, 0);
  std::vector<uint64_t> next(count);
  for (size_t k = 0; k < byteOf.size(); ++k) {
    for (size_t t = 0; t < count; ++t) {
      next[t] = std::numeric_limits<uint64_t>::max() / 2;
      if (!Covers(modes[t], byteOf[k])) continue;
      for (size_t u = 0; u < count; ++u) {
        const uint64_t c = cost[u] + (u == t ? 0 : ModeChangeBits(modes[t]));
        if (c < next[t]) {
          next[t] = c;
          from[k * count + t] = static_cast<uint8_t>(u);
        }
      }
      next[t] += LiteralBits(modes[t]);
    }
    cost = next;
  }
  size_t mode = 0;
  for (size_t t = 1; t < count; ++t) {
    if (cost[t] < cost[mode]) mode = t;
  }
  parse.endMode = byteOf.empty() ? 0 : static_cast<uint8_t>(mode);
  // Each literal's mode, walked back from the end.
  std::vector<uint8_t> modeOf(byteOf.size());
  for (size_t k = byteOf.size(); k-- > 0;) {
    modeOf[k] = static_cast<uint8_t>(mode);
    mode = from[k * count + mode];
  }
  std::vector<Code> codes;
  codes.reserve(parse.codes.size() + 8);
  uint8_t current = 0;
  size_t k = 0;
  for (const Code& code : parse.codes) {
    if (code.step == Step::Literal) {
      if (modeOf[k] != current) {
        current = modeOf[k];
        codes.push_back({Step::Mode, current, 0, 0});
      }
      ++k;
    }
    codes.push_back(code);
  }
  parse.codes = std::move(codes);
  parse.plan.modes = modes;
}

// Stretches of 256 one-byte codes that cost more than a raw block become raw
// blocks (a raw block right after another costs 8 bits less).
void QuickParser::MakeRawBlocks(Parse& parse) const {
  const std::vector<LiteralMode>& modes = parse.plan.modes;
  const size_t n = parse.codes.size();
  // before[i]: bits of the one-byte codes before code i; stop[i]: the first
  // code from i on that is not a one-byte code (n if none).
  std::vector<uint64_t> before(n + 1, 0);
  std::vector<size_t> stop(n + 1, n);
  LiteralMode mode = modes[0];
  for (size_t i = 0; i < n; ++i) {
    const Code& code = parse.codes[i];
    if (code.step == Step::Mode) mode = modes[code.mode];
    uint32_t bits = 0;
    if (code.step == Step::Literal) bits = LiteralBits(mode);
    if (code.step == Step::Zero || code.step == Step::Near) bits = kNibbleBits;
    before[i + 1] = before[i] + bits;
    if (bits == 0) stop[i] = i;
  }
  for (size_t i = n; i-- > 0;) stop[i] = std::min(stop[i], stop[i + 1]);

  std::vector<bool> raw(n, false);
  bool any = false;
  size_t rawEnd = n + 1;  // the code after the last raw block
  for (size_t i = 0; i + kRawLength <= n;) {
    if (stop[i] < i + kRawLength) {
      i = stop[i] + 1;
      continue;
    }
    if (before[i + kRawLength] - before[i] > (rawEnd == i ? kRawMoreBits : kRawFirstBits)) {
      std::fill(raw.begin() + static_cast<std::ptrdiff_t>(i), raw.begin() + static_cast<std::ptrdiff_t>(i + kRawLength), true);
      i += kRawLength;
      rawEnd = i;
      any = true;
    } else {
      ++i;
    }
  }
  if (!any) return;
  std::vector<Code> codes;
  for (size_t i = 0; i < n;) {
    if (!raw[i]) {
      codes.push_back(parse.codes[i++]);
      continue;
    }
    codes.push_back({i > 0 && raw[i - 1] ? Step::RawMore : Step::RawFirst, 0, kRawLength, 0});
    i += kRawLength;
  }
  parse.codes = std::move(codes);
}

}  // namespace tune::packer
