// Volume-column commands on the later ticks (the row-tick settings are in
// row_commands_test.cpp).
#include <gtest/gtest.h>

#include <vector>

#include "engine/engine.h"
#include "tests/support/engine_run.h"
#include "tests/support/song_text.h"

namespace tune {
namespace {

using test::EngineRun;
using test::Field;
using test::ParsePattern;
using test::SongOf;
using test::Values;

// Builds a song from the one pattern in `rows`, sets its starting speed (ticks per row), and
// returns the channel state of each of the first `ticks` ticks.
std::vector<ChannelState> Play(std::initializer_list<std::string_view> rows, int ticks, uint8_t speed) {
  ModuleDescription song = SongOf({ParsePattern(rows)});
  song.initialSpeed = speed;
  EngineRun run(song);
  return run.Trace(0, ticks);
}

TEST(VolumeColumn, SlideGoesOnThroughRowsWithoutAnEvent) {
  const auto trace = Play({"C-4 01 v62", "", "", ""}, 12, 3);
  // At speed 3 each row has a first tick that leaves the volume alone and two later ticks that
  // lower it by 2. So it reads 48, 46, 44 on row 0 and then 44, 42, 40 on the empty row 1, and so
  // on.
  EXPECT_EQ(Field(trace, &ChannelState::volume), (Values{48, 46, 44, 44, 42, 40, 40, 38, 36, 36, 34, 32}));
}

TEST(VolumeColumn, EverySlideByteSetsTheOneSharedAmountZeroIncluded) {
  // v60 stops the slide of v64; vD2 pans by 2 and leaves the volume alone;
  // v70 slides by the amount it carries, 0, not by an earlier one.
  const auto trace = Play({"C-4 01 v64", "v60", "vD2", "v70"}, 12, 3);
  // v64 lowers the volume by 4 on row 0's later ticks, 48 to 44 to 40. From row 1 on, the volume
  // holds at 40.
  EXPECT_EQ(Field(trace, &ChannelState::volume), (Values{48, 44, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40}));
  // Only row 2's two later ticks move the panning, 80 to 78 to 76. Row 3's v70 holds it.
  EXPECT_EQ(Field(trace, &ChannelState::panning), (Values{80, 80, 80, 80, 80, 80, 80, 78, 76, 76, 76, 76}));
  EXPECT_EQ(trace.back().volumeColumnSlide, 0);
}

TEST(VolumeColumn, PanningSlidesStopAtTheEdges) {
  const auto trace = Play({"C-4 01 ... 8FA", "vE4", "803", "vD5"}, 12, 3);
  // vE4 raises 250 by 4 and then stops at 255. 803 sets 3, and vD5 takes 3 down to 0 and holds
  // there.
  EXPECT_EQ(Field(trace, &ChannelState::panning), (Values{250, 250, 250, 250, 254, 255, 3, 3, 3, 3, 0, 0}));
  EXPECT_EQ(Field(trace, &ChannelState::tickPanning), Field(trace, &ChannelState::panning));
}

TEST(VolumeColumn, TonePortamentoTakesTheNoteAsTargetAndKeepsItsSpeed) {
  const auto trace = Play({"C-4 01", "E-4 .. vF3", "C-4 .. vF0"}, 9, 3);
  // E-4 with vF3 becomes the target, and the period slides toward it, -768 and then -1024. Row 2's
  // vF0 keeps that speed: -1024 + 768 = -256, then it stops at C-4's 0.
  EXPECT_EQ(Field(trace, &ChannelState::period), (Values{0, 0, 0, 0, -768, -1024, -1024, -256, 0}));
  // The notes on rows 1 and 2 never restart the sample, so only tick 0 starts one.
  EXPECT_EQ(test::StartTicks(trace), (Values{0}));
}

TEST(VolumeColumn, VibratoRunsOnTheStoredSpeedAndDepthAndSpeedAloneRunsNothing) {
  const auto trace = Play({"C-4 01 ... 481", "vB0", "vA2"}, 18, 6);
  // vB0 keeps the vibrato of row 0's 481 going through row 1. vA2 only stores a speed, so row 2
  // stays at the plain period.
  EXPECT_EQ(Field(trace, &ChannelState::tickPeriod),
            (Values{0, 0, 12, 22, 29, 32, 29, 29, 22, 12, 0, -12, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(trace.back().vibratoSpeed, 8);
}

}  // namespace
}  // namespace tune
