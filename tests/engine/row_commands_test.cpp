// Effect and volume-column commands that act once, on the row tick.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/commands.h"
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

// Names each instantiated case after its name field, so failures name the case, e.g. SetVolume,
// instead of an index.
struct CaseName {
  template <typename T>
  std::string operator()(const testing::TestParamInfo<T>& c) const {
    return c.param.name;
  }
};

using Getter = int64_t (*)(const PlayerState&, const ChannelState&);

// One row setting: the text after the note and instrument, the field to read after the row tick,
// and the value that field must hold.
struct SettingCase {
  const char* name;
  const char* commands;  // volume byte and effect, after "C-4 01"
  Getter get;
  int64_t expected;
};
// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const SettingCase& c, std::ostream* out) { *out << c.name; }

class RowSettings : public testing::TestWithParam<SettingCase> {};

// The cell starts instrument 1 (volume 48, panning 80, period 0), then its
// volume column and its effect run.
TEST_P(RowSettings, TakeEffectOnTheRowTick) {
  const SettingCase& c = GetParam();
  // The cell reads e.g. "C-4 01 ... C20", where ... leaves the volume column empty.
  EngineRun run(SongOf({ParsePattern({std::string("C-4 01 ") + c.commands})}));
  // One tick is enough: the first tick of the song reads row 0, and these commands act only then.
  run.Tick();
  EXPECT_EQ(c.get(run.state(), run.channel(0)), c.expected);
}

// Each getter widens one field to int64_t, so one case type covers fields of every width.
int64_t Volume(const PlayerState&, const ChannelState& c) { return c.volume; }
int64_t Panning(const PlayerState&, const ChannelState& c) { return c.panning; }
int64_t TickPanning(const PlayerState&, const ChannelState& c) { return c.tickPanning; }
int64_t Period(const PlayerState&, const ChannelState& c) { return c.period; }
int64_t TickPeriod(const PlayerState&, const ChannelState& c) { return c.tickPeriod; }
int64_t GlobalVolume(const PlayerState& s, const ChannelState&) { return s.globalVolume; }
int64_t Speed(const PlayerState& s, const ChannelState&) { return s.speed; }
int64_t TickLength(const PlayerState& s, const ChannelState&) { return s.tickLength; }
int64_t PatternDelayLeft(const PlayerState& s, const ChannelState&) { return s.patternDelay; }
int64_t SyncValue(const PlayerState& s, const ChannelState&) { return LoadShared(s.syncValue); }
int64_t CommandTick(const PlayerState&, const ChannelState& c) { return c.commandTick; }
int64_t Glissando(const PlayerState&, const ChannelState& c) { return c.glissando; }
int64_t VibratoWave(const PlayerState&, const ChannelState& c) { return c.vibratoWaveform; }
int64_t TremoloWave(const PlayerState&, const ChannelState& c) { return c.tremoloWaveform; }
int64_t VibratoSpeed(const PlayerState&, const ChannelState& c) { return c.vibratoSpeed; }
int64_t VibratoDepth(const PlayerState&, const ChannelState& c) { return c.vibratoDepth; }
int64_t PortaSpeed(const PlayerState&, const ChannelState& c) { return c.portaSpeed; }

