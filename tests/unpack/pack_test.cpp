#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unpack/packer_inputs.h"
#include "unpack/pack.h"
#include "unpack/unpack.h"

namespace tune {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

uint32_t HeaderU32(const Bytes& packed, size_t at) {
  return packed[at] | packed[at + 1] << 8 | packed[at + 2] << 16 | static_cast<uint32_t>(packed[at + 3]) << 24;
}

// Packs, checks the header, unpacks with both forms and compares; returns
// the codes the stream used.
PackedCodeStats RoundTrip(const Bytes& data, Bytes* packedOut = nullptr, PackEffort effort = PackEffort::Auto) {
  const Bytes packed = PackData(data.data(), data.size(), nullptr, nullptr, effort);
  EXPECT_GE(packed.size(), kPackedHeaderSize + 4);
  EXPECT_EQ((packed.size() - kPackedHeaderSize) % 4, 0u);
  EXPECT_EQ(PackedSize(packed.data()), data.size());
  EXPECT_EQ(HeaderU32(packed, 6), PackedChecksum(data.data(), static_cast<uint32_t>(data.size())));

  PackedCodeStats stats;
  Bytes out(data.size());
  const UnpackResult r = UnpackBounded(packed.data(), packed.size(), out.data(), out.size(), &stats);
  EXPECT_EQ(r.error, UnpackError::None) << UnpackErrorText(r.error);
  EXPECT_EQ(r.size, data.size());
  EXPECT_TRUE(out == data);

  Bytes trusted(data.size() + 1);
  EXPECT_EQ(UnpackData(packed.data(), trusted.data()), data.size());
  trusted.resize(data.size());
  EXPECT_TRUE(trusted == data);
  EXPECT_EQ(stats[PackedCode::End], 1u);
  if (packedOut) *packedOut = packed;
  return stats;
}

TEST(Packer, RoundTripsVariedData) {
  Bytes allValues;
  for (int k = 0; k < 256; ++k) allValues.push_back(static_cast<uint8_t>(k));
  Bytes sawtooth;
  for (int k = 0; k < 100000; ++k) sawtooth.push_back(static_cast<uint8_t>(k % 97 + (k / 5000)));
  const struct {
    const char* name;
    Bytes data;
  } kInputs[] = {
      {"empty", {}},
      {"one byte", {0x41}},
      {"two bytes", {0x00, 0xFF}},
      {"three bytes", {1, 2, 3}},
      {"four bytes", {1, 2, 3, 4}},
      {"ABABABABAB", {'A', 'B', 'A', 'B', 'A', 'B', 'A', 'B', 'A', 'B'}},
      {"every byte value", allValues},
      {"zeros", Bytes(100000, 0)},
      {"one value", Bytes(5000, 0xC3)},
      {"noise", test::NoiseBytes(70000, 1)},
      {"noise, odd length", test::NoiseBytes(1001, 2)},
      {"text", test::TextBytes(50000, 3)},
      {"sawtooth", sawtooth},
      {"XM-like bytes", test::XmLikeBytes(6)},
      {"mixture across blocks",
       Concat({test::TextBytes(30000, 7), test::NoiseBytes(40000, 8), Bytes(20000, 0), test::SmallModuleImage(9),
               test::NoiseBytes(300, 10), test::TextBytes(30000, 7), test::LargeModuleImage(11, 20000)})},
  };
  for (const PackEffort effort : {PackEffort::Thorough, PackEffort::Quick}) {
    SCOPED_TRACE(effort == PackEffort::Quick ? "quick" : "thorough");
    for (const auto& input : kInputs) {
      SCOPED_TRACE(input.name);
      RoundTrip(input.data, nullptr, effort);
    }
  }
}

// Matches reach 4 MiB back: past that the finder's tree reuses its nodes.
TEST(Packer, RoundTripsBeyondTheMatchWindow) {
  test::Random r(21);
  std::vector<Bytes> chunks;
  for (uint32_t k = 0; k < 16; ++k) chunks.push_back(test::NoiseBytes(1000 + 100 * k, k));
  Bytes data = test::NoiseBytes(5000, 99);
  while (data.size() < (4u << 20) + 300000) {
    const Bytes& c = chunks[r.Below(16)];
    data.insert(data.end(), c.begin(), c.end());
    data.push_back(static_cast<uint8_t>(r.Next()));
  }
  const Bytes start(data.begin(), data.begin() + 5000);  // now out of reach
  data.insert(data.end(), start.begin(), start.end());
  RoundTrip(data, nullptr, PackEffort::Thorough);
  RoundTrip(data, nullptr, PackEffort::Quick);  // its hash chains reuse their entries
}

TEST(Packer, WorkedExamplePacksShorterThanByHand) {
  // Width change, two literals, one reference of 8 bytes, end: 55 bits,
  // two words (the hand-made stream of the format's description takes 65).
  Bytes packed;
  RoundTrip({'A', 'B', 'A', 'B', 'A', 'B', 'A', 'B', 'A', 'B'}, &packed);
  EXPECT_EQ(packed.size(), kPackedHeaderSize + 8);
}

TEST(Packer, TakesTheCheapestCodes) {
  // Noise: one run of raw blocks, 8 bits of prefix and 2049 bits per block.
  Bytes packed;
  PackedCodeStats noise = RoundTrip(test::NoiseBytes(4096, 12), &packed);
  EXPECT_EQ(noise[PackedCode::RawBlock], 16u);
  EXPECT_EQ(packed.size(), kPackedHeaderSize + (8 + 16 * 2049 + 12 + 31) / 32 * 4);

  // Zeros: a zero byte, then long copies (one per parse block of 16 KiB).
  RoundTrip(Bytes(100000, 0), &packed);
  EXPECT_LE(packed.size(), kPackedHeaderSize + 32);

  // Random printable characters: 7-bit literals (8 bits) where nothing
  // cheaper fits, never 8-bit ones (9 bits).
  Bytes ascii;
  test::Random r(13);
  for (int k = 0; k < 2000; ++k) ascii.push_back(static_cast<uint8_t>(32 + r.Below(90)));
  PackedCodeStats text = RoundTrip(ascii, &packed);
  EXPECT_GT(text[PackedCode::Literal7], 1000u);
  EXPECT_EQ(text[PackedCode::Literal8], 0u);
  EXPECT_LE(packed.size(), kPackedHeaderSize + 2000);

  // Less than a raw block of noise with zeros and bytes repeated at short
  // distances between: zero bytes and near copies where a literal would
  // cost more.
  Bytes sparse;
  for (int k = 0; k < 150; ++k) {
    sparse.push_back(static_cast<uint8_t>(r.Next()));
    if (k % 5 == 0) sparse.push_back(0);
    if (k % 7 == 0) {
      const uint8_t earlier = sparse[sparse.size() - 1 - r.Below(static_cast<uint32_t>(std::min<size_t>(10, sparse.size())))];
      sparse.push_back(earlier);
    }
  }
  PackedCodeStats nibbles = RoundTrip(sparse);
  EXPECT_GT(nibbles[PackedCode::ZeroByte], 20u);
  EXPECT_GT(nibbles[PackedCode::NearCopy], 10u);
}

TEST(Packer, ModuleImagesUseEveryCode) {
  for (const PackEffort effort : {PackEffort::Thorough, PackEffort::Quick}) {
    SCOPED_TRACE(effort == PackEffort::Quick ? "quick" : "thorough");
    PackedCodeStats total;
    for (const Bytes& image : {test::SmallModuleImage(1), test::LargeModuleImage(2),
                               Concat({test::NoiseBytes(2000, 3), test::SmallModuleImage(4)})}) {
      const PackedCodeStats stats = RoundTrip(image, nullptr, effort);
      for (size_t k = 0; k < kPackedCodeCount; ++k) total.counts[k] += stats.counts[k];
    }
    const char* const kNames[] = {"Literal7",     "Literal8",     "Repeat",         "BackReference",
                                  "ZeroByte",     "NearCopy",     "RawBlock",       "LiteralWidth",
                                  "ShortReference", "DistanceWidth", "End"};
    for (size_t k = 0; k < kPackedCodeCount; ++k) EXPECT_GT(total.counts[k], 0u) << kNames[k];
  }
}

// The quick parse gives up little against the thorough one on the kind of
// data it is for.
TEST(Packer, QuickParseStaysCloseToTheThoroughOne) {
  for (const Bytes& image : {test::LargeModuleImage(2), test::LargeModuleImage(3, 60000)}) {
    const size_t thorough = PackData(image.data(), image.size(), nullptr, nullptr, PackEffort::Thorough).size();
    const size_t quick = PackData(image.data(), image.size(), nullptr, nullptr, PackEffort::Quick).size();
    EXPECT_LT(quick, thorough * 110 / 100) << quick << " bytes quick, " << thorough << " thorough";
  }
}

}  // namespace
}  // namespace tune
