// The song's path: FastTracker II's and ProTracker's walks of small songs,
// and the engine playing the converted image along the same rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "audio/song_end.h"
#include "tests/support/engine_run.h"
#include "tests/support/song_text.h"
#include "tests/convert/xm_writer.h"
#include "tools/files.h"
#include "tests/convert/xm_converted.h"
#include "convert/xm/import.h"
#include "convert/xm/format.h"
#include "convert/map.h"
#include "convert/xm/read.h"
#include "convert/path.h"
#include "convert/walk.h"

namespace tune {
namespace {

namespace fs = std::filesystem;

constexpr uint8_t kEngineExtendedBase = kEffectExtendedBase;  // E0 by the engine's numbers
using convert::kXmEffectE;

// A song-text pattern as XM cells: the engine's E-command numbers go back
// to effect E with the command in the parameter's high digit.
test::XmTestPattern ToXm(const BuilderPattern& p) {
  test::XmTestPattern out;
  out.rows = static_cast<uint32_t>(p.rows.size());
  for (const std::vector<BuilderEvent>& row : p.rows) {
    std::vector<test::XmTestCell> cells(4);
    for (const BuilderEvent& e : row) {
      test::XmTestCell& x = cells.at(e.channel);
      x.note = e.note;
      x.instrument = e.instrument;
      x.volume = e.volume;
      if (e.hasEffect && e.effect >= kEngineExtendedBase) {
        x.effect = kXmEffectE;
        x.param = static_cast<uint8_t>((e.effect - kEngineExtendedBase) << 4 | e.param);
      } else if (e.hasEffect) {
        x.effect = e.effect;
        x.param = e.param;
      }
    }
    out.cells.push_back(std::move(cells));
  }
  return out;
}

struct WalkCase {
  const char* name;
  // Pattern p is MarkedPattern(p, rows, text of channels 1 and up by row).
  std::vector<std::pair<uint32_t, std::map<uint32_t, std::string>>> patterns;
  std::vector<uint8_t> orders;
  // The tracker's reads as (pattern, row), then where the song goes on.
  std::vector<std::pair<uint32_t, uint32_t>> reads;
  size_t loopStart;
  std::vector<uint32_t> rowTimes = {};  // of each read; all 1 when empty
  // FastTracker II's song ends before read `end` (counted on round the
  // loop), at a row played first by read `back`, where the rows that it
  // plays come back before its position state does; 0 where they end
  // together.
  size_t end = 0;
  size_t back = 0;
};

std::ostream& operator<<(std::ostream& out, const WalkCase& c) { return out << c.name; }

std::vector<uint8_t> WriteCase(const WalkCase& c) {
  test::XmTestSong song;
  song.orders = c.orders;
  for (size_t p = 0; p < c.patterns.size(); ++p)
    song.patterns.push_back(ToXm(test::MarkedPattern(static_cast<uint8_t>(p), c.patterns[p].first,
                                                     c.patterns[p].second)));
  song.instruments.push_back(test::OneSampleInstrument(test::SineSample()));
  return test::WriteXm(song);
}

const WalkCase kWalks[] = {
    {"LoopEndingAPatternCarriesItsStartIntoTheNext",
     {{4, {{1, "E60"}, {3, "E61"}}}, {4, {}}},
     {0, 1},
     // FastTracker II keeps the loop start across patterns, but row 1 sets
     // it again before it is used: the song starts over as it began.
     {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 1}, {0, 2}, {0, 3}, {1, 1}, {1, 2}, {1, 3}},
     0},
    {"LoopMidPatternAlsoMovesTheNextPatternsStart",
     {{5, {{1, "E60"}, {2, "E62"}}}, {3, {}}},
     {0, 1},
     {{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 1}, {1, 2}},
     0},
    {"LoopAndBreakOnOneRowBreakToTheNextOrder",
     {{3, {{0, "E60"}, {1, "E61|D02"}}}, {3, {}}},
     {0, 1},
     // The second time the loop has run out and the break alone counts.
     {{0, 0}, {0, 1}, {1, 2}, {0, 0}, {0, 1}, {1, 2}},
     0},
    {"JumpThenLoopOnOneRowEntersTheJumpTargetAtTheLoopStart",
     {{3, {{1, "...|E60"}, {2, "B01|E61"}}}, {3, {}}},
     {0, 1},
     // The second time the loop has run out and the jump alone counts.
     {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}},
     0},
    {"NestedLoopsOnTwoChannels",
     {{4, {{0, "E60"}, {1, "...|E60"}, {2, "...|E61"}, {3, "E61"}}}},
     {0},
     // The inner loop's last jump is left as the break row: the song starts
     // over at row 1.
     {{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}, {0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}},
     1},
    {"ComingBackWithAnotherLoopStartEndsThere",
     {{3, {{1, "E61"}}}, {2, {{1, "E60"}}}},
     {0, 1},
     // Order 1 leaves row 1 as the loop's start: the second time through
     // order 0 loops from there and leaves order 1 to start at that row, whose
     // state then comes round. The song ends where it first comes back, to
     // order 0's row 0 with no loop running, and goes on from its start.
     {{0, 0}, {0, 1}, {0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {0, 0}, {0, 1}, {0, 1}, {0, 2}},
     6,
     {},
     7,
     0},
    {"PatternDelayWithABreakSkipsTheTargetRow",
     {{3, {{1, "EE2|D01"}}}, {4, {}}},
     {0, 1},
     {{0, 0}, {0, 1}, {1, 2}, {1, 3}},
     0,
     {1, 3, 1, 1}},
    {"BreakPastTheLastRowReadsOneEmptyRow",
     {{2, {{1, "D10"}}}, {4, {}}},
     {0, 1},
     {{0, 0}, {0, 1}, {1, 10}},
     0},
    {"BreakAboveRow63GoesToRow0",
     {{2, {{1, "D70"}}}, {2, {}}},
     {0, 1},
     {{0, 0}, {0, 1}, {1, 0}, {1, 1}},
     0},
    {"JumpPastTheEndGoesToTheRestartPosition",
     {{2, {}}, {2, {{1, "B09"}}}},
     {0, 1},
     {{0, 0}, {0, 1}, {1, 0}, {1, 1}},
     0},
};

// The tracker's walk of the case's song by `rules`, and the engine on the
// image converted with them: the marks of the rows it reads, over the walk
// and once more round its loop.
void CheckWalk(const WalkCase& c, const convert::WalkRules& rules) {
  const std::vector<uint8_t> bytes = WriteCase(c);
  convert::TrackerSong song;
  convert::ConversionReport report;
  std::string error;
  ASSERT_TRUE(convert::ReadXmSong(bytes.data(), bytes.size(), song, report, error)) << error;
  const convert::TrackerWalk walk = convert::WalkTrackerSong(song, rules);
  std::vector<std::pair<uint32_t, uint32_t>> reads;
  std::vector<uint32_t> times;
  for (const convert::RowRead& r : walk.reads) {
    reads.emplace_back(r.pattern, r.row);
    times.push_back(r.rowTimes);
  }
  EXPECT_EQ(reads, c.reads);
  EXPECT_EQ(walk.loopStart, c.loopStart);
  EXPECT_EQ(times, c.rowTimes.empty() ? std::vector<uint32_t>(c.reads.size(), 1) : c.rowTimes);

  ModuleDescription image;
  std::vector<std::string> warnings;
  if (&rules == &convert::kFastTrackerIIRules) {
    ASSERT_TRUE(test::ConvertXmParts(bytes.data(), bytes.size(), image, warnings, error)) << error;
  } else {
    convert::MapTrackerSong(song, image, report);
    ASSERT_TRUE(convert::FitSongPath(song, rules, image, warnings, error)) << error;
  }
  // The rows the song plays until it ends, and from where it goes on.
  const size_t n = c.reads.size();
  const auto walked = [&](size_t i) { return c.reads[i < n ? i : c.loopStart + (i - n) % (n - c.loopStart)]; };
  std::vector<std::pair<uint32_t, uint32_t>> played;
  size_t back = c.loopStart;
  if (c.end == 0 || !rules.endsAtRowPlayedAgain) {
    played = c.reads;
  } else {
    for (size_t i = 0; i < c.end; ++i) played.push_back(walked(i));
    back = c.back;
    const convert::PlayedAgain again = convert::FirstRowPlayedAgain(song, walk);
    EXPECT_EQ(again.end, c.end);
    EXPECT_EQ(again.back, c.back);
  }
  std::vector<uint8_t> want;
  uint8_t mark = 0;
  const size_t m = played.size();
  for (size_t i = 0; i < 2 * m - back; ++i) {
    const auto [p, row] = played[i < m ? i : back + (i - m) % (m - back)];
    if (row < c.patterns[p].first) mark = test::Mark(static_cast<uint8_t>(p), static_cast<uint8_t>(row));
    want.push_back(mark);
  }
  test::EngineRun run(image);
  std::vector<uint8_t> got;
  for (const test::RowVisit& v : run.PlayRows(static_cast<int>(want.size()))) got.push_back(v.mark);
  EXPECT_EQ(got, want);

  // The engine's end-of-song watch ends the image's song at the row the
  // converter expects it to, and that is where the song ends.
  size_t predicted = 0;
  convert::WalkImage(image, want.size(), &predicted);
  EXPECT_EQ(predicted, m);
  test::EngineRun watched(image);
  SongWatch watch = MakeSongWatch(watched.state());
  size_t rowsRead = 0;
  for (int tick = 0; tick < 100000; ++tick) {
    watched.Tick();
    if (TickEndsSong(watch, watched.state())) break;
    rowsRead += watched.state().rowTick;
  }
  EXPECT_EQ(rowsRead, predicted);
}

class XmWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(XmWalk, FollowsFastTrackerIIAndTheConvertedImagePlaysTheSameRows) {
  CheckWalk(GetParam(), convert::kFastTrackerIIRules);
}

INSTANTIATE_TEST_SUITE_P(Songs, XmWalk, ::testing::ValuesIn(kWalks),
                         [](const auto& param) { return std::string(param.param.name); });

// ProTracker's walk (MOD files) where it differs from FastTracker II's, and
// the loop counter kept over breaks that both keep and the engine does not.
const WalkCase kProTrackerWalks[] = {
    {"LoopTargetIsNotTheNextPatternsStart",
     {{4, {{1, "E60"}, {3, "E61"}}}, {4, {}}},
     {0, 1},
     {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}},
     0},
    {"NestedLoopsStartOverAtRow0",
     {{4, {{0, "E60"}, {1, "...|E60"}, {2, "...|E61"}, {3, "E61"}}}},
     {0},
     {{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}, {0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}},
     0},
    {"LoopJumpWinsOverABreakOnItsRow",
     {{3, {{0, "E60"}, {1, "E61|D02"}}}, {3, {}}},
     {0, 1},
     // The second time the loop has run out and the break alone counts.
     {{0, 0}, {0, 1}, {0, 0}, {0, 1}, {1, 2}},
     0},
    {"LoopJumpWinsOverAJumpOnItsRow",
     {{3, {{1, "...|E60"}, {2, "B01|E61"}}}, {3, {}}},
     {0, 1},
     {{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}},
     0},
    {"BreakKeepsTheLoopCounter",
     {{6, {{0, "E60"}, {1, "...|D00"}, {3, "E61"}}}, {1, {{0, "B00|D02"}}}},
     {0, 1},
     // Out of the loop by a break and back by a jump: the loop runs once,
     // where clearing its counter would loop for ever.
     {{0, 0}, {0, 1}, {1, 0}, {0, 2}, {0, 3}, {0, 0}, {0, 1}, {1, 0}, {0, 2}, {0, 3}, {0, 4}, {0, 5}},
     2},
    {"BreakToTheLastRowBesideADelayGoesOnToTheNextOrder",
     {{2, {{1, "EE1|D03"}}}, {4, {}}, {2, {}}},
     {0, 1, 2},
     {{0, 0}, {0, 1}, {2, 0}, {2, 1}},
     0,
     {1, 2, 1, 1}},
};

class ProTrackerWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(ProTrackerWalk, FollowsProTrackerAndTheConvertedImagePlaysTheSameRows) {
  CheckWalk(GetParam(), convert::kProTrackerRules);
}

INSTANTIATE_TEST_SUITE_P(Songs, ProTrackerWalk, ::testing::ValuesIn(kProTrackerWalks),
                         [](const auto& param) { return std::string(param.param.name); });

// A song whose path the engine follows as it stands keeps its order list;
// one it would leave gets a rewritten one, and says so.
TEST(XmWalkRewrite, OnlyASongThatWouldLeaveThePathIsRewrittenAndSaysSo) {
  const WalkCase plain{"Plain", {{2, {}}, {2, {{1, "D01"}}}}, {0, 1, 1}, {}, 0};
  const WalkCase looped = kWalks[0];
  for (const WalkCase* c : {&plain, &looped}) {
    const std::vector<uint8_t> bytes = WriteCase(*c);
    ModuleDescription image;
    std::vector<std::string> warnings;
    std::vector<std::string> rewrites;
    std::string error;
    ASSERT_TRUE(test::ConvertXmParts(bytes.data(), bytes.size(), image, warnings, error, &rewrites)) << error;
    if (c == &plain) {
      EXPECT_EQ(image.orders, c->orders);
      EXPECT_TRUE(rewrites.empty());
    } else {
      ASSERT_EQ(rewrites.size(), 1u);
      EXPECT_NE(rewrites[0].find("order list is rewritten"), std::string::npos) << rewrites[0];
    }
  }
}

// Every file of the corpus that converts walks as FastTracker II walks it:
// the conversion checks that itself and refuses otherwise, so none may be
// refused for it.
TEST(XmWalkCorpus, EveryConvertedFileTakesFastTrackerIIsPath) {
  std::vector<fs::path> files;
  for (const char* sub : {"features", "songs"}) {
    const fs::path dir = fs::path(TUNE_SHARED_DIR) / "xm" / sub;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().extension() == ".xm") files.push_back(entry.path());
  }
  if (files.empty()) GTEST_SKIP() << "no XM corpus in " << TUNE_SHARED_DIR;
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(tool::ReadWholeFile(path.string(), bytes, error)) << error;
    ModuleDescription image;
    std::vector<std::string> warnings;
    if (!test::ConvertXmParts(bytes.data(), bytes.size(), image, warnings, error)) {
      EXPECT_EQ(error.find("path"), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace tune
