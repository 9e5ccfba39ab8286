// Scream Tracker 3's period limits played by the engine: the behaviour files
// of s3m_period_files converted and run tick by tick.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "convert/s3m/periods.h"
#include "engine/engine.h"
#include "module/builder.h"
#include "module/effects.h"
#include "tests/convert/s3m_period_files.h"
#include "tests/convert/xm_converted.h"
#include "tests/support/engine_run.h"

namespace tune {
namespace {

constexpr int kSpeed = 6;

int Tick(int row, int tick = 0) { return row * kSpeed + tick; }

struct Played {
  ModuleDescription d;
  std::vector<ChannelState> trace;  // channel 0 after each tick
};

Played Play(const std::string& name, int ticks) {
  Played p;
  for (const test::BehaviourFile& file : test::S3mPeriodFiles()) {
    if (file.name != name) continue;
    std::vector<std::string> warnings;
    std::string error;
    EXPECT_TRUE(test::ConvertSongParts(file.bytes.data(), file.bytes.size(), p.d, warnings, error)) << error;
    test::EngineRun run(p.d);
    p.trace = run.Trace(0, ticks);
  }
  EXPECT_EQ(p.trace.size(), static_cast<size_t>(ticks)) << "no file " << name;
  return p;
}

// A row's slide in steps of 16 a tick lands within 8 a tick of its aim.
constexpr int32_t kRowRounding = 8 * (kSpeed - 1);

// The engine's period distance of two of Scream Tracker 3's periods.
int32_t Distance(int32_t from, int32_t to) {
  return static_cast<int32_t>(std::lround(convert::s3m::EngineDistance(from, to)));
}

TEST(S3mPeriods, ScreamTracker3Periods) {
  EXPECT_EQ(convert::s3m::St3NotePeriod(49, 8363), 1712);       // C-4
  EXPECT_EQ(convert::s3m::St3NotePeriod(85, 8363), 214);        // C-7
  EXPECT_EQ(convert::s3m::St3NotePeriod(37, 1024), 27963);      // C-3
  EXPECT_EQ(convert::s3m::St3NotePeriod(96, 65535), 14);        // B-7
  const convert::s3m::PeriodBounds limits = convert::s3m::St3PeriodBounds(false);
  struct Case {
    int32_t period, step;
    uint32_t ticks;
    int32_t end;
    int stopTick;
  };
  const Case cases[] = {
      {1712, -128, 5, 1072, -1},    // F20
      {200, -128, 5, 1, 2},         // past 0 on the second step of ticks 1..5
      {32000, 512, 5, 32767, -1},   // held at the highest period
      {30, 32, 5, 190, -1},         // back from below the pitch heard
  };
  for (const Case& c : cases) {
    const convert::s3m::SlideEnd end = convert::s3m::SlidePeriod(c.period, c.step, c.ticks, 1, limits);
    EXPECT_EQ(end.period, c.end);
    EXPECT_EQ(end.stopTick, c.stopTick);
  }
  // The Amiga limits hold the period instead of stopping the note.
  const convert::s3m::SlideEnd amiga =
      convert::s3m::SlidePeriod(500, -128, 5, 1, convert::s3m::St3PeriodBounds(true));
  EXPECT_EQ(amiga.period, convert::s3m::kAmigaLowestPeriod);
  EXPECT_EQ(amiga.stopTick, -1);
}

TEST(S3mPeriods, EveryFileConverts) {
  std::set<std::string> names;
  for (const test::BehaviourFile& file : test::S3mPeriodFiles()) {
    SCOPED_TRACE(file.name);
    EXPECT_TRUE(names.insert(file.name).second) << "two files of one name";
    EXPECT_FALSE(file.description.empty());
    std::vector<uint8_t> image;
    std::vector<std::string> warnings;
    std::string error;
    EXPECT_TRUE(test::ConvertToImage(false, file.bytes.data(), file.bytes.size(), image, warnings, error)) << error;
  }
}

// C-0 is held at the highest period from its first tick on; the tone
// portamento to C-3 (4804 periods at 512 a tick) arrives on its tenth tick,
// and the slide up from C-0 starts at the limit.
TEST(S3mPeriods, NotesBelowTheLowestPitchStartAtTheLimit) {
  const Played p = Play("s3m_period_upper.s3m", Tick(12));
  const int32_t limit = p.d.maxPeriod;
  for (int t : {Tick(0), Tick(0, 1), Tick(3, 5)}) EXPECT_EQ(p.trace.at(t).tickPeriod, limit) << t;
  EXPECT_EQ(p.trace.at(Tick(1)).period, limit);
  const int32_t c3 = limit - Distance(27963, 32767);
  EXPECT_GT(p.trace.at(Tick(5, 2)).period, c3 + 16);
  EXPECT_NEAR(p.trace.at(Tick(6, 1)).period, c3, 16);
  // F40 from the limit: 31487 by the end of row 8, 27647 by row 11's.
  EXPECT_NEAR(p.trace.at(Tick(8, 5)).period, limit - Distance(31487, 32767), kRowRounding);
  EXPECT_NEAR(p.trace.at(Tick(11, 5)).period, limit - Distance(27647, 32767), kRowRounding);
}

// F20 from C-4 passes period 0 on row 2's fourth tick (1712 - 14 x 128 < 1):
// silent from there; C-4 without instrument sounds again at volume 40; after
// the second stop neither the volume column nor a slide bring it back.
TEST(S3mPeriods, SlidesPastPeriodZeroStopTheNote) {
  const Played p = Play("s3m_period_zero.s3m", Tick(34));
  EXPECT_GT(p.trace.at(Tick(2, 3)).tickVolume, 0);
  for (int t : {Tick(2, 4), Tick(5), Tick(7, 5)}) EXPECT_EQ(p.trace.at(t).tickVolume, 0) << t;
  EXPECT_EQ(p.trace.at(Tick(8)).volume, 40);
  EXPECT_GT(p.trace.at(Tick(8)).tickVolume, 0);
  for (int t : {Tick(19), Tick(24), Tick(24, 3), Tick(29), Tick(31, 5)}) EXPECT_EQ(p.trace.at(t).tickVolume, 0) << t;
  EXPECT_GT(p.trace.at(Tick(32)).tickVolume, 0);
}

// C-7 (214) slides to 54 in row 0: the engine holds period 64's pitch
// until E08 brings the period back above it in row 4, ending at 190.
TEST(S3mPeriods, ThePitchHeardStaysAtPeriod64) {
  const Played p = Play("s3m_period_heard.s3m", Tick(5));
  const int32_t highest = p.d.minPeriod;
  for (int t : {Tick(0, 5), Tick(1), Tick(2, 3), Tick(3, 5)}) EXPECT_EQ(p.trace.at(t).tickPeriod, highest) << t;
  EXPECT_NEAR(p.trace.at(Tick(4, 5)).period, highest + Distance(64, 190), kRowRounding);
}

}  // namespace
}  // namespace tune
