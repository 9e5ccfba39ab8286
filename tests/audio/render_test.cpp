#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "audio/audio.h"
#include "engine/engine.h"
#include "module/builder.h"
#include "module/module.h"
#include "tests/support/song_text.h"

namespace tune {
namespace {

constexpr int32_t kGarbage = 0x12345678;

// A loaded, silent one-channel song at the given tempo.
class RenderLoop : public ::testing::Test {
 protected:
  void Load(uint8_t tempo) {
    ModuleDescription d;
    d.channelCount = 1;
    d.initialTempo = tempo;
    d.instruments.push_back(test::SingleSampleInstrument(test::RampSample(64, kSampleForwardLoop)));
    d.patterns.push_back(test::ParsePattern({"...", "...", "...", "..."}));
    image_ = BuildModuleImage(d);
    state_ = std::make_unique<PlayerState>();
    ASSERT_EQ(LoadModule(*state_, image_.data()), 0u);
  }
  void TearDown() override { BindEngineState(nullptr); }

  // A channel beyond the song's channel count, which no tick touches.
  ChannelState& HandChannel() {
    ChannelState& c = state_->channels[7];
    c.mixActive = 1;
    c.sampleData = sample_.data();
    c.boundary = 40;
    c.otherBoundary = 10;
    c.sampleFlags = kSamplePingPong;
    c.startPosition = 0;
    c.step = 1500;
    c.mixVolume = 90;
    c.mixPanning = 60;
    return c;
  }

