// Effect commands that go on acting on the later ticks of their row.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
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
using test::StartTicks;
using test::Values;

// Gives each parameterised case its `name` field as its test name, so within one suite the names
// must be unique and made only of letters, digits and underscores.
struct CaseName {
  template <typename T>
  std::string operator()(const testing::TestParamInfo<T>& c) const {
    return c.param.name;
  }
};

// Channel 0 after each of the first `ticks` ticks of a song of one pattern.
std::vector<ChannelState> Play(std::initializer_list<std::string_view> rows, int ticks, uint8_t speed = 6) {
  ModuleDescription song = SongOf({ParsePattern(rows)});
  song.initialSpeed = speed;
  // EngineRun loads the song and Trace(0, ticks) runs it for `ticks` ticks, keeping a copy of
  // channel 0 after each one.
  EngineRun run(song);
  return run.Trace(0, ticks);
}

// A first row that gives channel 0 an instrument number but no instrument
// record yet: notes without an instrument then play without envelopes or
// volume scaling, so the tick values stay as the commands leave them.
constexpr const char* kNumberOnly = ".. 01";

// The trace from the second row on.
std::vector<ChannelState> AfterFirstRow(std::vector<ChannelState> trace, int speed = 6) {
  // The first row lasts `speed` ticks, so `speed` must match the speed the trace was played at.
  // For example, 18 ticks at speed 6 leave 12 entries, rows 1 and 2.
  trace.erase(trace.begin(), trace.begin() + speed);
  return trace;
}

// ---- arpeggio ----------------------------------------------------------------------

struct ArpeggioCase {
  const char* name;
  uint8_t speed;
  // Expected tickPeriod on each tick of the first two rows.
  Values tickPeriods;
};
void PrintTo(const ArpeggioCase& c, std::ostream* out) { *out << c.name; }

class Arpeggios : public testing::TestWithParam<ArpeggioCase> {};

// The 047 steps cycle through 0, -1024 and -1792, which are 4 and 7 semitones at 256 per semitone.
// At speed 5, row 1 opens on -1792, not 0, because the step goes on from row 0 instead of
// restarting.
TEST_P(Arpeggios, StepOnEveryTickAndCarryTheStepAcrossRows) {
  const ArpeggioCase& c = GetParam();
  const auto trace = Play({"C-4 01 ... 047", "047"}, 2 * c.speed, c.speed);
  EXPECT_EQ(Field(trace, &ChannelState::tickPeriod), c.tickPeriods);
  // Arpeggio changes only the period heard on a tick, never the stored period.
  EXPECT_EQ(Field(trace, &ChannelState::period), Values(trace.size(), 0));
}

INSTANTIATE_TEST_SUITE_P(
    TickCommands, Arpeggios,
    testing::Values(ArpeggioCase{"Speed6", 6, {0, -1024, -1792, 0, -1024, -1792, 0, -1024, -1792, 0, -1024, -1792}},
                    ArpeggioCase{"Speed5", 5, {0, -1024, -1792, 0, -1024, -1792, 0, -1024, -1792, 0}}),
    CaseName());

// ---- portamentos -----------------------------------------------------------------------

TEST(TickCommands, PortamentosSlideOnLaterTicksWithOneMemoryEachWay) {
  // At speed 3 each later tick slides by the parameter times 16: 102 moves -32 a tick and 203
  // moves +48. Each 00 repeats the last parameter of its own direction, so 200 reuses 3 and not 2.
  const auto trace = Play({"C-4 01 ... 102", "100", "203", "200"}, 12, 3);
  EXPECT_EQ(Field(trace, &ChannelState::period),
            (Values{0, -32, -64, -64, -96, -128, -128, -80, -32, -32, 16, 64}));
  EXPECT_EQ(Field(trace, &ChannelState::tickPeriod), Field(trace, &ChannelState::period));
}

TEST(TickCommands, PortamentosClampToThePeriodRange) {
  // Steps of 255 * 16 overshoot both limits at once. The row tick does not slide, so tick 0 stays
  // 0 and tick 3 holds the row-0 value until the later ticks clamp at 100.
  ModuleDescription song = SongOf({ParsePattern({"C-4 01 ... 1FF", "2FF"})});
  song.initialSpeed = 3;
  song.minPeriod = -50;
  song.maxPeriod = 100;
  EngineRun run(song);
  EXPECT_EQ(Field(run.Trace(0, 6), &ChannelState::period), (Values{0, -50, -50, -50, 100, 100}));
}

