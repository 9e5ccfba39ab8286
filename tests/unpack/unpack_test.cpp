/*
 * Tests for the packed-data format, run against two unpackers that must agree. UnpackData takes no
 * sizes and returns 0 on any refusal, while UnpackBounded checks the source length and the output
 * capacity and reports the reason as an UnpackError. StreamBits from the test helpers writes code
 * streams code by code; Packed then prepends a header with the unpacked size and a checksum. Each
 * case builds a stream, packs it, and compares the output with expected bytes built the slow way
 * by helpers such as WithCopy and Counting. The final test damages real PackData output at random
 * and checks that both forms still agree on whatever is accepted.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/unpack/packer_inputs.h"
#include "tests/unpack/stream_bits.h"
#include "unpack/pack.h"
#include "unpack/unpack.h"

namespace tune {
namespace {

using test::StreamBits;
using Bytes = std::vector<uint8_t>;

// A 22-byte packed form of kAbab. WorkedExampleCodesGiveItsBytes rebuilds it from its codes, with
// size 10 and the checksum of kAbab.
const Bytes kWorkedExample = {0x51, 0x56, 0x0A, 0x00, 0x00, 0x00, 0x42, 0x4B, 0x4A, 0x4B, 0x4C,
                              0x68, 0xD0, 0x20, 0x00, 0x40, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00};
const std::string kAbab = "ABABABABAB";

// Treats the characters of s as raw bytes, so they can be compared with unpacked output.
Bytes Text(const std::string& s) { return {s.begin(), s.end()}; }

// Unpacks with both forms into exactly sized buffers; expects both to agree.
Bytes UnpackBoth(const Bytes& packed, size_t capacity) {
  // Exactly capacity bytes, so any write past the end is caught by sanitizers.
  Bytes bounded(capacity);
  const UnpackResult result = UnpackBounded(packed.data(), packed.size(), bounded.data(), bounded.size());
  EXPECT_EQ(result.error, UnpackError::None) << UnpackErrorText(result.error);
  bounded.resize(result.size);
  // UnpackData is given no output size, so its buffer gets 64 spare bytes filled with 0xEE. Only
  // the first n bytes are compared.
  Bytes trusted(capacity + 64, 0xEE);
  const uint32_t n = UnpackData(packed.data(), trusted.data());
  // The trusted form must count the same bytes as the bounded form, not the size stored in the
  // header.
  EXPECT_EQ(n, result.size);
  trusted.resize(n);
  EXPECT_EQ(trusted, bounded);
  return bounded;
}

TEST(PackedData, WorkedExampleUnpacksToTenBytes) {
  Bytes out(10);
  // 10 is the byte count UnpackData returns, and PackedSize reads that same count from the header
  // without unpacking anything.
  EXPECT_EQ(UnpackData(kWorkedExample.data(), out.data()), 10u);
  EXPECT_EQ(out, Text(kAbab));
  EXPECT_EQ(PackedSize(kWorkedExample.data()), 10u);

  PackedCodeStats stats;
  // Passing stats makes the bounded form count how often each kind of code was decoded.
  const UnpackResult r = UnpackBounded(kWorkedExample.data(), kWorkedExample.size(), out.data(), out.size(), &stats);
  EXPECT_EQ(r.error, UnpackError::None);
  EXPECT_EQ(r.size, 10u);
  // One width code, two 8-bit literals, one back reference, one short reference and the end code.
  // These are the codes that WorkedExampleCodesGiveItsBytes writes.
  EXPECT_EQ(stats[PackedCode::LiteralWidth], 1u);
  EXPECT_EQ(stats[PackedCode::Literal8], 2u);
  EXPECT_EQ(stats[PackedCode::BackReference], 1u);
  EXPECT_EQ(stats[PackedCode::ShortReference], 1u);
  EXPECT_EQ(stats[PackedCode::End], 1u);
}

TEST(PackedData, WorkedExampleCodesGiveItsBytes) {
  StreamBits s;
  // 'A' and 'B' as literals give 2 bytes. The reference at distance 2 with length field 2 gets a
  // bonus of 4 and copies 6 bytes, giving 8 in total. The short reference adds the last 2 bytes,
  // for 10.
  s.Width8().Literal(0x41, 8).Literal(0x42, 8).Reference(3, 2, 8, 2).Short(2, 0).End();
  // The stream length is counted in bits, before it is padded into whole words.
  EXPECT_EQ(s.size(), 65u);
  EXPECT_EQ(s.Packed(10, PackedChecksum(reinterpret_cast<const uint8_t*>(kAbab.data()), 10)), kWorkedExample);
}

TEST(PackedData, ChecksumOverlapsTheLastWord) {
  // Reads each listed offset as a little-endian 32-bit word. It adds the word to the sum, then
  // xors in the word rotated left by one plus 1.
  auto reference = [](const Bytes& d, std::initializer_list<size_t> offsets) {
    uint32_t sum = 0;
    for (size_t o : offsets) {
      // The cast keeps the top byte from shifting into the sign bit of an int when that byte is
      // 0x80 or more.
      const uint32_t w = d[o] | d[o + 1] << 8 | d[o + 2] << 16 | static_cast<uint32_t>(d[o + 3]) << 24;
      sum += w;
      sum ^= ((w << 1) | (w >> 31)) + 1;
    }
    return sum;
  };
  const Bytes d = test::NoiseBytes(16382, 7);
  EXPECT_EQ(PackedChecksum(d.data(), 0), 0u);
  // Fewer than 4 bytes hold no whole word, so the checksum stays 0.
  EXPECT_EQ(PackedChecksum(d.data(), 3), 0u);
  EXPECT_EQ(PackedChecksum(d.data(), 4), reference(d, {0}));
  // A length that is not a multiple of 4 ends with one word that ends at the last byte and
  // overlaps the word before it. For 6 bytes these are the words at 0 and 2.
  EXPECT_EQ(PackedChecksum(d.data(), 6), reference(d, {0, 2}));
  EXPECT_EQ(PackedChecksum(d.data(), 8), reference(d, {0, 4}));
  // For 11 bytes there are words at 0 and 4, then the overlapping word at 7 (bytes 7 to 10).
  EXPECT_EQ(PackedChecksum(d.data(), 11), reference(d, {0, 4, 7}));
  EXPECT_EQ(PackedChecksum(reinterpret_cast<const uint8_t*>(kAbab.data()), 10), 0x4B4A4B42u);
  // 16382 bytes: 4095 whole words, then the word at 16378.
  uint32_t whole = 0;
  // Offsets 0 to 16376 in steps of 4 give the 4095 whole words.
  for (size_t o = 0; o < 16380; o += 4) {
    const uint32_t w = d[o] | d[o + 1] << 8 | d[o + 2] << 16 | static_cast<uint32_t>(d[o + 3]) << 24;
    whole += w;
    whole ^= ((w << 1) | (w >> 31)) + 1;
  }
  const uint32_t w = d[16378] | d[16379] << 8 | d[16380] << 16 | static_cast<uint32_t>(d[16381]) << 24;
  whole += w;
  whole ^= ((w << 1) | (w >> 31)) + 1;
  EXPECT_EQ(PackedChecksum(d.data(), 16382), whole);
}

// Raw-block content: bytes that no literal window would give as they stand.
Bytes RawPattern(size_t n, uint8_t salt) {
  Bytes b(n);
  // The i >> 8 term shifts the pattern at each 256-byte block, so the blocks are not copies of one
  // another.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + (i >> 8) + salt);
  return b;
}

// The copy of a back-reference, done the slow way for expectations.
Bytes WithCopy(Bytes b, size_t distance, size_t n) {
  // Copies one byte at a time, so that n may exceed distance. The copy then repeats bytes it has
  // just written, as an overlapping reference does.
  for (size_t k = 0; k < n; ++k) b.push_back(b[b.size() - distance]);
  return b;
}

// The bytes 0, 1, 2, ... n - 1.
Bytes Counting(uint32_t n) {
  Bytes b;
  for (uint32_t k = 0; k < n; ++k) b.push_back(static_cast<uint8_t>(k));
  return b;
}

Bytes Append(Bytes b, std::initializer_list<uint8_t> more) {
  b.insert(b.end(), more);
  return b;
}

// Holds a named code sequence and the exact bytes it must unpack to. The expected size and
// checksum are derived from those bytes.
struct CodeCase {
  const char* name;
  std::function<void(StreamBits&)> codes;
  Bytes expected;
};

TEST(PackedData, EveryCodeDecodes) {
  const Bytes raw512 = RawPattern(512, 3);
  const Bytes raw1024 = RawPattern(1024, 9);
  auto literals = [](StreamBits& s, uint32_t n) {
    s.Width8();
    for (uint32_t k = 0; k < n; ++k) s.Literal(k, 8);
  };
  // Each case isolates one rule of a code: literal bases and widths, near copies, repeats, length
  // bonuses, raw blocks, short references, distance widths and the end code.
  const CodeCase cases[] = {
      {"8-bit literals have base 0", [](StreamBits& s) { s.Width8().Literal(0x41, 8).Literal(0xFF, 8); }, {0x41, 0xFF}},
      {"7-bit literal sum wraps at 256", [](StreamBits& s) { s.Width7(0xF0).Literal(0x20, 7).Literal(0x0F, 7); },
       {0x10, 0xFF}},
      {"width 8 after width 7 drops the base", [](StreamBits& s) { s.Width7(0x80).Width8().Literal(0x41, 8); }, {0x41}},
      {"zero byte ignores the base", [](StreamBits& s) { s.Width7(0x55).Nibble(1).Literal(0, 7); }, {0x00, 0x55}},
      {"near copies from distances 1 and 14",
       [&](StreamBits& s) {
         // The output is now 0 to 14. A copy from distance 14 then gives byte 1, and a copy from
         // distance 1 repeats it.
         literals(s, 15);
         s.Nibble(15).Nibble(2);
       },
       Append(Counting(15), {1, 1})},
      {"near copy leaves the latest distance",
       [](StreamBits& s) { s.Width8().Literal(1, 8).Literal(2, 8).Literal(3, 8).Nibble(4).Repeat(2); },
       {1, 2, 3, 1, 1, 1}},
      {"repeat before any reference uses distance 1", [](StreamBits& s) { s.Width8().Literal(7, 8).Repeat(3); },
       {7, 7, 7, 7}},
      {"reference at distance 127 gets 4 more bytes",
       [&](StreamBits& s) {
         // 127 literals give bytes 0 to 126. The reference at distance 127 with length field 2
         // then copies 2 + 4 = 6 bytes.
         literals(s, 127);
         s.Reference(3, 127, 8, 2);
       },
       WithCopy(Counting(127), 127, 6)},
      {"reference at distance 128 gets none",
       [&](StreamBits& s) {
         // At distance 128 the bonus drops to 0, so length field 2 copies exactly 2 bytes.
         literals(s, 128);
         s.Reference(3, 128, 8, 2);
       },
       WithCopy(Counting(128), 128, 2)},
      {"overlapping reference repeats the last bytes",
       [&](StreamBits& s) {
         literals(s, 3);
         // Distance 3 with a length field of 4 writes 8 bytes from 3 bytes of history. Each copied
         // byte becomes a source for the next.
         s.Reference(3, 3, 8, 4);
       },
       {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1}},
      {"raw blocks ignore base and width", [&](StreamBits& s) { s.Width7(0x40).Raw(raw512).Literal(1, 7); },
       Append(raw512, {0x41})},
      {"raw block before any width", [&](StreamBits& s) { s.Raw(raw1024).Nibble(1); }, Append(raw1024, {0})},
      {"short references copy 2 to 5 bytes and set the distance",
       [](StreamBits& s) { s.Width8().Literal(1, 8).Literal(2, 8).Literal(3, 8).Short(3, 0).Repeat(2).Short(1, 3); },
       {1, 2, 3, 1, 2, 3, 1, 1, 1, 1, 1, 1}},
      {"explicit reference sets the distance for the repeat",
       [&](StreamBits& s) {
         // The reference at distance 150 copies 2 bytes and sets 150 as the distance. After the
         // literal 0xAA, the repeat of 3 copies from 150 back as well.
         literals(s, 200);
         s.Reference(3, 150, 8, 2).Literal(0xAA, 8).Repeat(3);
       },
       WithCopy(Append(WithCopy(Counting(200), 150, 2), {0xAA}), 150, 3)},
      {"distance width 1 (4-bit field)",
       [&](StreamBits& s) {
         literals(s, 8);
         // With distance width 1, the high part (5 - 3) takes one low bit, giving 5. The length
         // field 2 plus the bonus of 4 for a short distance copies 6 bytes.
         s.DistanceWidth(1, 1).Reference(5, 1, 1, 2);  // d = (5 - 3) << 1 | 1 = 5
       },
       WithCopy(Counting(8), 5, 6)},
      {"distance width 20 (5-bit field)",
       [&](StreamBits& s) {
         literals(s, 200);
         // The high part 3 - 3 = 0 leaves the low field of 20 bits to carry 190 on its own.
         s.DistanceWidth(2, 20).Reference(3, 190, 20, 3);
       },
       WithCopy(Counting(200), 190, 3)},
      {"distance width 31 (6-bit field)",
       [](StreamBits& s) { s.Width8().Literal(9, 8).Literal(8, 8).DistanceWidth(3, 31).Reference(3, 2, 31, 2); },
       {9, 8, 9, 8, 9, 8, 9, 8}},
      {"distance width 0 is fine until an explicit distance",
       [](StreamBits& s) { s.Width8().Literal(5, 8).DistanceWidth(1, 0).Repeat(2).Short(1, 0); }, {5, 5, 5, 5, 5}},
      {"end code stops whatever follows", [](StreamBits& s) { s.Width8().Literal(1, 8).End().Literal(2, 8); }, {1}},
  };
  // Each case gets a trailing end code, whether or not it already has one. It is packed with its
  // expected size and checksum and unpacked by both forms.
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    StreamBits s;
    c.codes(s);
    s.End();
    const auto size = static_cast<uint32_t>(c.expected.size());
    EXPECT_EQ(UnpackBoth(s.Packed(size, PackedChecksum(c.expected.data(), size)), size), c.expected);
  }
}

// Each case puts the reference at one distance, with the history long enough for all of them.
TEST(PackedData, LengthBonusFollowsTheDistance) {
  // History from raw blocks, then one reference with length field 2 at each
  // distance: the bytes written are 2 plus the bonus.
  const struct {
    uint32_t distance;
    uint32_t bonus;
  } kCases[] = {{1, 4},     {127, 4},   {128, 0},   {638, 0},    {639, 1},
                {14334, 1}, {14335, 2}, {65535, 2}, {65536, 3},  {70000, 3}};
  const Bytes history = RawPattern(70144, 1);  // 274 blocks
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.distance);
    StreamBits s;
    // The distance is split into a high part, carried as its value plus 3, and the low 17 bits.
    // Every distance listed is below 131072, so the high part is always 3.
    s.Raw(history).DistanceWidth(2, 17).Reference(3 + (c.distance >> 17), c.distance & 0x1FFFF, 17, 2).End();
    // The pairs 127/128, 638/639, 14334/14335 and 65535/65536 sit on either side of each point
    // where the bonus changes. At distance 14335, for example, 2 + 2 = 4 bytes are copied.
    const Bytes want = WithCopy(history, c.distance, 2 + c.bonus);
    // Checksum 0 is passed, so no checksum is computed for these long histories.
    EXPECT_EQ(UnpackBoth(s.Packed(static_cast<uint32_t>(want.size()), 0), want.size()), want);
  }
}

TEST(PackedData, ResultCountsBytesWrittenNotTheHeaderSize) {
  StreamBits s;
  s.Width8().Literal(1, 8).Literal(2, 8).Literal(3, 8).End();
  Bytes packed = s.Packed(100, 0);  // says 100, writes 3, no checksum
  Bytes out(100);
  // The trusted form writes and counts the 3 bytes even though the header claims 100. The bounded
  // form refuses the same data because the counts differ.
  EXPECT_EQ(UnpackData(packed.data(), out.data()), 3u);
  EXPECT_EQ(UnpackBounded(packed.data(), packed.size(), out.data(), out.size()).error, UnpackError::SizeMismatch);
}

TEST(PackedData, ChecksumZeroSkipsTheCheckAndAMismatchKeepsTheBytes) {
  StreamBits s;
  s.Width8().Literal(1, 8).Literal(2, 8).Literal(3, 8).Literal(4, 8).Literal(5, 8).End();
  const Bytes want = {1, 2, 3, 4, 5};
  Bytes out(5);
  // A stored checksum of 0 turns the check off, so this unpacks without any checksum.
  EXPECT_EQ(UnpackData(s.Packed(5, 0).data(), out.data()), 5u);

  const Bytes wrong = s.Packed(5, PackedChecksum(want.data(), 5) ^ 1);
  std::fill(out.begin(), out.end(), 0);
  // 0 is returned, yet out already holds all five bytes. The checksum is compared only after the
  // output is written.
  EXPECT_EQ(UnpackData(wrong.data(), out.data()), 0u);
  EXPECT_EQ(out, want);
  const UnpackResult r = UnpackBounded(wrong.data(), wrong.size(), out.data(), out.size());
  EXPECT_EQ(r.error, UnpackError::ChecksumMismatch);
  // A refusal reports size 0, even when bytes were written.
  EXPECT_EQ(r.size, 0u);
}

TEST(PackedData, ShortDataUnpacksOnlyWithChecksumZero) {
  StreamBits s;
  s.Width8().Literal(1, 8).Literal(2, 8).End();
  Bytes out(2);
  EXPECT_EQ(UnpackData(s.Packed(2, 0).data(), out.data()), 2u);
  // The checksum of 2 bytes is always 0 (fewer than 4 bytes hold no word). Any stored checksum
  // other than 0 can therefore never match, and the data is refused.
  EXPECT_EQ(UnpackData(s.Packed(2, 0x1234).data(), out.data()), 0u);
}

TEST(PackedData, NullPointersAndWrongMagicReadAndWriteNothing) {
  Bytes out(16, 0xEE);
  EXPECT_EQ(UnpackData(nullptr, out.data()), 0u);
  EXPECT_EQ(UnpackData(kWorkedExample.data(), nullptr), 0u);
  EXPECT_EQ(PackedSize(nullptr), 0u);
  Bytes bad = kWorkedExample;
  // Changing a magic byte makes both UnpackData and PackedSize read it as not packed data.
  bad[1] = 'X';
  EXPECT_EQ(UnpackData(bad.data(), out.data()), 0u);
  EXPECT_EQ(PackedSize(bad.data()), 0u);
  // None of the refused calls touched the output buffer.
  EXPECT_EQ(out, Bytes(16, 0xEE));
  // A null source is reported as BadMagic, even with a non-zero length.
  EXPECT_EQ(UnpackBounded(nullptr, 22, out.data(), out.size()).error, UnpackError::BadMagic);
}

struct Malformed {
  const char* name;
  Bytes packed;
  size_t capacity;
  UnpackError error;
};

StreamBits Stream(const std::function<void(StreamBits&)>& codes) {
  StreamBits s;
  codes(s);
  return s;
}

TEST(PackedData, BoundedFormRefusesEveryMalformedStream) {
  // Removes the last n bytes, leaving a source that ends early.
  auto cut = [](Bytes b, size_t n) {
    b.resize(b.size() - n);
    return b;
  };
  // Packs with checksum 0, so each case reaches the error it names rather than a checksum
  // mismatch.
  auto packed = [](const std::function<void(StreamBits&)>& codes, uint32_t size) {
    return Stream(codes).Packed(size, 0);
  };
  const Malformed cases[] = {
      {"empty source", {}, 10, UnpackError::BadMagic},
      {"one byte", {0x51}, 10, UnpackError::BadMagic},
      {"wrong magic", [] { Bytes b = kWorkedExample; b[0] = 'q'; return b; }(), 10, UnpackError::BadMagic},
      {"header cut short", {0x51, 0x56, 0x0A, 0, 0}, 10, UnpackError::SourceEnded},
      {"header without a stream", cut(kWorkedExample, 12), 10, UnpackError::SourceEnded},
      {"word holding the end code missing", cut(kWorkedExample, 4), 10, UnpackError::SourceEnded},
      {"last word incomplete", cut(kWorkedExample, 1), 10, UnpackError::SourceEnded},
      {"no end code", packed([](StreamBits& s) { s.Width8(); for (int k = 0; k < 6; ++k) s.Literal(1, 8); }, 6), 6,
       UnpackError::SourceEnded},
      {"output longer than the capacity (copy)", kWorkedExample, 9, UnpackError::OutputOverflow},
      {"output longer than the capacity (literal)", packed([](StreamBits& s) { s.Width8().Literal(1, 8).Literal(2, 8).End(); }, 2), 1,
       UnpackError::OutputOverflow},
      {"output longer than the capacity (zero byte)", packed([](StreamBits& s) { s.Nibble(1).Nibble(1).End(); }, 2), 1,
       UnpackError::OutputOverflow},
      {"output longer than the capacity (raw block)", packed([](StreamBits& s) { s.Raw(RawPattern(256, 0)).End(); }, 256), 255,
       UnpackError::OutputOverflow},
      {"output longer than the capacity (huge repeat)", packed([](StreamBits& s) { s.Nibble(1).Repeat(0x7FFFFFFF).End(); }, 10), 10,
       UnpackError::OutputOverflow},
      {"distance 0", packed([](StreamBits& s) { s.Width8().Literal(1, 8).Reference(3, 0, 8, 2).End(); }, 7), 64,
       UnpackError::BadDistance},
      {"reference before the start", packed([](StreamBits& s) { s.Width8().Literal(1, 8).Reference(3, 200, 8, 2).End(); }, 3), 64,
       UnpackError::BadDistance},
      {"repeat at the start", packed([](StreamBits& s) { s.Repeat(2).End(); }, 2), 64, UnpackError::BadDistance},
      {"near copy before the start", packed([](StreamBits& s) { s.Nibble(1).Nibble(3).End(); }, 2), 64, UnpackError::BadDistance},
      {"short reference before the start", packed([](StreamBits& s) { s.Nibble(1).Short(2, 0).End(); }, 3), 64,
       UnpackError::BadDistance},
      {"literal before the width", packed([](StreamBits& s) { s.Literal(0x41, 8).End(); }, 1), 64,
       UnpackError::LiteralBeforeWidth},
      {"distance width 0", packed([](StreamBits& s) { s.Nibble(1).DistanceWidth(1, 0).Reference(4, 0, 0, 2).End(); }, 7), 64,
       UnpackError::BadDistanceWidth},
      {"distance width 32", packed([](StreamBits& s) { s.Nibble(1).DistanceWidth(3, 32).Reference(3, 1, 32, 2).End(); }, 7), 64,
       UnpackError::BadDistanceWidth},
      {"fewer bytes than the header says", packed([](StreamBits& s) { s.Nibble(1).End(); }, 2), 64, UnpackError::SizeMismatch},
      {"more bytes than the header says", packed([](StreamBits& s) { s.Nibble(1).Nibble(1).End(); }, 1), 64,
       UnpackError::SizeMismatch},
      {"checksum mismatch", [] { Bytes b = kWorkedExample; b[6] ^= 0x10; return b; }(), 10, UnpackError::ChecksumMismatch},
  };
  // Collects the message of every error seen, to check that no two error kinds share a message.
  std::set<std::string> texts;
  for (const Malformed& c : cases) {
    SCOPED_TRACE(c.name);
    // Exactly sized buffers, so that a read or write past them is caught.
    Bytes source = c.packed;
    Bytes out(c.capacity);
    const UnpackResult r = UnpackBounded(source.data(), source.size(), out.data(), out.size());
    EXPECT_EQ(r.error, c.error) << UnpackErrorText(r.error);
    // Every refusal, whatever its cause, reports size 0.
    EXPECT_EQ(r.size, 0u);
    texts.insert(UnpackErrorText(r.error));
  }
  // The cases cover eight error kinds, so eight distinct texts means each kind has its own
  // message.
  EXPECT_EQ(texts.size(), 8u);  // every kind has its own text
}

// Damaged copies of valid packed data (flipped bits, cut ends, changed
// header fields) are refused or unpacked, never read or written past their
// buffers; whatever the bounded form accepts, the trusted form unpacks alike.
TEST(PackedData, BoundedFormSurvivesDamagedStreams) {
  // A fixed seed makes the 3000 rounds repeat exactly from run to run.
  test::Random random(99);
  std::vector<Bytes> originals;
  // The three inputs are a small module image, kAbab and generated text, each packed by the real
  // packer.
  for (const Bytes& data : {test::SmallModuleImage(1), Text(kAbab), test::TextBytes(3000, 3)}) {
    originals.push_back(PackData(data.data(), data.size()));
  }
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes packed = originals[round % originals.size()];
    // Four kinds of damage: flip 1 to 3 bits after the header; cut the data to a random shorter
    // length; zero one checksum byte and overwrite one stream byte; or replace the whole stream
    // with random bytes and a zero checksum.
    const uint32_t kind = random.Below(4);
    if (kind == 0) {
      for (uint32_t k = 1 + random.Below(3); k > 0; --k) {
        packed[kPackedHeaderSize + random.Below(static_cast<uint32_t>(packed.size() - kPackedHeaderSize))] ^=
            static_cast<uint8_t>(1u << random.Below(8));
      }
    } else if (kind == 1) {
      packed.resize(random.Below(static_cast<uint32_t>(packed.size())));
    } else if (kind == 2) {
      packed[6 + random.Below(4)] = 0;  // weakens the checksum, often to 0
      packed[kPackedHeaderSize + random.Below(static_cast<uint32_t>(packed.size() - kPackedHeaderSize))] =
          static_cast<uint8_t>(random.Next());
    } else {
      for (size_t k = kPackedHeaderSize; k < packed.size(); ++k) packed[k] = static_cast<uint8_t>(random.Next());
      packed[6] = packed[7] = packed[8] = packed[9] = 0;
    }
    // PackedSize is only called with at least 6 bytes present. A shorter source claims 0.
    const uint32_t claimed = packed.size() >= 6 ? PackedSize(packed.data()) : 0;
    // Capped at 1 MiB, so a damaged size field cannot demand a huge buffer. Output past the cap is
    // refused by the bounded form.
    Bytes out(std::min<uint32_t>(claimed, 1u << 20));
    const UnpackResult r = UnpackBounded(packed.data(), packed.size(), out.data(), out.size());
    if (r.error != UnpackError::None) {
      EXPECT_EQ(r.size, 0u);
      continue;
    }
    ++accepted;
    // An accepted stream must have written exactly the size in its header.
    ASSERT_EQ(r.size, claimed);
    Bytes trusted(claimed);
    // The trusted form is run only on data the bounded form accepted. It gets an exactly sized
    // buffer and must return the same count and bytes.
    ASSERT_EQ(UnpackData(packed.data(), trusted.data()), r.size);
    EXPECT_EQ(trusted, out);
  }
  // At least one damaged stream must be accepted, or the comparison above never ran.
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace tune