  std::vector<uint8_t> image_;
  std::unique_ptr<PlayerState> state_;
  std::vector<uint8_t> sample_ = std::vector<uint8_t>(41, 0x30);
};

TEST_F(RenderLoop, Tempo125Of1000FramesRunsTwoTicksAndLeaves764) {
  Load(125);
  TunePlay(0);
  ASSERT_EQ(state_->tickLength, 882u * 256);
  ASSERT_EQ(state_->tickPhase, 0u);  // a fresh state: the first call ticks first
  std::vector<int32_t> out(2000);
  RenderAudio(1000, out.data());
  // Two ticks (2 x 882) minus the 1000 frames rendered.
  EXPECT_EQ(state_->tickPhase, 764u * 256);
  EXPECT_EQ(state_->framesLeft, 0u);
  RenderAudio(764, out.data());
  EXPECT_EQ(state_->tickPhase, 0u);
  RenderAudio(1, out.data());
  EXPECT_EQ(state_->tickPhase, 881u * 256);
}

TEST_F(RenderLoop, Tempo130CarriesTheSubFrameRemainderAcrossTicksAndCalls) {
  Load(130);
  TunePlay(0);
  const uint32_t length = state_->tickLength;
  ASSERT_EQ(length, 848u * 256 + 19);
  // One frame per call: a call that starts with less than one frame of tick
  // left runs the next tick.
  std::vector<uint32_t> tickStarts;
  std::vector<int32_t> out(2);
  for (uint32_t frame = 0; frame <= length; ++frame) {
    if (state_->tickPhase < 256) tickStarts.push_back(frame);
    RenderAudio(1, out.data());
  }
  ASSERT_GE(tickStarts.size(), 257u);
  int longTicks = 0;
  for (size_t i = 1; i <= 256; ++i) {
    const uint32_t frames = tickStarts[i] - tickStarts[i - 1];
    EXPECT_TRUE(frames == 848 || frames == 849) << frames;
    longTicks += frames == 849;
  }
  // 256 ticks last exactly tickLength frames: 19 of them 849 frames long.
  EXPECT_EQ(tickStarts[256] - tickStarts[0], length);
  EXPECT_EQ(longTicks, 19);
}

TEST_F(RenderLoop, SilenceWhileStoppedAndNothingForCountZero) {
  Load(125);
  state_->tickPhase = 100;
  std::vector<int32_t> out(2 * 300 + 2, kGarbage);
  RenderAudio(300, out.data());
  for (size_t i = 0; i < 600; ++i) ASSERT_EQ(out[i], 0);
  EXPECT_EQ(out[600], kGarbage);
  EXPECT_EQ(state_->tickPhase, 100u);

  TunePlay(0);
  std::fill(out.begin(), out.end(), kGarbage);
  RenderAudio(0, out.data());
  EXPECT_EQ(out[0], kGarbage);
  EXPECT_EQ(state_->tickPhase, 100u);  // no tick ran although one is due

  TuneStop();
  HandChannel();
  RenderAudio(300, out.data());
  for (size_t i = 0; i < 600; ++i) ASSERT_EQ(out[i], 0);
  EXPECT_EQ(state_->channels[7].startPosition, 0);  // no channel moved
}

TEST_F(RenderLoop, TicksBetweenRunsLeaveTheMixUnbroken) {
  Load(125);
  TunePlay(0);
  HandChannel();
  PlayerState copy = *state_;
  constexpr uint32_t kFrames = 5000;  // several ticks, starting with one
  std::vector<int32_t> rendered(2 * kFrames);
  RenderAudio(kFrames, rendered.data());
  std::vector<int32_t> mixed(2 * kFrames);
  MixChannels(copy, kFrames, mixed.data());
  EXPECT_EQ(rendered, mixed);
  EXPECT_NE(rendered[0], 0);
}

TEST_F(RenderLoop, ZeroTickLengthStandsStillInsteadOfSpinning) {
  // A header tempo of 0 (refused by the validator, but LoadModule trusts its
  // image) leaves the tick length at 0: the call must return, silent, and
  // run no tick.
  Load(0);
  TunePlay(0);
  ASSERT_EQ(state_->tickLength, 0u);
  std::vector<int32_t> out(2000, kGarbage);
  RenderAudio(1000, out.data());
  EXPECT_EQ(out, std::vector<int32_t>(2000, 0));
  EXPECT_EQ(state_->rowTick, 0);
  EXPECT_EQ(state_->patternRows, 0u);  // no row was ever entered
}

TEST(ClipToPcm16, ClampsToPlusMinus32500) {
  const int32_t source[] = {32500, 32501, -32501, 65536, -32500, 0, -1, 1000000, -2147483647 - 1, 2147483647};
  const int16_t expected[] = {32500, 32500, -32500, 32500, -32500, 0, -1, 32500, -32500, 32500};
  std::vector<uint8_t> out(sizeof(expected));
  ClipToPcm16(source, out.data(), static_cast<uint32_t>(out.size()));
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(ReadI16(out.data() + 2 * i), expected[i]) << i;
}

TEST(ClipToPcm16, ConvertsBytesOverTwoValuesIgnoringAnOddByte) {
  const int32_t source[] = {1, -2, 3, 4};
  std::vector<uint8_t> out(8, 0xEE);
  ClipToPcm16(source, out.data(), 1);
  EXPECT_EQ(out, std::vector<uint8_t>(8, 0xEE));
  ClipToPcm16(source, out.data(), 7);  // 3 values
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 0, 0xFE, 0xFF, 3, 0, 0xEE, 0xEE}));
}

TEST(ClipToPcm16, LongRunsMatchValueByValueClamping) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> value(-70000, 70000);
  std::vector<int32_t> source(1000);
  for (int32_t& v : source) v = value(random);
  source[3] = std::numeric_limits<int32_t>::min();
  source[20] = std::numeric_limits<int32_t>::max();
  for (uint32_t count : {15u, 16u, 17u, 999u}) {
    std::vector<uint8_t> out(2 * count + 2, 0xEE);
    ClipToPcm16(source.data(), out.data(), 2 * count);
    for (uint32_t i = 0; i < count; ++i)
      ASSERT_EQ(ReadI16(out.data() + 2 * i), std::clamp(source[i], -32500, 32500)) << count << " " << i;
    EXPECT_EQ(out[2 * count], 0xEE);
  }
}

}  // namespace
}  // namespace tune