TEST(TickCommands, TonePortamentoStopsAtItsTargetAndFiveSlidesOnWithTheStoredSpeed) {
  // 310 moves 256 a tick and stops on E-4's -1024. 502 keeps that speed towards C-5 (-3072) and
  // slides the volume down 2 a tick. 500 goes on with both.
  const auto trace = Play({"C-4 01", "E-4 .. ... 310", "C-5 .. ... 502", "500"}, 24);
  EXPECT_EQ(Field(AfterFirstRow(trace), &ChannelState::period),
            (Values{0, -256, -512, -768, -1024, -1024,            // towards E-4
                    -1024, -1280, -1536, -1792, -2048, -2304,     // towards C-5
                    -2304, -2560, -2816, -3072, -3072, -3072}));
  EXPECT_EQ(Field(AfterFirstRow(trace), &ChannelState::volume),
            (Values{48, 48, 48, 48, 48, 48, 48, 46, 44, 42, 40, 38, 38, 36, 34, 32, 30, 28}));
}

TEST(TickCommands, GlissandoSoundsTheSlideInSemitones) {
  // From A#3 (period 512) towards C-4 (0) by 16 a tick.
  const auto trace = AfterFirstRow(Play({"A#3 01 ... E31", "C-4 .. ... 301"}, 20, 10), 10);
  // With E31 the period still slides smoothly, but tickPeriod is snapped to a multiple of 256. At
  // 384, exactly halfway, it still sounds 512. At 368 it sounds 256.
  Values periods, heard;
  for (int k = 0; k < 10; ++k) periods.push_back(512 - 16 * k);
  EXPECT_EQ(Field(trace, &ChannelState::period), periods);
  EXPECT_EQ(Field(trace, &ChannelState::tickPeriod), (Values{512, 512, 512, 512, 512, 512, 512, 512, 512, 256}));
}

TEST(TickCommands, GlissandoRoundsOnTheSamplesOwnSemitones) {
  // Instrument 3 is the pushed copy whose sample has pitch 100, so its semitone grid is shifted by
  // 100.
  ModuleDescription song = SongOf({ParsePattern({"C-4 03 ... E31", "C-4 .. ... 301"})});
  song.instruments.push_back(song.instruments[0]);
  song.instruments.back().samples[0].pitch = 100;  // C-4 at period -100
  song.initialSpeed = 3;
  EngineRun run(song);
  // At speed 3 these ticks play row 0 exactly, so the trace starts on row 1's row tick.
  run.Ticks(3);
  // 40 + the pitch 100 is 140 above the grid: heard a semitone below the note.
  run.channel(0).period = 40;
  const auto trace = run.Trace(0, 3);
  // Glissando applies on the row tick too. 24 + 100 = 124 is under half a semitone, so from the
  // next tick on it rounds to the note itself, -100.
  EXPECT_EQ(Field(trace, &ChannelState::tickPeriod), (Values{156, -100, -100}));
  EXPECT_EQ(Field(trace, &ChannelState::period), (Values{40, 24, 8}));
}

// ---- vibrato and tremolo -------------------------------------------------------------------

TEST(TickCommands, VibratoKeepsSpeedDepthAndPositionAcrossRowsAndSixSlidesTheVolume) {
  const auto trace = Play({"C-4 01 ... 481", "602"}, 12);
  // The vibrato position is not reset at row 1. The offset passes its peak of 32 and turns
  // negative, while 602 slides the volume down 2 on each later tick.
  EXPECT_EQ(Field(trace, &ChannelState::tickPeriod), (Values{0, 0, 12, 22, 29, 32, 29, 29, 22, 12, 0, -12}));
  // Vibrato, like arpeggio, never writes the stored period.
  EXPECT_EQ(Field(trace, &ChannelState::period), Values(12, 0));
  EXPECT_EQ(Field(trace, &ChannelState::volume), (Values{48, 48, 48, 48, 48, 48, 48, 46, 44, 42, 40, 38}));
}

TEST(TickCommands, VibratoWithoutDepthAddsNothing) {
  const auto trace = Play({"C-4 01 ... 480", "400"}, 12);
  EXPECT_EQ(Field(trace, &ChannelState::tickPeriod), Values(12, 0));
}

