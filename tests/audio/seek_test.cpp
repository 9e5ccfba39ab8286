// Seeking against playing through: from the point a seek lands on, the
// engine renders exactly the frames of the song played from its start, and
// its end-of-song watch ends the song where the played-through song ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/audio.h"
#include "audio/seek.h"
#include "engine/engine.h"
#include "inspect/song_walk.h"
#include "module/builder.h"
#include "module/module.h"
#include "tests/support/song_text.h"

namespace tune {
namespace {

// Two instruments whose state outlives a row: a long ramp without loop
// (its position shows whether the seek moved it on) and a ping-pong loop
// under a volume envelope that runs for 48 ticks (each point gives the
// ticks to the next).
ModuleDescription Song(std::vector<BuilderPattern> patterns, std::vector<uint8_t> orders) {
  ModuleDescription d;
  d.channelCount = 3;
  d.instruments.push_back(test::SingleSampleInstrument(test::RampSample(40000)));
  BuilderInstrument enveloped =
      test::SingleSampleInstrument(test::RampSample(300, kSamplePingPong | kSample16Bit, 100));
  enveloped.volumeEnvelope.lastPoint = 2;
  enveloped.volumeEnvelope.points[0] = {16, 64};
  enveloped.volumeEnvelope.points[1] = {32, 10};
  enveloped.volumeEnvelope.points[2] = {0, 40};
  d.instruments.push_back(enveloped);
  d.patterns = std::move(patterns);
  d.orders = std::move(orders);
  return d;
}

// Speed 3, tempo 120 and global volume 0x20 set in the first pattern; notes
// that take their instrument and their slides' parameters from earlier rows;
// a note that sounds on across two orders; a pattern loop.
ModuleDescription StatefulSong() {
  return Song({test::ParsePattern({"C-4 01 ... F03 | E-4 02 v30", "... .. ... F78 | ... .. ... 403",
                                   "... .. ... G20", "... | ... .. ... A02"}),
               test::ParsePattern({"... | D-4 .. ... 400 | G-4 01", "... | ... .. ... A00 | ... .. ... 104",
                                   "| | ... .. ... 100 E61", "| | ... .. ... E62"}),
               test::ParsePattern({"E-4 .. | C-4 .. | ... .. ... 300", "", "... .. ... F90", "... | ... .. ... A00"})},
              {0, 1, 2, 1});
}

// Order 1 is never played: order 0 jumps over it; the song ends where the
// last order jumps back to order 2.
ModuleDescription JumpingSong() {
  return Song({test::ParsePattern({"C-4 01 ... F04 | E-4 02", "... .. ... B02"}),
               test::ParsePattern({"D-4 01", "", "", ""}),
               test::ParsePattern({"... | G-4 .. ... F7D", "", "... .. ... F02"}),
               test::ParsePattern({"... .. ... G10", "... .. ... B02"})},
              {0, 1, 2, 3});
}

class Seek : public ::testing::Test {
 protected:
  void Load(const ModuleDescription& song) {
    image_ = BuildModuleImage(song);
    state_ = std::make_unique<PlayerState>();
    ASSERT_EQ(LoadModule(*state_, image_.data()), 0u);
  }
  void TearDown() override { BindEngineState(nullptr); }

  // The song played from order 0 until it ends, as `tune render` plays it.
  std::vector<int32_t> PlayThrough() {
    TuneStop();
    TunePlay(0);
    SongWatch watch = MakeSongWatch(*state_);
    return RenderToEnd(watch);
  }

  // The frames rendered from where the engine stands until `watch` ends the
  // song (at most 30 s).
  std::vector<int32_t> RenderToEnd(SongWatch& watch) {
    std::vector<int32_t> frames;
    int32_t chunk[2 * 500];
    while (frames.size() < 2u * 30 * kOutputRate) {
      const TickStep step = RenderToNextTick(500, chunk);
      if (step.ticked && TickEndsSong(watch, *state_)) break;
      frames.insert(frames.end(), chunk, chunk + 2 * step.frames);
    }
    return frames;
  }