// Worked values: C20 is 0x20 = 32 and C50 (80) stops at 64. E8x sets x * 17, so E8F gives 255. F1F
// (31) is read as a speed and F20 (32) as a tempo, giving 56448000 / (2 * 32). F00 leaves speed 6
// and tempo 125. E47 and E76 keep the low two bits, giving 3 and 2. E1x and E2x move the period by
// 16 * x, X1x and X2x by 4 * x, and X3x does nothing.
INSTANTIATE_TEST_SUITE_P(
    Effects, RowSettings,
    testing::Values(SettingCase{"SetVolume", "... C20", Volume, 32},
                    SettingCase{"SetVolumeStopsAt64", "... C50", Volume, 64},
                    SettingCase{"SetGlobalVolume", "... G20", GlobalVolume, 32},
                    SettingCase{"SetGlobalVolumeStopsAt64", "... GC8", GlobalVolume, 64},
                    SettingCase{"SetPanning", "... 833", Panning, 0x33},
                    SettingCase{"SetPanningIsHeardAtOnce", "... 833", TickPanning, 0x33},
                    SettingCase{"CoarsePanningTop", "... E8F", Panning, 255},
                    SettingCase{"CoarsePanningStep", "... E81", Panning, 17},
                    SettingCase{"SpeedUpTo31", "... F1F", Speed, 31},
                    SettingCase{"TempoFrom32", "... F20", TickLength, 56448000 / 64},
                    SettingCase{"SpeedZeroChangesNothing", "... F00", Speed, 6},
                    SettingCase{"TempoZeroChangesNothing", "... F00", TickLength, 56448000 / 250},
                    SettingCase{"PatternDelay", "... EE3", PatternDelayLeft, 3},
                    SettingCase{"KeyOffTick", "... K05", CommandTick, 5},
                    SettingCase{"Glissando", "... E31", Glissando, 1},
                    SettingCase{"VibratoWaveform", "... E47", VibratoWave, 3},
                    SettingCase{"TremoloWaveform", "... E76", TremoloWave, 2},
                    SettingCase{"SyncS", "... S7A", SyncValue, 0x7A},
                    SettingCase{"SyncW", "... W05", SyncValue, 5},
                    SettingCase{"SyncEF", "... EF9", SyncValue, 9},
                    SettingCase{"FinePortaUp", "... E12", Period, -32},
                    SettingCase{"FinePortaDown", "... E23", Period, 48},
                    SettingCase{"FinePortaIsHeardAtOnce", "... E23", TickPeriod, 48},
                    SettingCase{"ExtraFineUp", "... X12", Period, -8},
                    SettingCase{"ExtraFineDown", "... X25", Period, 20},
                    SettingCase{"ExtraFineOtherDigitDoesNothing", "... X32", Period, 0}),
    CaseName());

// The instrument's volume is 48. v10 to v50 set byte - 0x10 (0x3A gives 42), and v5F (79) stops at
// 64. v8x and v9x slide by x: 48 - 8 = 40 and 48 + 15 = 63. vCx sets panning to x * 17, vAx and
// vBx set 4 * x, and vFx sets 256 * x.
INSTANTIATE_TEST_SUITE_P(
    VolumeColumn, RowSettings,
    testing::Values(SettingCase{"Volume10", "v10", Volume, 0}, SettingCase{"Volume2F", "v2F", Volume, 31},
                    SettingCase{"Volume3A", "v3A", Volume, 42}, SettingCase{"Volume41", "v41", Volume, 49},
                    SettingCase{"Volume50", "v50", Volume, 64}, SettingCase{"Volume5F", "v5F", Volume, 64},
                    SettingCase{"LowBytesDoNothing", "v0F", Volume, test::kVolume1},
                    SettingCase{"FineDown", "v88", Volume, 40}, SettingCase{"FineUp", "v9F", Volume, 63},
                    SettingCase{"EffectHasTheLastWord", "v40 C20", Volume, 32},
                    SettingCase{"Panning", "vC8", Panning, 136}, SettingCase{"PanningZero", "vC0", Panning, 0},
                    SettingCase{"EffectPanningHasTheLastWord", "vC8 810", Panning, 0x10},
                    SettingCase{"VibratoSpeed", "vA3", VibratoSpeed, 12},
                    SettingCase{"VibratoDepth", "vB5", VibratoDepth, 20},
                    SettingCase{"PortaSpeed", "vF3", PortaSpeed, 768}),
    CaseName());

// ---- parameter memories ----------------------------------------------------------

// At speed 1 every tick reads a row: one value per row.
std::vector<ChannelState> EveryRow(std::initializer_list<std::string_view> rows, int32_t minPeriod = -18432,
                                   int32_t maxPeriod = 24576) {
  ModuleDescription song = SongOf({ParsePattern(rows)});
  // Speed 1 makes every tick read a row, so tracing as many ticks as there are rows gives one
  // channel state per row; the period range lets the clamping test narrow it.
  song.initialSpeed = 1;
  song.minPeriod = minPeriod;
  song.maxPeriod = maxPeriod;
  EngineRun run(song);
  return run.Trace(0, static_cast<int>(rows.size()));
}