TEST(TickCommands, TremoloChangesOnlyTheTickVolumeWithinTheLimits) {
  // A volume column of v48 sets volume 0x48 - 0x10 = 56. Tremolo only offsets tickVolume, and that
  // offset is held to 0..64.
  const auto trace = AfterFirstRow(Play({kNumberOnly, "C-4 .. v48 784", "700"}, 18));
  EXPECT_EQ(Field(trace, &ChannelState::tickVolume), (Values{56, 56, 64, 64, 64, 56, 44, 44, 40, 44, 56, 64}));
  EXPECT_EQ(Field(trace, &ChannelState::volume), Values(12, 56));
}

// ---- slides --------------------------------------------------------------------------------------

TEST(TickCommands, VolumeSlideRemembersItsParameterAndTheHighDigitWins) {
  // Speed 3. A06 moves down 6 and A00 repeats it. In A36 the high digit wins, so it moves up 3.
  // A0F moves down 15 and stops at 0.
  const auto trace = Play({"C-4 01 ... A06", "A00", "A36", "A0F"}, 12, 3);
  EXPECT_EQ(Field(trace, &ChannelState::volume), (Values{48, 42, 36, 36, 30, 24, 24, 27, 30, 30, 15, 0}));
}

TEST(TickCommands, GlobalVolumeSlide) {
  // The same digit rules as A, applied to global volume, which starts at 64. H0F takes 52 to 37 to
  // 22, and HF0 climbs back up by 15.
  ModuleDescription song = SongOf({ParsePattern({"H04", "H00", "H20", "H0F", "HF0"})});
  song.initialSpeed = 3;
  EngineRun run(song);
  Values global;
  for (int t = 0; t < 15; ++t) {
    run.Tick();
    global.push_back(run.state().globalVolume);
  }
  EXPECT_EQ(global, (Values{64, 60, 56, 56, 52, 48, 48, 50, 52, 52, 37, 22, 22, 37, 52}));
}

TEST(TickCommands, PanningSlideHighDigitLeftLowDigitRight) {
  // P20 moves left by 2 and P00 repeats it. P02 moves right by 2. 8FE sets 254 on the row tick
  // with no slide. P05 then stops at 255.
  const auto trace = Play({"C-4 01 ... P20", "P00", "P02", "8FE", "P05"}, 15, 3);
  EXPECT_EQ(Field(trace, &ChannelState::panning),
            (Values{80, 78, 76, 76, 74, 72, 72, 74, 76, 254, 254, 254, 254, 255, 255}));
  EXPECT_EQ(Field(trace, &ChannelState::tickPanning), Field(trace, &ChannelState::panning));
}

// ---- multi retrigger and tremor ----------------------------------------------------------------------

TEST(TickCommands, MultiRetriggerCountsAcrossRows) {
  // R83 retriggers every 3 ticks and mode 8 leaves the volume alone. The count is not reset at row
  // 1, so the later starts fall on ticks 7 and 11 rather than 6 and 9.
  const auto trace = Play({"C-4 01 ... R83", "R00"}, 12);
  EXPECT_EQ(StartTicks(trace), (Values{0, 3, 7, 11}));
  EXPECT_EQ(Field(trace, &ChannelState::volume), Values(12, 48));
}

struct RetrigVolumeCase {
  const char* name;
  const char* volumeByte;
  uint8_t mode;
  int64_t expected;
};
void PrintTo(const RetrigVolumeCase& c, std::ostream* out) { *out << c.name; }

class RetrigVolumes : public testing::TestWithParam<RetrigVolumeCase> {};

