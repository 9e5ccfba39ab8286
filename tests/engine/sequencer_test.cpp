// The tick and row sequencer: ticks and rows, orders and patterns, the row
// decoder, and the cell rules of TriggerNote.
#include <gtest/gtest.h>

#include <map>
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
using test::MarkedPattern;
using test::ParsePattern;
using test::RowVisit;
using test::SongOf;
using test::Values;

// Names parameterised cases after their `name` field.
struct CaseName {
  template <typename T>
  std::string operator()(const testing::TestParamInfo<T>& c) const {
    return c.param.name;
  }
};

// (order, row) pairs with the marks that MarkedPattern gives them, for songs
// whose order n plays pattern n.
std::vector<RowVisit> Visits(std::initializer_list<std::pair<uint32_t, uint32_t>> places) {
  std::vector<RowVisit> visits;
  for (auto [order, row] : places) visits.push_back({order, row, test::Mark(static_cast<uint8_t>(order), row)});
  return visits;
}

TEST(Sequencer, RowTickRunsSetupThenTickHandlersAndSlidesOnlyOnLaterTicks) {
  EngineRun run(SongOf({ParsePattern({"C-4 01 ... A02", "", ""})}));
  const auto trace = run.Trace(0, 12);
  // A channel without an event in a row loses its effect command.
  EXPECT_EQ(Field(trace, &ChannelState::volume), (Values{48, 46, 44, 42, 40, 38, 38, 38, 38, 38, 38, 38}));
  EXPECT_EQ(run.state().tick, 5);
}

TEST(Sequencer, HeaderSpeedZeroGives256TicksPerRow) {
  ModuleDescription song = SongOf({ParsePattern({"", "", ""})});
  song.initialSpeed = 0;
  EngineRun run(song);
  std::vector<int> rowTicks;
  for (int t = 0; t < 600; ++t) {
    run.Tick();
    if (run.state().rowTick) rowTicks.push_back(t);
  }
  EXPECT_EQ(rowTicks, (std::vector<int>{0, 256, 512}));
}

TEST(Sequencer, SongWrapsToRestartPositionAndEveryOrderChangeClearsLoopState) {
  // Order 1 loops rows 0..1 once with E61 from the cleared loop start 0; the
  // loop's end leaves loopRow 2, which the wrap back to order 1 clears again.
  ModuleDescription song = SongOf({MarkedPattern(0, 2, {{1, "E60"}}), MarkedPattern(1, 3, {{1, "E61"}})});
  song.restartPosition = 1;
  EngineRun run(song);
  EXPECT_EQ(run.PlayRows(12), Visits({{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 0}, {1, 1}, {1, 2},
                                      {1, 0}, {1, 1}, {1, 0}, {1, 1}, {1, 2}}));
}

struct FlowCase {
  const char* name;
  std::string channels1to3;  // text of channels 1..3 on row 2 of order 0
  std::vector<std::pair<uint32_t, uint32_t>> next;  // rows read after row 2
};
void PrintTo(const FlowCase& c, std::ostream* out) { *out << c.name; }

class PositionCommands : public testing::TestWithParam<FlowCase> {};