TEST(RowCommands, FineVolumeSlidesKeepOneMemoryEachWay) {
  // From 48: EA3 gives 51, EA0 repeats 3 for 54, EB2 gives 52, EB0 repeats 2 for 50, and EA0 still
  // uses 3 for 53. The new note's v40 gives 48, EB0 uses 2 for 46, then EBF and EB0 take 15 each.
  const auto trace = EveryRow({"C-4 01 ... EA3", "EA0", "EB2", "EB0", "EA0", "C-4 01 v40 EB0", "EBF", "EB0"});
  EXPECT_EQ(Field(trace, &ChannelState::volume), (Values{51, 54, 52, 50, 53, 46, 31, 16}));
}

TEST(RowCommands, FineVolumeSlidesStopAtTheLimits) {
  // 48 + 15 = 63, and the next 15 stops at 64; then five steps of 15 down give 49, 34, 19, 4 and 0
  // rather than -11.
  const auto trace = EveryRow({"C-4 01 ... EAF", "EA0", "EBF", "EB0", "EB0", "EB0", "EB0"});
  EXPECT_EQ(Field(trace, &ChannelState::volume), (Values{63, 64, 49, 34, 19, 4, 0}));
}

TEST(RowCommands, FineAndExtraFinePortamentosKeepOneMemoryEach) {
  // E1 and E2 slide by 16 * x and X1 and X2 by 4 * x, each from its own memory: the final E10
  // takes 2 from the first row, not the X rows' values, giving 24 - 32 = -8.
  const auto trace = EveryRow({"C-4 01 ... E12", "E10", "E23", "E20", "X13", "X10", "X22", "X20", "E10"});
  EXPECT_EQ(Field(trace, &ChannelState::period), (Values{-32, -64, -16, 32, 20, 8, 16, 24, -8}));
}

TEST(RowCommands, FinePortamentosClampToThePeriodRange) {
  // E10 without a memory adds nothing but still clamps.
  const auto trace = EveryRow({"D-5 01 ... E10", "E13", "E2F", "X1F", "X1F", "X21"}, -40, 40);
  // With range -40..40, E13 cannot go below -40, E2F's +240 stops at 40, X1F takes 60 off for -20
  // and then stops at -40, and X21 adds 4 for -36.
  EXPECT_EQ(Field(trace, &ChannelState::period), (Values{-40, -40, 40, -20, -40, -36}));
}

// ---- envelope position ------------------------------------------------------------

struct EnvelopeCase {
  // param is the tick to jump to; point and tick are the expected volume envelope position.
  const char* name;
  uint8_t param;
  uint32_t point;
  uint16_t tick;
};
void PrintTo(const EnvelopeCase& c, std::ostream* out) { *out << c.name; }

class EnvelopePositions : public testing::TestWithParam<EnvelopeCase> {};

// Volume envelope segments of 4, 4 and 8 ticks (last point 3); the panning
// envelope has one segment of 3 ticks.
ModuleDescription EnvelopeSong(const char* row) {
  ModuleDescription song = SongOf({ParsePattern({row})});
  BuilderEnvelope& vol = song.instruments[0].volumeEnvelope;
  // Points hold (ticks to the next point, value): the volume segments start at ticks 0, 4 and 8,
  // and point 3 is reached at tick 16.
  vol.lastPoint = 3;
  vol.points[0] = {4, 64};
  vol.points[1] = {4, 32};
  vol.points[2] = {8, 16};
  vol.points[3] = {1, 0};
  BuilderEnvelope& pan = song.instruments[0].panningEnvelope;
  pan.lastPoint = 1;
  pan.points[0] = {3, 0};
  pan.points[1] = {1, 64};
  return song;
}

