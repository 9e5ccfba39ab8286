#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/audio.h"

namespace tune {
namespace {

constexpr int32_t kSentinel = 0x5A5A5A5A;
constexpr uint32_t kQuarter = 0x40000000;  // 0.25 point
constexpr uint32_t kHalf = 0x80000000;

// Channels set by hand on an engine state, sample points in buffers of
// exactly their size (so a read past the last point is caught by ASan).
class Mixer : public ::testing::Test {
 protected:
  // A 16-bit sample whose point i is 100 * i, points 0..last.
  void Ramp16(uint32_t last) {
    data_.clear();
    for (uint32_t i = 0; i <= last; ++i) {
      const uint16_t v = static_cast<uint16_t>(100 * i);
      data_.push_back(static_cast<uint8_t>(v));
      data_.push_back(static_cast<uint8_t>(v >> 8));
    }
  }
  void Points8(std::initializer_list<int> points) {
    data_.clear();
    for (int p : points) data_.push_back(static_cast<uint8_t>(p));
  }
  void Points16(std::initializer_list<int> points) {
    data_.clear();
    for (int p : points) {
      data_.push_back(static_cast<uint8_t>(p));
      data_.push_back(static_cast<uint8_t>(p >> 8));
    }
  }

  // Starts channel `index` as TriggerNote would, moving forward from
  // `position` (a pending start position when `pending`).
  ChannelState& Start(uint8_t flags, int32_t loopStart, int32_t endPoint, uint16_t step, int32_t position = 0,
                      uint32_t frac = 0, int index = 0) {
    ChannelState& c = state_->channels[index];
    c = ChannelState{};
    c.mixActive = 1;
    c.sampleData = data_.data();
    c.boundary = endPoint;
    c.otherBoundary = loopStart;
    c.sampleFlags = flags;
    c.startPosition = -1;
    c.positionInt = position;
    c.positionFrac = frac;
    c.step = step;
    c.mixVolume = 128;
    c.mixPanning = 0;
    return c;
  }

  std::vector<int32_t> Mix(uint32_t count) {
    std::vector<int32_t> out(2 * count + 2, kSentinel);
    EXPECT_EQ(MixChannels(*state_, count, out.data()), out.data() + 2 * count);
    EXPECT_EQ(out[2 * count], kSentinel);
    EXPECT_EQ(out[2 * count + 1], kSentinel);
    out.resize(2 * count);
    return out;
  }

  static std::vector<int32_t> Left(const std::vector<int32_t>& frames) {
    std::vector<int32_t> left;
    for (size_t i = 0; i < frames.size(); i += 2) left.push_back(frames[i]);
    return left;
  }

  // What one channel at volume 128 and panning 0 adds on the left.
  static int32_t Full16(int32_t v) { return (v * 128 * 255) >> 16; }
  static int32_t Full8(int32_t v) { return (v * 128 * 255) >> 8; }
  static std::vector<int32_t> Full16(std::initializer_list<int32_t> values) {
    std::vector<int32_t> r;
    for (int32_t v : values) r.push_back(Full16(v));
    return r;
  }