TEST_P(RetrigVolumes, ChangeByMode) {
  const RetrigVolumeCase& c = GetParam();
  char effect[8];
  // The mode becomes one hex digit, for example 5 gives "R50". Four bytes plus the terminator fit
  // in `effect`.
  std::snprintf(effect, sizeof effect, "R%X0", c.mode);
  const std::string cell = std::string("C-4 01 ") + c.volumeByte + " " + effect;
  // Interval 0 retriggers on every tick, the row tick included.
  const auto trace = Play({cell}, 2);
  EXPECT_EQ(StartTicks(trace), (Values{0, 1}));
  // Volume after the row tick's retrigger, starting from v38 = 40. Mode 3 takes away 4, mode 7
  // halves, and mode 15 doubles to 80, which stops at 64. Mode13Stops starts from 64 and stays
  // there. Mode5Stops starts from 10 and stops at 0.
  EXPECT_EQ(trace[0].volume, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    TickCommands, RetrigVolumes,
    testing::Values(RetrigVolumeCase{"Mode0", "v38", 0, 40}, RetrigVolumeCase{"Mode1", "v38", 1, 39},
                    RetrigVolumeCase{"Mode2", "v38", 2, 38}, RetrigVolumeCase{"Mode3", "v38", 3, 36},
                    RetrigVolumeCase{"Mode4", "v38", 4, 32}, RetrigVolumeCase{"Mode5", "v38", 5, 24},
                    RetrigVolumeCase{"Mode6", "v38", 6, 25}, RetrigVolumeCase{"Mode7", "v38", 7, 20},
                    RetrigVolumeCase{"Mode8", "v38", 8, 40}, RetrigVolumeCase{"Mode9", "v38", 9, 41},
                    RetrigVolumeCase{"Mode10", "v38", 10, 42}, RetrigVolumeCase{"Mode11", "v38", 11, 44},
                    RetrigVolumeCase{"Mode12", "v38", 12, 48}, RetrigVolumeCase{"Mode13", "v38", 13, 56},
                    RetrigVolumeCase{"Mode14", "v38", 14, 60}, RetrigVolumeCase{"Mode15", "v38", 15, 64},
                    RetrigVolumeCase{"Mode6From64", "v50", 6, 40}, RetrigVolumeCase{"Mode13Stops", "v50", 13, 64},
                    RetrigVolumeCase{"Mode5Stops", "v1A", 5, 0}),
    CaseName());

struct TremorCase {
  const char* name;
  uint8_t speed;
  // Expected tickVolume for rows 1 to 3.
  Values tickVolumes;  // rows 1 to 3
};
void PrintTo(const TremorCase& c, std::ostream* out) { *out << c.name; }

class Tremors : public testing::TestWithParam<TremorCase> {};

TEST_P(Tremors, CountOnlyOnLaterTicksAndCarryTheCountAcrossRows) {
  const TremorCase& c = GetParam();
  // T12 gives 1 + 1 ticks on and 2 + 1 ticks off. Only later ticks count, and a row tick shows the
  // current state. At speed 4 the off phase therefore spans rows 1 and 2.
  const auto trace = Play({kNumberOnly, "C-4 .. v40 T12", "T00", "T00"}, 4 * c.speed, c.speed);
  EXPECT_EQ(Field(AfterFirstRow(trace, c.speed), &ChannelState::tickVolume), c.tickVolumes);
  // Tremor touches only tickVolume. The column volume v40 = 48 stays put.
  EXPECT_EQ(Field(AfterFirstRow(trace, c.speed), &ChannelState::volume), Values(3u * c.speed, 48));
}

INSTANTIATE_TEST_SUITE_P(
    TickCommands, Tremors,
    testing::Values(TremorCase{"Speed6", 6, {48, 48, 48, 0, 0, 0, 48, 48, 48, 0, 0, 0, 48, 48, 48, 0, 0, 0}},
                    TremorCase{"Speed4", 4, {48, 48, 48, 0, 0, 0, 0, 48, 48, 48, 0, 0}}),
    CaseName());

// ---- timed commands --------------------------------------------------------------------------------------

TEST(TickCommands, KeyOffAtTickReleasesTheKeyAndCutsWithoutVolumeEnvelope) {
  const auto trace = Play({"C-4 01 ... K03"}, 6);
  // Without a volume envelope, K03 cuts at tick 3 by dropping fadeout to 0 together with the key.
  EXPECT_EQ(Field(trace, &ChannelState::keyOn), (Values{1, 1, 1, 0, 0, 0}));
  EXPECT_EQ(Field(trace, &ChannelState::fadeout), (Values{32768, 32768, 32768, 0, 0, 0}));
}

TEST(TickCommands, KeyOffAtTickLetsAVolumeEnvelopeRunOn) {
  ModuleDescription song = SongOf({ParsePattern({"C-4 01 ... K03"})});
  BuilderEnvelope& env = song.instruments[0].volumeEnvelope;
  env.lastPoint = 1;
  env.points[0] = {10, 64};
  env.points[1] = {1, 32};
  EngineRun run(song);
  const auto trace = run.Trace(0, 6);
  EXPECT_EQ(Field(trace, &ChannelState::keyOn), (Values{1, 1, 1, 0, 0, 0}));
  // With an envelope, the release leaves fadeout at its full 32768.
  EXPECT_EQ(Field(trace, &ChannelState::fadeout), Values(6, 32768));
}

TEST(TickCommands, RetriggerRestartsEveryParameterTicksFromTheRowTick) {
  const auto trace = Play({"C-4 01 ... E93", "E92", "E90"}, 18);
  // E93 restarts on its row tick and then every 3 ticks. E92 in row 1 gives 6, 8 and 10. E90
  // starts nothing.
  EXPECT_EQ(StartTicks(trace), (Values{0, 3, 6, 8, 10}));
}

TEST(TickCommands, NoteCutSilencesAtItsTickAndNotOnTheRowTick) {
  const auto trace = Play({"C-4 01 ... EC3", "C-4 01 ... EC0"}, 12);
  // EC3 zeroes the volume at tick 3 of row 0. EC0 on row 1 does not cut on the row tick, so 48
  // holds.
  EXPECT_EQ(Field(trace, &ChannelState::volume), (Values{48, 48, 48, 0, 0, 0, 48, 48, 48, 48, 48, 48}));
  // The cut only zeroes the volume and leaves the voice in the mixer.
  EXPECT_EQ(trace[3].mixActive, 1);
}

struct NoteDelayCase {
  const char* name;
  // Row 0's v20 sets volume 0x20 - 0x10 = 16.
  const char* cell;  // row 1, after "C-4 01 v20" (volume 16, panning 80)
  int64_t period;    // after the delayed start
  int64_t volume;
};
void PrintTo(const NoteDelayCase& c, std::ostream* out) { *out << c.name; }

class NoteDelays : public testing::TestWithParam<NoteDelayCase> {};

TEST_P(NoteDelays, StartTheNoteAtTheirTickKeepingTheVolume) {
  const NoteDelayCase& c = GetParam();
  ModuleDescription song = SongOf({ParsePattern({"C-4 01 v20", c.cell})});
  EngineRun run(song);
  const auto trace = AfterFirstRow(run.Trace(0, 12));
  // After removing row 0, the only start is on tick 3 of row 1.
  EXPECT_EQ(StartTicks(trace), (Values{3}));
  // The period changes only at the delayed start. It uses the sample of the instrument in the
  // cell: D-4 on instrument 2 is -768, and without a note C-4's 0 restarts.
  EXPECT_EQ(Field(trace, &ChannelState::period), (Values{0, 0, 0, c.period, c.period, c.period}));
  // The delayed note keeps the earlier volume of 16 unless the column sets one: v30 gives 32.
  EXPECT_EQ(trace[5].volume, c.volume);
  EXPECT_EQ(trace[5].panning, test::kPanning1);
  EXPECT_EQ(trace[5].fadeout, 32768);
  EXPECT_EQ(trace[5].keyOn, 1);
}

INSTANTIATE_TEST_SUITE_P(
    TickCommands, NoteDelays,
    testing::Values(NoteDelayCase{"NoteAndInstrument", "D-4 02 ... ED3", -768, 16},
                    NoteDelayCase{"WithColumnVolume", "D-4 02 v30 ED3", -768, 32},
                    NoteDelayCase{"NoteAlone", "D-4 .. ... ED3", -512, 16},
                    NoteDelayCase{"WithoutNoteRestartsThePreviousNote", "... .. ... ED3", 0, 16}),
    CaseName());

TEST(TickCommands, NoteDelayedWithAnInstrumentTakesItsRecord) {
  EngineRun run(SongOf({ParsePattern({"C-4 01", "D-4 02 ... ED3"})}));
  // Nine ticks cover row 0 and ticks 0 to 2 of row 1, so the channel still uses instrument 1's
  // record.
  run.Ticks(9);
  EXPECT_EQ(run.channel(0).instrument, run.state().instrumentTable[0]);
  run.Tick();
  // On tick 3 the delayed note takes instrument 2's record and its sample pitch.
  EXPECT_EQ(run.channel(0).instrument, run.state().instrumentTable[1]);
  EXPECT_EQ(run.channel(0).samplePitch, test::kPitch2);
}

}  // namespace
}  // namespace tune
