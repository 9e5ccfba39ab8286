/*
 * Checks the wave tables built by BuildWaveTables and what LoadModule does with a built image. On
 * a good image it decodes the delta-coded sample blocks in place once, clears the image's delta
 * flag, turns stored table offsets into pointers and makes the state the engine state. On a wrong
 * magic it returns 1, resets masterVolume and order and leaves the image bytes untouched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "engine/engine.h"
#include "module/builder.h"
#include "module/module.h"
#include "tests/support/song_text.h"

namespace tune {
namespace {

TEST(WaveTables, MatchTheirDefinitions) {
  auto state = std::make_unique<PlayerState>();
  BuildWaveTables(*state);
  const auto& w = state->waveTables;
  EXPECT_EQ(w[2][0], -64);
  EXPECT_EQ(w[2][1], 64);
  EXPECT_EQ(w[2][128], 64);
  EXPECT_EQ(w[2][129], -64);
  EXPECT_EQ(w[1][128], 64);
  EXPECT_EQ(w[1][129], -63);
  EXPECT_EQ(w[1][255], 0);
  EXPECT_EQ(w[0][64], 64);
  EXPECT_EQ(w[0][192], -64);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(w[0][i], static_cast<int>(std::lround(64 * std::sin(2 * std::numbers::pi * i / 256)))) << i;
    // Table 1 rises by halves up to 128 and then climbs back from below: i = 128 gives 64, i = 129
    // gives -(127 / 2) = -63, i = 255 gives 0; table 3 is its negation.
    const int ramp = i <= 128 ? (i + 1) / 2 : -((256 - i) / 2);
    EXPECT_EQ(w[1][i], ramp) << i;
    EXPECT_EQ(w[3][i], -ramp) << i;
  }
}

ModuleDescription TwoBlockModule() {
  ModuleDescription d;
  BuilderSample s8;
  s8.endPoint = 4;
  // endPoint is one less than the number of points; -109 is stored as 0x93 and each later point as
  // its difference from the one before, e.g. 5.
  s8.points = {-109, -104, -99, -94, -94};
  BuilderSample s16;
  s16.typeFlags = kSample16Bit;
  s16.endPoint = 2;
  s16.points = {1000, -2000, -2000};
  d.instruments.push_back(test::SingleSampleInstrument(s8));
  d.instruments.push_back(test::SingleSampleInstrument(s16));
  d.patterns.push_back(test::ParsePattern({"C-4 01"}));
  return d;
}

TEST(LoadModule, DecodesDeltaBlocksOnceAndRelocates) {
  std::vector<uint8_t> image = BuildModuleImage(TwoBlockModule());
  ModuleHeader h;
  ReadModuleHeader(image.data(), h);
  // The stored 8-bit deltas of the first points.
  const uint8_t* p8 = image.data() + h.sampleDataOffset;
  EXPECT_EQ(p8[0], 0x93);
  EXPECT_EQ(p8[1], 0x05);
  EXPECT_EQ(p8[2], 0x05);
  // The 16-bit running sum starts again at 0.
  EXPECT_EQ(ReadI16(p8 + 5), 1000);

  auto state = std::make_unique<PlayerState>();
  ASSERT_EQ(LoadModule(*state, image.data()), 0u);
  EXPECT_EQ(EngineState(), state.get());
  EXPECT_EQ(state->masterVolume, 64);
  // After loading, the image's delta flag is cleared, and the second load below leaves the decoded
  // bytes as they are.
  EXPECT_EQ(ReadU16(image.data() + header_offset::flags) & kFlagDeltaCoded, 0);
  const int8_t decoded[] = {-109, -104, -99, -94, -94};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(static_cast<int8_t>(p8[i]), decoded[i]);
  EXPECT_EQ(ReadI16(p8 + 5), 1000);
  EXPECT_EQ(ReadI16(p8 + 7), -2000);
  EXPECT_EQ(state->patternTable[0], image.data() + h.patternTable[0]);
  // Unused pattern entries hold offset 0 and so point at the start of the image.
  EXPECT_EQ(state->patternTable[7], image.data());  // unused entry
  EXPECT_EQ(state->sampleTable[1], image.data() + h.sampleTable[1]);

  // A second load does not decode again.
  ASSERT_EQ(LoadModule(*state, image.data()), 0u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(static_cast<int8_t>(p8[i]), decoded[i]);
}

TEST(LoadModule, RefusesWrongMagicWithDefinedLeftovers) {
  std::vector<uint8_t> image = BuildModuleImage(TwoBlockModule());
  image[2] = 'X';
  const std::vector<uint8_t> before = image;
  auto state = std::make_unique<PlayerState>();
  state->masterVolume = 12;
  state->order = 9;
  EXPECT_EQ(LoadModule(*state, image.data()), 1u);
  EXPECT_EQ(EngineState(), state.get());
  EXPECT_EQ(state->masterVolume, 64);
  EXPECT_EQ(state->order, 0u);
  EXPECT_EQ(image, before);
}

}  // namespace
}  // namespace tune
