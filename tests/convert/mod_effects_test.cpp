// ProTracker's rules for the effects, its walk of the song, and cells fitted
// from the rows it plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "module/builder.h"
#include "tests/support/engine_run.h"
#include "tests/convert/mod_writer.h"
#include "convert/mod/import.h"
#include "convert/mod/map.h"
#include "convert/mod/read.h"
#include "tools/files.h"
#include "convert/compensate.h"
#include "convert/pitch.h"

namespace tune {
namespace {

using namespace test;

// ProTracker's rules where the engine's commands differ, cell by cell.
TEST(ModImport, EffectsFollowProTrackersRules) {
  struct Case {
    const char* what;
    uint8_t effect, param;
    bool kept;
    uint8_t wantEffect, wantParam;
  };
  // The note is C-2 (period 428), where an Amiga period unit is 0.647 of the
  // engine's slide step.
  const std::vector<Case> cases = {
      {"porta up", 0x1, 0x10, true, 1, 10},
      {"porta down, small", 0x2, 0x01, true, 2, 1},
      {"porta without memory", 0x1, 0x00, false, 0, 0},
      {"tone porta", 0x3, 0x20, true, 3, 21},
      {"tone porta memory", 0x3, 0x00, true, 3, 0},
      {"vibrato: speed doubled, depth scaled", 0x4, 0x48, true, 4, 0x85},
      {"vibrato: fast", 0x4, 0xA2, true, 4, 0xF1},
      {"tone porta + slide without slide", 0x5, 0x00, true, 3, 0},
      {"vibrato + slide without slide", 0x6, 0x00, true, 4, 0},
      {"volume slide", 0xA, 0x04, true, 10, 4},
      {"volume slide without memory", 0xA, 0x00, false, 0, 0},
      {"fine porta up", 0xE, 0x14, true, 37, 3},
      {"fine porta without memory", 0xE, 0x20, false, 0, 0},
      {"fine volume without memory", 0xE, 0xA0, false, 0, 0},
      {"fine volume", 0xE, 0xB3, true, 47, 3},
      {"cut at once", 0xE, 0xC0, true, 12, 0},
      {"filter", 0xE, 0x01, false, 0, 0},
      {"invert loop", 0xE, 0xF4, false, 0, 0},
      {"speed", 0xF, 0x1F, true, 15, 0x1F},
      {"tempo", 0xF, 0x20, true, 15, 0x20},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ModTestSong song = OneNote();
    song.cells[{0, 0, 0}].effect = k.effect;
    song.cells[{0, 0, 0}].param = k.param;
    const Converted c = Convert(song.Bytes());
    ASSERT_TRUE(c.ok) << c.error;
    const BuilderEvent* e = EventAt(c.d, 0, 0, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->hasEffect, k.kept);
    if (k.kept) {
      EXPECT_EQ(e->effect, k.wantEffect);
      EXPECT_EQ(e->param, k.wantParam);
    }
  }
  ModTestSong song = OneNote();
  song.cells[{0, 1, 0}] = {0, 0, 0xE, 0x01};
  song.cells[{0, 2, 0}] = {0, 0, 0xE, 0xF1};
  song.cells[{0, 3, 0}] = {0, 0, 0x1, 0x02};
  const Converted c = Convert(song.Bytes());
  EXPECT_TRUE(HasWarning(c, "effect E0 (Amiga filter) is not expressed: 1 event"));
  EXPECT_TRUE(HasWarning(c, "effect EF (invert loop) is not expressed: 1 event"));
  EXPECT_TRUE(HasWarning(c, "slides and vibrato follow linear periods"));
}

// The engine plays a converted MOD file along ProTracker's path. Channel 0
// marks each row it plays with a note and sample naming the row.
struct PathCase {
  const char* name;
  std::vector<uint8_t> orders;
  std::map<std::tuple<uint32_t, uint32_t, uint32_t>, ModTestCell> moves;  // channels 1 and up
  std::vector<std::pair<uint32_t, uint32_t>> reads;  // the first (pattern, row) played
};

// Rows a to b of pattern p.
std::vector<std::pair<uint32_t, uint32_t>> Rows(uint32_t p, uint32_t a, uint32_t b) {
  std::vector<std::pair<uint32_t, uint32_t>> rows;
  for (uint32_t r = a; r <= b; ++r) rows.emplace_back(p, r);
  return rows;
}

std::vector<std::pair<uint32_t, uint32_t>> Join(std::initializer_list<std::vector<std::pair<uint32_t, uint32_t>>> parts) {
  std::vector<std::pair<uint32_t, uint32_t>> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(ModImport, PlaysProTrackersPath) {
  const PathCase cases[] = {
      // FastTracker II would start the next pattern at the loop's start.
      {"LoopTargetIsNotTheNextPatternsStart",
       {0, 1},
       {{{0, 1, 1}, {0, 0, 0xE, 0x60}}, {{0, 3, 1}, {0, 0, 0xE, 0x61}}},
       Join({Rows(0, 0, 3), Rows(0, 1, 63), Rows(1, 0, 2)})},
      {"BreakBesideADelaySkipsItsTargetRow",
       {0, 1},
       {{{0, 1, 1}, {0, 0, 0xD, 0x02}}, {{0, 1, 2}, {0, 0, 0xE, 0xE1}}},
       Join({Rows(0, 0, 1), Rows(1, 3, 5)})},
      // Out of the loop by a break and back by a jump: the loop runs once.
      {"BreakKeepsTheLoopCounter",
       {0, 1},
       {{{0, 0, 1}, {0, 0, 0xE, 0x60}}, {{0, 1, 2}, {0, 0, 0xD, 0x00}}, {{0, 3, 1}, {0, 0, 0xE, 0x61}},
        {{1, 0, 1}, {0, 0, 0xB, 0x00}}, {{1, 0, 2}, {0, 0, 0xD, 0x02}}},
       Join({Rows(0, 0, 1), Rows(1, 0, 0), Rows(0, 2, 3), Rows(0, 0, 1), Rows(1, 0, 0), Rows(0, 2, 6)})},
  };
  for (const PathCase& pc : cases) {
    SCOPED_TRACE(pc.name);
    ModTestSong song;
    song.orders = pc.orders;
    song.cells = pc.moves;
    for (uint32_t p = 0; p < 2; ++p) {
      song.samples.push_back(Square());
      song.samples.push_back(Square());
      for (uint32_t r = 0; r < 64; ++r)
        song.cells[{p, r, 0}] = {convert::ModNotePeriod(static_cast<uint8_t>(convert::kModLowestNote + r % 32)),
                                 static_cast<uint8_t>(1 + 2 * p + r / 32), 0, 0};
    }
    ModuleDescription d;
    std::vector<std::string> warnings, rewrites;
    std::string error;
    const std::vector<uint8_t> bytes = song.Bytes();
    ASSERT_TRUE(test::ConvertSongParts(bytes.data(), bytes.size(), d, warnings, error, &rewrites)) << error;
    for (const std::string& r : rewrites) EXPECT_NE(r.find("ProTracker's path"), std::string::npos) << r;
    std::vector<std::pair<uint32_t, uint32_t>> played;
    test::EngineRun run(d);
    for (const test::RowVisit& v : run.PlayRows(static_cast<int>(pc.reads.size()))) {
      const BuilderEvent* e = EventAt(d, d.orders.at(v.order), v.row, 0);
      ASSERT_NE(e, nullptr);
      played.emplace_back((e->instrument - 1u) / 2, (e->instrument - 1u) % 2 * 32 + (e->note - convert::kModLowestNote));
    }
    EXPECT_EQ(played, pc.reads);
  }
}

// A path too long for the image's order list and patterns: the song keeps
// the engine's walk, with a warning, rather than being refused.
TEST(ModImport, PathBeyondTheImagesLimitsKeepsTheEnginesWalk) {
  ModTestSong song = OneNote("M!K!");
  song.extraByte = 0;  // restart at order 0
  song.orders.clear();
  for (uint32_t p = 0; p < 128; ++p) {
    song.orders.push_back(static_cast<uint8_t>(p));
    // Beside a pattern delay each break skips its target: the orders are
    // entered at rows 0, 21 and 41 in turn, three slices of every pattern.
    song.cells[{p, 0, 1}] = {0, 0, 0xD, 0x20};
    song.cells[{p, 0, 2}] = {0, 0, 0xE, 0xE1};
    song.cells[{p, 21, 1}] = {0, 0, 0xD, 0x40};
    song.cells[{p, 21, 2}] = {0, 0, 0xE, 0xE1};
  }
  const Converted c = Convert(song.Bytes());
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_EQ(c.d.orders, song.orders);
  EXPECT_TRUE(HasWarning(c, "the song keeps the engine's walk, not ProTracker's"));

}

// A note delayed to a tick its row does not have: its sample's volume at
// once, its pitch from the next row if that has no note, without a restart.
TEST(ModImport, NoteDelayedPastItsRowSoundsOnTheNextRow) {
  ModTestSong song = OneNote();
  song.samples.push_back(Square(64, 40));
  song.cells[{0, 1, 0}] = {381, 2, 0xE, 0xD6};  // speed 6: never played
  song.cells[{0, 3, 0}] = {339, 2, 0xE, 0xD5};  // played on tick 5
  song.cells[{0, 5, 0}] = {381, 2, 0xE, 0xDF};
  song.cells[{0, 6, 0}] = {0, 0, 0xC, 0x20};    // the effect column is taken
  song.cells[{0, 7, 0}] = {381, 2, 0xE, 0xDF};
  song.cells[{0, 8, 0}] = {254, 1, 0, 0};       // a note of its own
  const Converted c = Convert(song.Bytes());
  ASSERT_TRUE(c.ok) << c.error;
  const uint8_t note381 = convert::ModPeriodToNote(381);
  const BuilderEvent* late = EventAt(c.d, 0, 1, 0);
  EXPECT_EQ(late->note, 0);
  EXPECT_EQ(late->instrument, 2);
  EXPECT_FALSE(late->hasEffect);
  EXPECT_EQ(late->volume, 0x10 + 40);
  const BuilderEvent* next = EventAt(c.d, 0, 2, 0);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->note, note381);
  EXPECT_EQ(next->instrument, 0);
  EXPECT_EQ(next->effect, 3);
  EXPECT_EQ(next->param, 0xFF);
  EXPECT_EQ(EventAt(c.d, 0, 3, 0)->note, convert::ModPeriodToNote(339));
  EXPECT_EQ(EventAt(c.d, 0, 4, 0), nullptr);
  EXPECT_EQ(EventAt(c.d, 0, 6, 0)->note, note381);
  EXPECT_EQ(EventAt(c.d, 0, 6, 0)->effect, 12);
  EXPECT_TRUE(EventAt(c.d, 0, 6, 0)->hasVolume);
  EXPECT_EQ(EventAt(c.d, 0, 8, 0)->note, convert::ModPeriodToNote(254));
  EXPECT_FALSE(EventAt(c.d, 0, 8, 0)->hasEffect);
}

// Cells are fitted from the state ProTracker plays them in: the note that
// sounds before a slide is the one of the last row played, not of a row a
// break passes over, and a note delayed past its row reaches the row a
// break leads to. A slide that a loop brings back at another pitch keeps
// the speed of its first visit. Channel 1 moves the position.
TEST(ModImport, CellsAreFittedFromTheRowsPlayed) {
  struct WalkCase {
    const char* what;
    std::vector<uint8_t> orders;
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, ModTestCell> cells;
    uint32_t pattern, row;  // the cell checked, on channel 0
    uint8_t note, effect, param;
    bool disputed;
  };
  const uint8_t note381 = convert::ModPeriodToNote(381);
  // Porta up 10 (hex) is 5 engine steps at period 856, 21 at period 214.
  const std::vector<WalkCase> cases = {
      {"a row after a break is never played",
       {0, 1},
       {{{0, 0, 0}, {856, 1, 0, 0}}, {{0, 0, 1}, {0, 0, 0xD, 0x00}}, {{0, 1, 0}, {214, 1, 0, 0}},
        {{1, 0, 0}, {0, 0, 0x1, 0x10}}},
       1, 0, 0, 0x1, 5, false},
      {"a late note sounds on the row a break leads to",
       {0, 1},
       {{{0, 0, 0}, {428, 1, 0, 0}}, {{0, 1, 0}, {381, 1, 0xE, 0xDF}}, {{0, 1, 1}, {0, 0, 0xD, 0x01}},
        {{1, 0, 0}, {214, 1, 0, 0}}},
       1, 1, note381, 0x3, 0xFF, false},
      {"a loop brings a slide back at another pitch",
       {0},
       {{{0, 0, 0}, {856, 1, 0, 0}}, {{0, 1, 1}, {0, 0, 0xE, 0x60}}, {{0, 1, 0}, {0, 0, 0x1, 0x10}},
        {{0, 2, 0}, {214, 1, 0, 0}}, {{0, 3, 1}, {0, 0, 0xE, 0x61}}},
       0, 1, 0, 0x1, 5, true},
  };
  for (const WalkCase& k : cases) {
    SCOPED_TRACE(k.what);
    ModTestSong song = OneNote();
    song.orders = k.orders;
    song.cells = k.cells;
    const Converted c = Convert(song.Bytes());
    ASSERT_TRUE(c.ok) << c.error;
    const BuilderEvent* e = EventAt(c.d, k.pattern, k.row, 0);
    EXPECT_EQ(HasWarning(c, "differently on different visits are fitted as first played"), k.disputed);
    if (e == nullptr) {
      ADD_FAILURE() << "no event";
      continue;
    }
    EXPECT_EQ(e->hasNote ? e->note : 0, k.note);
    EXPECT_EQ(e->effect, k.effect);
    EXPECT_EQ(e->param, k.param);
  }
}

// ProTracker keeps a sample offset for the channel's later notes (until an
// instrument number) and adds it twice beside a note: each note is given
// the offset it starts at.
TEST(ModImport, SampleOffsetsCarryToLaterNotes) {
  ModTestSong song = OneNote();
  song.samples = {Square(16384)};
  song.cells[{0, 0, 0}] = {428, 1, 0x9, 0x0B};  // starts at 0x0B, leaves 0x16
  song.cells[{0, 1, 0}] = {428, 0, 0, 0};       // starts at 0x16
  song.cells[{0, 2, 0}] = {0, 0, 0x9, 0x00};    // no note: once, 0x21
  song.cells[{0, 3, 0}] = {428, 0, 0xC, 0x20};  // no column left for it
  song.cells[{0, 4, 0}] = {428, 1, 0, 0};       // the instrument starts over
  song.cells[{0, 5, 0}] = {428, 0, 0x9, 0x00};  // the memory: 0x0B
  song.cells[{0, 6, 0}] = {428, 1, 0x9, 0x50};  // past the end: as written
  const Converted c = Convert(song.Bytes());
  ASSERT_TRUE(c.ok) << c.error;
  const std::vector<std::tuple<size_t, bool, uint8_t, uint8_t>> want = {
      {0, true, 9, 0x0B}, {1, true, 9, 0x16}, {3, true, 12, 0x20},
      {4, false, 0, 0},   {5, true, 9, 0x0B}, {6, true, 9, 0x50},
  };
  for (const auto& [row, has, effect, param] : want) {
    SCOPED_TRACE(row);
    const BuilderEvent* e = EventAt(c.d, 0, row, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->hasEffect, has);
    if (has) {
      EXPECT_EQ(e->effect, effect);
      EXPECT_EQ(e->param, param);
    }
  }
  EXPECT_TRUE(HasWarning(c, "a sample offset that ProTracker keeps for a later note is not expressed"));
}

TEST(ModImport, InstrumentWithoutNoteOrWithDelayedNoteTakesItsVolumeAtOnce) {
  ModTestSong song = OneNote();
  song.samples.push_back(Square(64, 20));
  song.cells[{0, 4, 0}] = {0, 2, 0, 0};        // swap: sample 2's volume
  song.cells[{0, 5, 0}] = {0, 2, 0xC, 0x30};   // Cxx beside it still decides
  song.cells[{0, 6, 0}] = {428, 1, 0x3, 0x05}; // beside a tone portamento too
  song.cells[{0, 7, 0}] = {428, 2, 0, 0};      // a note sets it itself
  song.cells[{0, 8, 0}] = {428, 2, 0xE, 0xD3}; // at once, not at the delayed note
  const Converted c = Convert(song.Bytes());
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_EQ(EventAt(c.d, 0, 4, 0)->volume, 0x10 + 20);
  EXPECT_EQ(EventAt(c.d, 0, 5, 0)->volume, 0x10 + 20);
  EXPECT_EQ(EventAt(c.d, 0, 5, 0)->effect, 12);
  EXPECT_EQ(EventAt(c.d, 0, 8, 0)->volume, 0x10 + 20);
  EXPECT_EQ(EventAt(c.d, 0, 6, 0)->volume, 0x50);
  EXPECT_FALSE(EventAt(c.d, 0, 7, 0)->hasVolume);
}

}  // namespace
}  // namespace tune