  std::vector<uint8_t> image_;
  std::unique_ptr<PlayerState> state_;
};

std::vector<int32_t> From(const std::vector<int32_t>& frames, uint64_t frame) {
  return {frames.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(2 * frame, frames.size())), frames.end()};
}

TEST_F(Seek, ToAnOrderGivesTheFramesOfThePlayedThroughSong) {
  const struct {
    const char* name;
    ModuleDescription song;
    uint32_t order;
  } cases[] = {
      {"speed, tempo, global volume, instruments and slides set before", StatefulSong(), 1},
      {"a note held across orders, a pattern loop before", StatefulSong(), 2},
      {"a pattern played the second time", StatefulSong(), 3},
      {"an order reached by a jump", JumpingSong(), 2},
      {"the order after it", JumpingSong(), 3},
      {"the start", JumpingSong(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.song);
    const std::vector<int32_t> through = PlayThrough();
    std::vector<uint8_t> copy = image_;
    const inspect::SongTiming walk = inspect::WalkSong(copy);
    ASSERT_NE(walk.orderStart[c.order], inspect::kNeverReached);

    TuneStop();
    SeekPlan plan = PlanSeekToOrder(c.order);
    ASSERT_EQ(plan.outcome, SeekOutcome::kReached);
    EXPECT_EQ(plan.frame, walk.orderStart[c.order]);
    ASSERT_TRUE(ApplySeek(plan));
    EXPECT_EQ(TuneGetPosition() >> 8, c.order);
    // The plan's watch carries the places played before the point.
    const std::vector<int32_t> seeked = RenderToEnd(plan.watch);
    ASSERT_FALSE(seeked.empty());
    EXPECT_TRUE(seeked == From(through, plan.frame)) << seeked.size() / 2 << " frames against "
                                                     << through.size() / 2 - plan.frame;
  }
}

TEST_F(Seek, ToAFrameGivesTheFramesOfThePlayedThroughSong) {
  Load(StatefulSong());
  const std::vector<int32_t> through = PlayThrough();
  const uint64_t length = through.size() / 2;
  // Mid-tick, at a tick's first frame, the start, the last frame.
  for (const uint64_t frame : {uint64_t{12345}, uint64_t{0}, length / 3, length - 1}) {
    SCOPED_TRACE(frame);
    SeekPlan plan = PlanSeekToFrame(frame);
    ASSERT_EQ(plan.outcome, SeekOutcome::kReached);
    ASSERT_TRUE(ApplySeek(plan));
    EXPECT_TRUE(RenderToEnd(plan.watch) == From(through, frame));
  }
}

TEST_F(Seek, RefusesWhatLiesBeyondTheSongAndJumpsToAnOrderNeverPlayed) {
  Load(JumpingSong());
  const uint64_t length = PlayThrough().size() / 2;
  EXPECT_EQ(PlanSeekToFrame(length).outcome, SeekOutcome::kRefused);
  EXPECT_EQ(PlanSeekToFrame(length + 1000).outcome, SeekOutcome::kRefused);
  EXPECT_EQ(PlanSeekToOrder(4).outcome, SeekOutcome::kRefused);
  EXPECT_FALSE(ApplySeek(PlanSeekToOrder(4)));

  // Order 1, jumped over: the header's state there, as TunePlay(1) gives.
  TuneStop();
  state_->tickPhase = 0;  // as a seek starts: on a tick
  TunePlay(1);
  SongWatch watch = MakeSongWatch(*state_);
  const std::vector<int32_t> played = RenderToEnd(watch);
  SeekPlan plan = PlanSeekToOrder(1);
  EXPECT_EQ(plan.outcome, SeekOutcome::kUnreached);
  ASSERT_TRUE(ApplySeek(plan));
  EXPECT_TRUE(RenderToEnd(plan.watch) == played);
}

}  // namespace
}  // namespace tune
