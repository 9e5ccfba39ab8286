#include <gtest/gtest.h>

#include <algorithm>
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

// ---- the render loop's step ---------------------------------------------------

// Two channels of notes; ticks of a fraction of a frame (tempo 130), then
// tempo 97 and 255, a pattern loop and a jump back.
std::vector<uint8_t> ChangingSong() {
  ModuleDescription d;
  d.channelCount = 2;
  d.initialSpeed = 3;
  d.initialTempo = 130;
  d.instruments.push_back(test::SingleSampleInstrument(test::RampSample(300, kSampleForwardLoop)));
  d.instruments.push_back(test::SingleSampleInstrument(test::RampSample(120, kSample16Bit | kSamplePingPong)));
  d.patterns.push_back(test::ParsePattern({"C-4 01 | E-5 02 ... E60", "D-4 .. ... F61", "| ... .. ... E61",
                                           "E-4 02 ... FFF | G-4 01", "", "B00"}));
  d.orders = {0};
  return BuildModuleImage(d);
}

struct Place {
  uint32_t order, row, tick;
  bool operator==(const Place&) const = default;
};

Place PlaceOf(const PlayerState& s) { return {s.order, s.row, s.tick}; }

// A render of `frames` frames: the mix (unless `mixing` is false), the frames
// at which ticks began and the engine's place after each tick.
struct Rendered {
  std::vector<int32_t> mix;
  std::vector<uint32_t> tickStarts;
  std::vector<Place> places;
  uint32_t tickPhase = 0;
  size_t steps = 0;  // RenderToNextTick calls
};

// In steps of RenderToNextTick of at most `piece` frames each.
Rendered RenderInSteps(uint32_t frames, uint32_t piece, bool mixing = true) {
  std::vector<uint8_t> image = ChangingSong();
  auto state = std::make_unique<PlayerState>();
  EXPECT_EQ(LoadModule(*state, image.data()), 0u);
  TunePlay(0);
  Rendered r;
  r.mix.assign(mixing ? 2 * size_t{frames} : 0, kGarbage);
  for (uint32_t done = 0; done < frames;) {
    const uint32_t count = std::min(piece, frames - done);
    const TickStep step = RenderToNextTick(count, mixing ? r.mix.data() + 2 * size_t{done} : nullptr);
    EXPECT_GE(step.frames, 1u);
    EXPECT_LE(step.frames, count);
    if (step.ticked) {
      r.tickStarts.push_back(done);
      r.places.push_back(PlaceOf(*state));
    }
    done += step.frames;
    ++r.steps;
  }
  r.tickPhase = state->tickPhase;
  BindEngineState(nullptr);
  return r;
}

void RecordPlace(const PlayerState& state, void* places) {
  static_cast<std::vector<Place>*>(places)->push_back(PlaceOf(state));
}

// In RenderAudio calls of `pass` frames, the observer telling the places.
Rendered RenderInPasses(uint32_t frames, uint32_t pass) {
  std::vector<uint8_t> image = ChangingSong();
  auto state = std::make_unique<PlayerState>();
  EXPECT_EQ(LoadModule(*state, image.data()), 0u);
  TunePlay(0);
  Rendered r;
  r.mix.assign(2 * size_t{frames}, kGarbage);
  r.places.reserve(frames);  // no allocation under the render lock
  ObserveTicks(RecordPlace, &r.places);
  for (uint32_t done = 0; done < frames; done += pass)
    RenderAudio(std::min(pass, frames - done), r.mix.data() + 2 * size_t{done});
  ObserveTicks(nullptr, nullptr);
  r.tickPhase = state->tickPhase;
  BindEngineState(nullptr);
  return r;
}

constexpr uint32_t kSongFrames = 60000;  // the song round once and more

TEST(RenderToNextTick, StepsInPiecesOfAnySizeEqualOneRenderAudioCall) {
  const Rendered whole = RenderInPasses(kSongFrames, kSongFrames);
  const Rendered ticks = RenderInSteps(kSongFrames, kSongFrames);
  EXPECT_EQ(ticks.mix, whole.mix);
  EXPECT_EQ(ticks.places, whole.places);
  EXPECT_EQ(ticks.tickPhase, whole.tickPhase);
  // Unbounded, a step is a whole tick: every one of them ticks.
  EXPECT_EQ(ticks.steps, ticks.tickStarts.size());
  for (const uint32_t piece : {1u, 7u, 500u, 849u, 4096u}) {
    SCOPED_TRACE(piece);
    const Rendered cut = RenderInSteps(kSongFrames, piece);
    EXPECT_EQ(cut.mix, whole.mix);
    EXPECT_EQ(cut.tickStarts, ticks.tickStarts);
    EXPECT_EQ(cut.places, ticks.places);
    EXPECT_EQ(cut.tickPhase, whole.tickPhase);
  }
}

TEST(RenderToNextTick, WithoutOutputTheTicksComeAtTheSameFrames) {
  const Rendered mixed = RenderInSteps(kSongFrames, kSongFrames);
  const Rendered silent = RenderInSteps(kSongFrames, kSongFrames, false);
  EXPECT_EQ(silent.tickStarts, mixed.tickStarts);
  EXPECT_EQ(silent.places, mixed.places);
  EXPECT_EQ(silent.tickPhase, mixed.tickPhase);
}

TEST(RenderToNextTick, RenderAudioPassesTellTheObserverEveryTick) {
  const Rendered ticks = RenderInSteps(kSongFrames, kSongFrames);
  ASSERT_GT(ticks.places.size(), 60u);
  for (const uint32_t pass : {1u, 1000u, 16376u}) {
    SCOPED_TRACE(pass);
    const Rendered passes = RenderInPasses(kSongFrames, pass);
    EXPECT_EQ(passes.places, ticks.places);
    EXPECT_EQ(passes.mix, ticks.mix);
  }
}

TEST_F(RenderLoop, StepsAreSilentWithoutATickWhileStoppedAndNothingForCountZero) {
  Load(125);
  state_->tickPhase = 100;  // a tick is due
  std::vector<int32_t> out(2 * 300 + 2, kGarbage);
  TickStep step = RenderToNextTick(300, out.data());
  EXPECT_EQ(step.frames, 300u);
  EXPECT_FALSE(step.ticked);
  for (size_t i = 0; i < 600; ++i) ASSERT_EQ(out[i], 0);
  EXPECT_EQ(out[600], kGarbage);
  EXPECT_EQ(state_->tickPhase, 100u);

  TunePlay(0);
  step = RenderToNextTick(0, out.data());
  EXPECT_EQ(step.frames, 0u);
  EXPECT_FALSE(step.ticked);
  EXPECT_EQ(state_->tickPhase, 100u);

  std::vector<int32_t> more(2 * 5000);
  step = RenderToNextTick(5000, more.data());
  EXPECT_TRUE(step.ticked);
  EXPECT_EQ(step.frames, 882u);  // up to the next tick, not beyond
  EXPECT_EQ(state_->tickPhase, 100u);

  BindEngineState(nullptr);
  std::fill(out.begin(), out.end(), kGarbage);
  step = RenderToNextTick(300, out.data());
  EXPECT_EQ(step.frames, 300u);
  EXPECT_FALSE(step.ticked);
  EXPECT_EQ(out[599], 0);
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