TEST_P(EnvelopePositions, WalkEachEnvelopeOnItsOwnPoints) {
  const EnvelopeCase& c = GetParam();
  EngineRun run(EnvelopeSong("C-4 01"));
  run.Tick();
  ChannelState& channel = run.channel(0);
  // EnvelopePosition takes its target tick from cellParam, so the test sets it directly once the
  // note has started on the first tick.
  run.state().cellParam = c.param;
  EnvelopePosition(run.state(), channel);
  EXPECT_EQ(channel.volEnvPoint, c.point);
  EXPECT_EQ(channel.volEnvTick, c.tick);
  // The panning envelope's one segment is 3 ticks long: below 3 the tick is param itself, and from
  // 3 on it rests on point 1.
  const bool pastPan = c.param >= 3;
  EXPECT_EQ(channel.panEnvPoint, pastPan ? 1u : 0u);
  EXPECT_EQ(channel.panEnvTick, pastPan ? 0 : c.param);
}

// E.g. 5 is one tick into the second segment, 15 is tick 7 of the 8-tick third segment, and 16 or
// more rests on point 3 at tick 0.
INSTANTIATE_TEST_SUITE_P(RowCommands, EnvelopePositions,
                         testing::Values(EnvelopeCase{"Start", 0, 0, 0}, EnvelopeCase{"InFirstSegment", 2, 0, 2},
                                         EnvelopeCase{"InSecondSegment", 5, 1, 1},
                                         EnvelopeCase{"OnAPoint", 8, 2, 0}, EnvelopeCase{"EndOfLastSegment", 15, 2, 7},
                                         EnvelopeCase{"LastPoint", 16, 3, 0},
                                         EnvelopeCase{"PastTheEnd", 20, 3, 0},
                                         EnvelopeCase{"FarPastTheEnd", 255, 3, 0}),
                         CaseName());

TEST(RowCommands, EnvelopePositionFromAPattern) {
  EngineRun run(EnvelopeSong("C-4 01 ... L14"));  // 20 ticks: the last points
  run.Tick();
  EXPECT_EQ(run.channel(0).volEnvPoint, 3u);
  EXPECT_EQ(run.channel(0).volEnvTick, 0);
  EXPECT_EQ(run.channel(0).panEnvPoint, 1u);
}

TEST(RowCommands, EnvelopePositionNeedsAnInstrument) {
  // The cell has an instrument number but no note, and EnvelopePosition then leaves the channel's
  // position as it was, so the 7 written below survives.
  EngineRun run(EnvelopeSong(".. 01"));
  run.Tick();
  run.channel(0).volEnvPoint = 7;
  run.state().cellParam = 5;
  EnvelopePosition(run.state(), run.channel(0));
  EXPECT_EQ(run.channel(0).volEnvPoint, 7u);
}

// ---- sync ------------------------------------------------------------------------------

std::vector<std::pair<uint32_t, uint32_t>> g_syncCalls;  // (argument, volume of channel 1 then)

// Stores each callback argument together with channel 1's volume at that moment, which shows which
// commands of the row have already run.
void RecordSync(uint32_t value) {
  g_syncCalls.push_back({value, EngineState()->channels[1].volume});
}

TEST(RowCommands, SyncCallsTheCallbackOncePerCommandInChannelOrder) {
  g_syncCalls.clear();
  // Channel 1 sets its volume between the two sync commands of row 0.
  EngineRun run(SongOf({ParsePattern({"S11|C-4 01 v20 W22|EF3", "S44"})}));
  TuneSetSyncCallback(RecordSync);
  // Six ticks at the default speed 6 are all of row 0, and each sync fires once, on the row tick.
  run.Ticks(6);
  EXPECT_EQ(g_syncCalls, (std::vector<std::pair<uint32_t, uint32_t>>{{0x11, 0}, {0x22, 16}, {3, 16}}));
  EXPECT_EQ(TuneGetSyncValue(), 3u);

  TuneSetSyncCallback(nullptr);
  // This tick reads row 1: with no callback set, S44 still sets the sync value.
  run.Tick();
  EXPECT_EQ(g_syncCalls.size(), 3u);
  EXPECT_EQ(TuneGetSyncValue(), 0x44u);
}

}  // namespace
}  // namespace tune