TEST_P(PositionCommands, GoWhereTheyShould) {
  const FlowCase& c = GetParam();
  // Pattern 2 holds notes, volumes and effects in the rows a skip passes.
  std::map<uint32_t, std::string> busy;
  for (uint32_t r = 0; r < 12; ++r) busy[r] = "C-4 01 v20 A01|n97 i09|v3F";
  ModuleDescription song =
      SongOf({MarkedPattern(0, 16, {{2, c.channels1to3}}), MarkedPattern(1, 4), MarkedPattern(2, 16, busy)});
  song.restartPosition = 1;
  EngineRun run(song);
  std::vector<RowVisit> expected = Visits({{0, 0}, {0, 1}, {0, 2}});
  for (auto [order, row] : c.next) expected.push_back({order, row, test::Mark(static_cast<uint8_t>(order), row)});
  EXPECT_EQ(run.PlayRows(static_cast<int>(expected.size())), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sequencer, PositionCommands,
    testing::Values(
        FlowCase{"BreakGoesToNextOrder", "D02", {{1, 2}, {1, 3}, {2, 0}}},
        FlowCase{"BreakDigitsAreDecimal", "B02||D10", {{2, 10}, {2, 11}}},
        FlowCase{"JumpBelowBreakTakesBreakRow", "B02||D11", {{2, 11}}},
        FlowCase{"BreakBelowJumpTakesRowZero", "D11||B02", {{2, 0}, {2, 1}}},
        FlowCase{"HighestJumpStands", "B01|B02", {{2, 0}}},
        FlowCase{"JumpBeyondSongGoesToRestart", "B09", {{1, 0}}},
        FlowCase{"JumpMayRepeatTheOrder", "B00", {{0, 0}, {0, 1}}},
        // 0x3F reads as row 45; the skip stops at the last row of the target.
        FlowCase{"BreakBeyondPatternStopsAtItsLastRow", "B02||D3F", {{2, 15}, {1, 0}}},
        FlowCase{"BreakBeyondShortPattern", "D10", {{1, 3}, {2, 0}}}),
    CaseName());

TEST(Sequencer, PatternLoopsRepeatAndALaterEndLoopsBackToTheRowAfterTheFirstLoop) {
  ModuleDescription song = SongOf({MarkedPattern(0, 16, {{8, "E60"}, {12, "E62"}, {14, "E62"}})});
  EngineRun run(song);
  std::vector<std::pair<uint32_t, uint32_t>> rows;
  for (uint32_t r = 0; r <= 12; ++r) rows.push_back({0, r});
  for (int pass = 0; pass < 2; ++pass)
    for (uint32_t r = 8; r <= 12; ++r) rows.push_back({0, r});
  for (int pass = 0; pass < 3; ++pass)
    for (uint32_t r = 13; r <= 14; ++r) rows.push_back({0, r});
  rows.push_back({0, 15});
  rows.push_back({0, 0});
  std::vector<RowVisit> expected;
  for (auto [order, row] : rows) expected.push_back({order, row, test::Mark(0, row)});
  EXPECT_EQ(run.PlayRows(static_cast<int>(expected.size())), expected);
}

TEST(Sequencer, PatternDelayHoldsTheNextRowAndTheSlidesGoOn) {
  EngineRun run(SongOf({ParsePattern({"C-4 01 v50", "... .. ... A01|EE2", "", ""})}));
  std::vector<int> rowTicks;
  Values volumes;
  for (int t = 0; t < 36; ++t) {
    run.Tick();
    if (run.state().rowTick) rowTicks.push_back(t);
    volumes.push_back(run.channel(0).volume);
  }
  EXPECT_EQ(rowTicks, (std::vector<int>{0, 6, 24, 30}));
  // The row with A01 lasts 18 ticks: 17 of them slide, tick 0 of each
  // repetition included.
  EXPECT_EQ(volumes[6], 64);
  EXPECT_EQ(volumes[12], 58);
  EXPECT_EQ(volumes[23], 47);
  EXPECT_EQ(volumes[24], 47);
}

TEST(Sequencer, PatternDelayRepeatsTheTimedCommandsOfItsRow) {
  EngineRun run(SongOf({ParsePattern({"C-4 01 ... EE1|C-4 01 ... ED3|C-4 01 ... EC0|C-4 01 ... E93", ""})}));
  std::vector<std::vector<ChannelState>> traces(4);
  for (int t = 0; t < 12; ++t) {
    ProcessTick(run.state());
    for (int c = 0; c < 4; ++c) {
      traces[c].push_back(run.channel(c));
      run.channel(c).startPosition = -1;
    }
  }
  EXPECT_EQ(test::StartTicks(traces[1]), (Values{3, 9}));
  EXPECT_EQ(Field(traces[2], &ChannelState::volume), (Values{48, 48, 48, 48, 48, 48, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(test::StartTicks(traces[3]), (Values{0, 3, 6, 9}));
}

TEST(Sequencer, HighestChannelStandsWhereSeveralWriteOneField) {
  EngineRun run(SongOf({ParsePattern({"F03|F04|G10|G20", ""})}));
  run.Tick();
  EXPECT_EQ(run.state().speed, 4);
  EXPECT_EQ(run.state().globalVolume, 32);
}

TEST(Sequencer, VolumeColumnRunsBeforeTheEffectOnEveryTick) {
  // Row 0: the column's slide down and A's slide up cancel; row 1 has no
  // event, so only the column's slide goes on. Row 2: the column clamps at 64
  // first, then A takes 1 away.
  ModuleDescription song = SongOf({ParsePattern({"C-4 01 v62 A20", "", "... .. v50", "... .. v71 A01"})});
  song.initialSpeed = 3;
  EngineRun run(song);
  const auto trace = run.Trace(0, 12);
  EXPECT_EQ(Field(trace, &ChannelState::volume), (Values{48, 48, 48, 48, 46, 44, 64, 64, 64, 64, 63, 63}));
}

TEST(Sequencer, EventWithoutEffectOrVolumeClearsBothCommands) {
  EngineRun run(SongOf({ParsePattern({"C-4 01 v62 047", "C-4"})}));
  run.Ticks(7);
  EXPECT_EQ(run.channel(0).effect, 0xFF);
  EXPECT_EQ(run.channel(0).volumeCommand, 0);
  const auto trace = run.Trace(0, 5);
  EXPECT_EQ(Field(trace, &ChannelState::tickPeriod), (Values{0, 0, 0, 0, 0}));
  // The column's slide of row 0 took the volume to 38; a note alone keeps it.
  EXPECT_EQ(Field(trace, &ChannelState::volume), (Values{38, 38, 38, 38, 38}));
}

TEST(CommandTable, HasAHandlerInEveryEntry) {
  for (int i = 0; i < kCommandCount; ++i) EXPECT_NE(CommandTable[i], nullptr) << i;
}

TEST(TriggerNote, PlaysNotesAtTheirFrequencyRoundedDownToAnEvenStep) {
  // FastTracker II's pitches: C-4 of a sample without transposition at 8363
  // points a second, 12 equal semitones to the octave. The step is that
  // frequency in 1/1024 point per frame at 44100 frames a second, the pitch
  // table a little flat of it, rounded down to an even number.
  const struct {
    const char* cell;
    int16_t pitch;  // the sample's pitch word
    double hz;
    uint16_t step;
  } cases[] = {
      {"C-3 01", 0, 4181.5, 96},  // 19.6 cents flat: the converters resample such notes
      {"C-4 01", 0, 8363.0, 194},
      {"A-4 01", 0, 14064.8, 326},
      {"C-5 01", 0, 16726.0, 388},
      {"C-7 01", 0, 66904.0, 1552},
      {"B-7 01", 0, 126297.9, 2930},
      {"C-4 01", 28 * 256 + 192, 44012.9, 1020},  // 28 semitones and fine tune 96 (1/128 semitone) up
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.cell) + " pitch " + std::to_string(k.pitch));
    ModuleDescription song = SongOf({ParsePattern({k.cell})});
    song.instruments[0].samples[0].pitch = k.pitch;
    EngineRun run(song);
    run.Tick();
    const uint16_t step = run.channel(0).step;
    EXPECT_EQ(step, k.step);
    const double exact = k.hz * kStepPerPoint / kOutputRate;
    EXPECT_LE(step, exact);
    EXPECT_GT(step, exact - 2 - exact / 1000);
  }
}

TEST(TriggerNote, StartsNotesWithTheirPeriodUnclamped) {
  ModuleDescription song = SongOf({ParsePattern({"D#4 03", "C-0 04"})});
  song.instruments.push_back(song.instruments[0]);
  song.instruments.back().samples[0].pitch = 4608;
  song.instruments.push_back(song.instruments[0]);
  song.instruments.back().samples[0].pitch = -97 * 256;
  EngineRun run(song);
  run.Tick();
  EXPECT_EQ(run.channel(0).period, -21 * 256);
  EXPECT_EQ(run.channel(0).portaTarget, -21 * 256);
  run.Ticks(6);
  EXPECT_EQ(run.channel(0).period, -111 * 256);
}

// ---- the cell rules ------------------------------------------------------------

// What a channel holds after the row tick of the cell under test. Before it,
// row 0 ("C-4 01 v20 8F0") left instrument 1 at period 0, volume 16, panning
// 240, key on. Instrument 1 maps note C#4 to a sample it does not have.
struct CellOutcome {
  int64_t period = 0;
  int64_t portaTarget = 0;
  int64_t volume = 16;
  int64_t panning = 240;
  int64_t keyOn = 1;
  int64_t fadeout = 32768;
  int64_t instrumentNumber = 1;
  int64_t instrument = 1;  // which instrument record the channel uses
  int64_t note = 49;
  int64_t start = -1;      // the sample start requested, -1 none
};

struct CellCase {
  const char* name;
  const char* cell;
  CellOutcome outcome;
};
void PrintTo(const CellCase& c, std::ostream* out) { *out << c.name; }

class CellRules : public testing::TestWithParam<CellCase> {};

TEST_P(CellRules, Apply) {
  const CellCase& c = GetParam();
  ModuleDescription song = SongOf({ParsePattern({"C-4 01 v20 8F0", c.cell})});
  song.instruments[0].noteSampleMap[50 - 1] = 1;
  EngineRun run(song);
  const ChannelState ch = run.Trace(0, 7).back();
  const PlayerState& s = run.state();
  const int64_t instrument = ch.instrument == nullptr ? 0 : ch.instrument == s.instrumentTable[0] ? 1
                             : ch.instrument == s.instrumentTable[1] ? 2 : -1;
  const CellOutcome& o = c.outcome;
  EXPECT_EQ(ch.period, o.period);
  EXPECT_EQ(ch.portaTarget, o.portaTarget);
  EXPECT_EQ(ch.volume, o.volume);
  EXPECT_EQ(ch.panning, o.panning);
  EXPECT_EQ(ch.keyOn, o.keyOn);
  EXPECT_EQ(ch.fadeout, o.fadeout);
  EXPECT_EQ(ch.instrumentNumber, o.instrumentNumber);
  EXPECT_EQ(instrument, o.instrument);
  EXPECT_EQ(ch.note, o.note);
  EXPECT_EQ(ch.startPosition, o.start);
}

constexpr int kD4 = -512;                // D-4 on pitch 0
constexpr int kD4Pitch2 = -512 - 256;    // D-4 on instrument 2's sample

INSTANTIATE_TEST_SUITE_P(
    TriggerNote, CellRules,
    testing::Values(
        CellCase{"NoteAndInstrument", "D-4 02",
                 {.period = kD4Pitch2, .portaTarget = kD4Pitch2, .volume = test::kVolume2, .panning = test::kPanning2,
                  .instrumentNumber = 2, .instrument = 2, .note = 51, .start = 0}},
        CellCase{"NoteAlone", "D-4", {.period = kD4, .portaTarget = kD4, .note = 51, .start = 0}},
        CellCase{"InstrumentAloneResetsFromTheSampleDefaults", ".. 02",
                 {.volume = test::kVolume1, .panning = test::kPanning1, .instrumentNumber = 2}},
        CellCase{"InstrumentAboveCountPlaysTheCurrentOne", "D-4 i99",
                 {.period = kD4, .portaTarget = kD4, .volume = test::kVolume1, .panning = test::kPanning1,
                  .note = 51, .start = 0}},
        CellCase{"KeyOffCutsWithoutVolumeEnvelope", "===", {.keyOn = 0, .fadeout = 0}},
        CellCase{"KeyOffWithInstrumentResetsNothing", "=== 02", {.keyOn = 0, .instrumentNumber = 2}},
        CellCase{"KeyOffEffectWithNoteStartsItReleased", "D-4 .. ... K00",
                 {.period = kD4, .portaTarget = kD4, .keyOn = 0, .fadeout = 0, .note = 51, .start = 0}},
        CellCase{"KeyOffEffectWithNoteAndInstrumentSounds", "D-4 01 ... K00",
                 {.period = kD4, .portaTarget = kD4, .volume = test::kVolume1, .panning = test::kPanning1,
                  .note = 51, .start = 0}},
        CellCase{"KeyOffEffectWithKeyOffNoteStartsNothing", "=== .. ... K00", {.keyOn = 0, .fadeout = 0}},
        CellCase{"KeyOffEffectWithKeyOffNoteAndInstrument", "=== 02 ... K00", {.keyOn = 0, .instrumentNumber = 2}},
        CellCase{"TonePortaSetsTheTargetOnly", "D-4 .. ... 310", {.portaTarget = kD4, .note = 51}},
        CellCase{"TonePortaVolumeSlideSetsTheTargetOnly", "D-4 .. ... 500", {.portaTarget = kD4, .note = 51}},
        CellCase{"ColumnTonePortaSetsTheTargetOnly", "D-4 .. vF0", {.portaTarget = kD4, .note = 51}},
        CellCase{"TonePortaWithInstrumentResets", "D-4 02 ... 300",
                 {.portaTarget = kD4, .volume = test::kVolume1, .panning = test::kPanning1,
                  .instrumentNumber = 2, .note = 51}},
        CellCase{"SampleOffset", "D-4 .. ... 920", {.period = kD4, .portaTarget = kD4, .note = 51, .start = 0x2000}},
        CellCase{"NoteDelayWaits", "D-4 02 ... ED3", {.instrumentNumber = 2, .note = 51}},
        CellCase{"NoteDelayZeroStartsAtOnce", "D-4 .. ... ED0", {.period = kD4, .portaTarget = kD4, .note = 51, .start = 0}},
        CellCase{"UnmappedSampleStartsNothing", "C#4 01", {.note = 50}}),
    CaseName());

TEST(TriggerNote, NoteWithoutAnyInstrumentNumberDoesNothing) {
  EngineRun run(SongOf({ParsePattern({"C-4 .. ... 920"})}));
  run.Tick();
  EXPECT_EQ(run.channel(0).mixActive, 0);
  EXPECT_EQ(run.channel(0).note, 0);
  EXPECT_EQ(run.channel(0).sampleOffsetParam, 0);
}

TEST(TriggerNote, SampleOffsetRemembersItsParameter) {
  EngineRun run(SongOf({ParsePattern({"C-4 01 ... 920", "C-4 .. ... 900", "C-4", "C-4 .. ... 900"})}));
  const auto trace = run.Trace(0, 24);
  EXPECT_EQ(trace[0].startPosition, 0x2000);
  EXPECT_EQ(trace[6].startPosition, 0x2000);
  EXPECT_EQ(trace[12].startPosition, 0);
  EXPECT_EQ(trace[18].startPosition, 0x2000);
}

TEST(TriggerNote, HeaderFlagKeepsTheChannelsPanning) {
  ModuleDescription song = SongOf({ParsePattern({"C-4 01|C-4 02"})});
  song.flags |= kFlagKeepChannelPanning;
  song.channelPanning[1] = 30;
  EngineRun run(song);
  run.Tick();
  EXPECT_EQ(run.channel(0).panning, 128);
  EXPECT_EQ(run.channel(1).panning, 30);
  EXPECT_EQ(run.channel(1).volume, test::kVolume2);
}

TEST(TriggerNote, KeyOffKeepsAnInstrumentWithVolumeEnvelopeSounding) {
  ModuleDescription song = SongOf({ParsePattern({"C-4 01", "==="})});
  BuilderEnvelope& env = song.instruments[0].volumeEnvelope;
  env.lastPoint = 1;
  env.points[0] = {10, 64};
  env.points[1] = {1, 32};
  EngineRun run(song);
  run.Ticks(7);
  EXPECT_EQ(run.channel(0).keyOn, 0);
  EXPECT_EQ(run.channel(0).fadeout, 32768);
}

// ---- a song that uses every command --------------------------------------------

TEST(Sequencer, EveryCommandPlaysThroughInsideTheImage) {
  // Pseudo-random cells: every effect number (52 and above too), every volume
  // byte, notes with key off, instrument numbers above the count.
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  ModuleDescription song;
  song.channelCount = 8;
  song.orders = {0, 1, 2, 3, 1};
  song.restartPosition = 2;
  for (int p = 0; p < 4; ++p) {
    BuilderPattern pattern;
    for (uint32_t r = 0; r < 48u + 8u * static_cast<uint32_t>(p); ++r) {
      std::vector<BuilderEvent> row;
      for (uint8_t c = 0; c < 8; ++c) {
        if (next(4) == 0) continue;
        BuilderEvent e;
        e.channel = c;
        e.hasNote = next(2) != 0;
        e.note = static_cast<uint8_t>(next(98));
        e.instrument = static_cast<uint8_t>(next(5));
        e.hasVolume = next(2) != 0;
        e.volume = static_cast<uint8_t>(next(256));
        e.hasEffect = next(3) != 0;
        e.effect = static_cast<uint8_t>(next(64));
        e.param = static_cast<uint8_t>(next(256));
        if (e.effect == 50) e.param &= 3;  // keep pattern delays short
        if (e.hasNote || e.hasVolume || e.hasEffect) row.push_back(e);
      }
      pattern.rows.push_back(row);
    }
    song.patterns.push_back(pattern);
  }
  ModuleDescription defaults = SongOf({});
  song.instruments = defaults.instruments;
  // Instrument 1 with envelopes to walk, instrument 2 with no sample to play.
  BuilderEnvelope& env = song.instruments[0].volumeEnvelope;
  env.lastPoint = 3;
  env.sustainPoint = 1;
  env.points[0] = {4, 64};
  env.points[1] = {4, 32};
  env.points[2] = {8, 48};
  env.points[3] = {1, 0};
  song.instruments[0].panningEnvelope = env;
  song.instruments[1].noteSampleMap.fill(1);

  std::vector<size_t> patternSizes;
  for (const BuilderPattern& pattern : song.patterns) patternSizes.push_back(BuildPatternBytes(pattern).size());
  EngineRun run(song);
  int rowsRead = 0;
  for (int t = 0; t < 20000; ++t) {
    run.Tick();
    rowsRead += run.state().rowTick;
    const PlayerState& s = run.state();
    const uint8_t patternNumber = s.header.orderTable[LoadShared(s.order)];
    const uint8_t* pattern = s.patternTable[patternNumber];
    ASSERT_GT(s.rowCursor, pattern);
    ASSERT_LE(s.rowCursor, pattern + patternSizes[patternNumber]);
    ASSERT_LT(LoadShared(s.row), s.patternRows);
    for (uint32_t c = 0; c < s.header.channelCount; ++c) {
      ASSERT_LE(s.channels[c].volume, 64);
      ASSERT_LE(s.channels[c].arpeggioStep, 2);
    }
  }
  EXPECT_GT(rowsRead, 100);
}

}  // namespace
}  // namespace tune
