#include "unpack/pack.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <optional>

#include "unpack/block_parser.h"
#include "unpack/quick_parser.h"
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

// The block's cheapest parse: with 8-bit literals and the current width
// first, then with the width and the 7-bit windows that suit what that
// parse used.
Parse ThoroughParse(BlockParser& parser, uint32_t start, uint32_t end, const uint8_t* block, LiteralMode carried,
                    uint32_t lastOffset, uint32_t width) {
  parser.FindMatches(start, end);
  std::vector<LiteralMode> plain{carried};
  if (!(carried == LiteralMode{8, 0})) plain.push_back({8, 0});
  Parse best = parser.Run({width, plain}, lastOffset, width);

  const std::vector<LiteralMode> modes = ChooseModes(best, block, carried);
  uint32_t tried = width;
  for (uint32_t pass = 0; pass < 2; ++pass) {
    const uint32_t w = ChooseOffsetWidth(best, width);
    if (pass > 0 && w == tried) break;
    tried = w;
    Parse next = parser.Run({w, modes}, lastOffset, width);
    if (next.cost < best.cost) best = std::move(next);
  }
  return best;
}

}  // namespace

std::vector<uint8_t> PackData(const uint8_t* data, size_t size, PackProgress progress, void* context,
                              PackEffort effort) {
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
  const bool thorough = effort == PackEffort::Thorough || (effort == PackEffort::Auto && size <= kThoroughLimit);
  std::optional<MatchFinder> finder;
  std::optional<BlockParser> parser;
  std::optional<QuickParser> quick;
  if (thorough) {
    finder.emplace(data, size);
    parser.emplace(data, size, *finder);
  } else {
    quick.emplace(data, size);
  }
  uint32_t lastOffset = 1;
  for (uint32_t start = 0; start < size32;) {
    const uint32_t end = size32 - start > kBlockLength ? start + kBlockLength : size32;
    const uint32_t width = writer.offsetWidth();
    const LiteralMode carried = writer.mode();
    Parse best;
    if (thorough) {
      best = ThoroughParse(*parser, start, end, data + start, carried, lastOffset, width);
    } else {
      best = quick->Run(start, end, carried, lastOffset, width);
      best.plan.offsetWidth = ChooseOffsetWidth(best, width);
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
