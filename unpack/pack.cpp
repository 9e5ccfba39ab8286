#include "unpack/pack.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

#include "unpack/block_parser.h"
#include "unpack/pack_codes.h"
#include "unpack/unpack.h"

// The packer reads the input in blocks of 16 KiB and parses each as
// unpack/block_parser.h says. The block's distance width and its literal
// windows are chosen by parsing it more than once: first with 8-bit literals
// and the current width, then with the width and the 7-bit windows that suit
// what that parse used.
namespace tune {
namespace {

using namespace packer;

constexpr uint32_t kBlockLength = 1u << 14;  // positions per parse block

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