  std::unique_ptr<PlayerState> state_ = std::make_unique<PlayerState>();
  std::vector<uint8_t> data_;
};

TEST_F(Mixer, Step1024PlaysThePointsExactlyAndAOneShotSampleEnds) {
  Points16({100, -200, 32767, -32768, 500, 500});
  ChannelState& c = Start(kSample16Bit, 0, 5, 1024);
  const auto out = Mix(8);
  EXPECT_EQ(Left(out), (std::vector<int32_t>{Full16(100), Full16(-200), Full16(32767), Full16(-32768),
                                             Full16(500), 0, 0, 0}));
  for (size_t i = 1; i < out.size(); i += 2) EXPECT_EQ(out[i], 0);
  EXPECT_EQ(c.mixActive, 0);
  EXPECT_EQ(c.positionInt, 5);
  // An ended channel stays silent in the next call.
  EXPECT_EQ(Mix(2), (std::vector<int32_t>(4, 0)));
}

TEST_F(Mixer, EightBitPointsCount256TimesAndGainsFollowTheLinearPanLaw) {
  Points8({-128, 127, 1, 1});
  ChannelState& c = Start(0, 0, 3, 1024);
  c.mixPanning = 128;  // 127/255 left, 128/255 right
  const auto out = Mix(3);
  const int32_t points[] = {-128, 127, 1};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(out[2 * i], (points[i] * 128 * 127) >> 8);
    EXPECT_EQ(out[2 * i + 1], (points[i] * 128 * 128) >> 8);
  }
  // At step 1024 an 8-bit point adds what the 16-bit point 256 times as
  // large adds: just under half of it at full volume and panning.
  Points8({-128, 127, 5, 5});
  Start(0, 0, 3, 1024);
  const auto narrow = Left(Mix(3));
  Points16({-32768, 127 * 256, 5 * 256, 5 * 256});
  Start(kSample16Bit, 0, 3, 1024);
  EXPECT_EQ(narrow, Left(Mix(3)));
  EXPECT_EQ(narrow[0], -16320);
}

TEST_F(Mixer, InterpolationAndGainsFloorTowardMinusInfinity) {
  Points16({0, -1, -1});
  Start(kSample16Bit, 0, 2, 512);
  // 0 at 0.0; at 0.5: 0 + floor(-1 * 32768 / 65536) = -1, which adds
  // floor(-1 * 32640 / 65536) = -1; at 1.0: -1.
  EXPECT_EQ(Left(Mix(3)), (std::vector<int32_t>{0, -1, -1}));
}

TEST_F(Mixer, ForwardLoopJumpsBackByTheLoopLengthKeepingTheFraction) {
  // The embedded image's fifth sample loops 203..660.
  data_.assign(661, 0);
  for (int i = 0; i <= 660; ++i) data_[i] = static_cast<uint8_t>(i % 100);
  ChannelState& c = Start(kSampleForwardLoop, 203, 660, 1024, 659, kQuarter);
  const auto left = Left(Mix(3));
  // At 659.25: 59 + (60 - 59) / 4 floored = 59; then 203.25 and 204.25.
  EXPECT_EQ(left, (std::vector<int32_t>{Full8(59), Full8(3), Full8(4)}));
  EXPECT_EQ(c.positionInt, 205);
  EXPECT_EQ(c.positionFrac, kQuarter);
  EXPECT_EQ(c.mixActive, 1);
}

TEST_F(Mixer, ForwardLoopShorterThanOneStepJumpsUntilInsideTheLoop) {
  Ramp16(6);
  Start(kSample16Bit | kSampleForwardLoop, 4, 6, 3072, 4);
  EXPECT_EQ(Left(Mix(4)), Full16({400, 500, 400, 500}));
}

TEST_F(Mixer, PingPongTurnsAtTheEndAndAtTheLoopStart) {
  Ramp16(8);
  ChannelState& c = Start(kSample16Bit | kSamplePingPong, 2, 6, 512, 5, 3 * kQuarter);
  // 0.25 past the end continues 0.25 before it, backward; 0.25 below the
  // loop start continues 0.25 above it, forward.
  EXPECT_EQ(Left(Mix(11)), Full16({575, 575, 525, 475, 425, 375, 325, 275, 225, 225, 275}));
  EXPECT_EQ(c.sampleFlags & kSampleBackwards, 0);
  EXPECT_EQ(c.boundary, 6);
  EXPECT_EQ(c.otherBoundary, 2);
}

TEST_F(Mixer, BackwardOnTheLoopStartIsMixedThereAndTurnsAfterThatFrame) {
  Ramp16(6);  // points 0..6: nothing after the end point
  ChannelState& c = Start(kSample16Bit | kSamplePingPong | kSampleBackwards, 6, 2, 1024, 3);
  // Backward with boundary 2 (loop start), other end 6. Reaching 6 forward
  // turns on the end point itself, which is then mixed alone.
  EXPECT_EQ(Left(Mix(8)), Full16({300, 200, 300, 400, 500, 600, 500, 400}));
  EXPECT_NE(c.sampleFlags & kSampleBackwards, 0);
}

TEST_F(Mixer, TurnOnTheEndPointReadsNoPointAfterIt) {
  Ramp16(6);
  Start(kSample16Bit | kSamplePingPong, 2, 6, 512, 5, kHalf);
  EXPECT_EQ(Left(Mix(4)), Full16({550, 600, 550, 500}));
}

TEST_F(Mixer, RetriggerWhileMovingBackwardReflectsAboutTheLoopStart) {
  Ramp16(8);
  ChannelState& c = Start(kSample16Bit | kSamplePingPong | kSampleBackwards, 8, 4, 1024, 6);
  c.startPosition = 1;  // below the loop start 4: continues forward from 7
  EXPECT_EQ(Left(Mix(4)), Full16({700, 800, 700, 600}));

  // With the loop start at 0, point 0 is mixed once before the turn.
  ChannelState& d = Start(kSample16Bit | kSamplePingPong | kSampleBackwards, 8, 0, 1024, 5);
  d.startPosition = 0;
  EXPECT_EQ(Left(Mix(4)), Full16({0, 100, 200, 300}));
}

TEST_F(Mixer, StepZeroHoldsItsPointAfterTheBoundaryStepsTheLoopNeeds) {
  Ramp16(6);
  ChannelState& held = Start(kSample16Bit, 0, 6, 0, 3, kHalf);
  EXPECT_EQ(Left(Mix(3)), Full16({350, 350, 350}));
  EXPECT_EQ(held.mixActive, 1);
  EXPECT_EQ(held.positionInt, 3);

  ChannelState& ended = Start(kSample16Bit, 0, 6, 0, 6);
  EXPECT_EQ(Left(Mix(2)), Full16({0, 0}));
  EXPECT_EQ(ended.mixActive, 0);

  Start(kSample16Bit | kSampleForwardLoop, 2, 5, 0, 7);  // jumps to 4
  EXPECT_EQ(Left(Mix(2)), Full16({400, 400}));

  ChannelState& turned = Start(kSample16Bit | kSamplePingPong, 2, 5, 0, 6);  // reflects to 4
  EXPECT_EQ(Left(Mix(2)), Full16({400, 400}));
  EXPECT_NE(turned.sampleFlags & kSampleBackwards, 0);
}

TEST_F(Mixer, ALoopWithoutLengthEndsTheSample) {
  Ramp16(8);
  ChannelState& forward = Start(kSample16Bit | kSampleForwardLoop, 5, 5, 1024, 4);
  EXPECT_EQ(Left(Mix(3)), Full16({400, 0, 0}));
  EXPECT_EQ(forward.mixActive, 0);
  ChannelState& pingPong = Start(kSample16Bit | kSamplePingPong, 6, 4, 1024, 3);
  EXPECT_EQ(Left(Mix(3)), Full16({300, 0, 0}));
  EXPECT_EQ(pingPong.mixActive, 0);
}

TEST_F(Mixer, CountZeroWritesNothingButTakesThePendingStartPosition) {
  Ramp16(8);
  ChannelState& active = Start(kSample16Bit, 0, 8, 1024, 2, kHalf);
  active.startPosition = 7;
  ChannelState& idle = Start(kSample16Bit, 0, 8, 1024, 0, 0, 1);
  idle.mixActive = 0;
  idle.startPosition = 3;
  std::vector<int32_t> out(2, kSentinel);
  EXPECT_EQ(MixChannels(*state_, 0, out.data()), out.data());
  EXPECT_EQ(out, (std::vector<int32_t>(2, kSentinel)));
  EXPECT_EQ(active.positionInt, 7);
  EXPECT_EQ(active.positionFrac, 0u);
  EXPECT_EQ(active.startPosition, -1);
  // An inactive channel contributes nothing and keeps its start pending.
  EXPECT_EQ(Left(Mix(1)), Full16({700}));
  EXPECT_EQ(idle.startPosition, 3);
}

TEST_F(Mixer, AllThirtyTwoChannelsAddIntoAClearedStretch) {
  Ramp16(8);
  Start(kSample16Bit, 0, 8, 1024, 1);
  ChannelState& last = Start(kSample16Bit, 0, 8, 1024, 3, 0, 31);
  last.mixPanning = 255;
  const auto out = Mix(2);
  EXPECT_EQ(out, (std::vector<int32_t>{Full16(100), Full16(300), Full16(200), Full16(400)}));
}

TEST_F(Mixer, ASilentChannelMovesAsIfMixed) {
  // Volume 0 adds nothing, but the position, direction and loop ends go on
  // exactly as when the channel is heard: through loop jumps, ping-pong
  // turns at both ends, and the end of a sample without loop.
  Ramp16(40);
  struct Case {
    uint8_t flags;
    int32_t loopStart;
    uint16_t step;
  };
  const Case cases[] = {{kSample16Bit | kSampleForwardLoop, 7, 1306},
                        {kSample16Bit | kSamplePingPong, 3, 2998},
                        {kSample16Bit | kSamplePingPong, 38, 9000},
                        {kSample16Bit, 0, 700}};
  for (const Case& k : cases) {
    ChannelState& heard = Start(k.flags, k.loopStart, 40, k.step, 5, 0, 0);
    ChannelState& silent = Start(k.flags, k.loopStart, 40, k.step, 5, 0, 1);
    silent.mixVolume = 0;
    for (uint32_t count : {1u, 37u, 400u, 1000u}) {
      Mix(count);
      EXPECT_EQ(silent.positionInt, heard.positionInt) << int{k.flags} << " after " << count;
      EXPECT_EQ(silent.positionFrac, heard.positionFrac);
      EXPECT_EQ(silent.sampleFlags, heard.sampleFlags);
      EXPECT_EQ(silent.boundary, heard.boundary);
      EXPECT_EQ(silent.mixActive, heard.mixActive);
    }
  }
  // And it adds nothing: the heard channel alone gives the same frames.
  ChannelState& heard = Start(kSample16Bit | kSamplePingPong, 3, 40, 2998, 5, 0, 0);
  ChannelState& silent = Start(kSample16Bit | kSamplePingPong, 3, 40, 2998, 5, 0, 1);
  silent.mixVolume = 0;
  const std::vector<int32_t> both = Mix(500);
  heard = Start(kSample16Bit | kSamplePingPong, 3, 40, 2998, 5, 0, 0);
  silent.mixActive = 0;
  EXPECT_EQ(Mix(500), both);
}

TEST_F(Mixer, SplittingACallChangesNothing) {
  // An odd step through a ping-pong loop of 8-bit and a forward loop of
  // 16-bit points, mixed in one call and in many small ones.
  std::vector<uint8_t> wide;
  for (int i = 0; i <= 40; ++i) {
    const int16_t v = static_cast<int16_t>((i * 7919) % 65536 - 32768);
    wide.push_back(static_cast<uint8_t>(v));
    wide.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
  }
  std::vector<uint8_t> narrow;
  for (int i = 0; i <= 30; ++i) narrow.push_back(static_cast<uint8_t>(i * 37));

  auto setUp = [&](PlayerState& s) {
    s = PlayerState{};
    ChannelState& a = s.channels[0];
    a.mixActive = 1;
    a.sampleData = narrow.data();
    a.sampleFlags = kSamplePingPong;
    a.otherBoundary = 5;
    a.boundary = 30;
    a.step = 2998;
    a.mixVolume = 100;
    a.mixPanning = 40;
    ChannelState& b = s.channels[1];
    b.mixActive = 1;
    b.sampleData = wide.data();
    b.sampleFlags = kSample16Bit | kSampleForwardLoop;
    b.otherBoundary = 11;
    b.boundary = 40;
    b.step = 1306;
    b.startPosition = 3;
    b.mixVolume = 77;
    b.mixPanning = 200;
  };

  constexpr uint32_t kFrames = 3000;
  auto whole = std::make_unique<PlayerState>();
  setUp(*whole);
  std::vector<int32_t> one(2 * kFrames);
  MixChannels(*whole, kFrames, one.data());

  auto split = std::make_unique<PlayerState>();
  setUp(*split);
  std::vector<int32_t> many(2 * kFrames);
  int32_t* out = many.data();
  uint32_t done = 0;
  for (uint32_t n = 0; done < kFrames; n = (n * 7 + 3) % 50) {
    const uint32_t count = std::min(n, kFrames - done);
    out = MixChannels(*split, count, out);
    done += count;
  }
  EXPECT_EQ(one, many);
  EXPECT_EQ(whole->channels[0].positionInt, split->channels[0].positionInt);
  EXPECT_EQ(whole->channels[1].positionFrac, split->channels[1].positionFrac);
}

}  // namespace
}  // namespace tune
