// The pieces of `tune play` and `tune info` that need no device: keys,
// tracker notation, channel levels from the mix values, the screen's fit to
// the terminal and an XM file's names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "module/builder.h"
#include "module/module.h"
#include "tests/support/song_text.h"
#include "tests/convert/xm_writer.h"
#include "inspect/pattern_text.h"
#include "tools/play_screen.h"
#include "tools/terminal.h"
#include "convert/names.h"

namespace tune {
namespace {

using tool::Key;

TEST(PlayKeys, BytesAsTypedBecomeKeysInOrder) {
  const struct {
    std::string bytes;
    std::vector<Key> keys;
  } cases[] = {
      {"q", {Key::Quit}},
      {"np  l", {Key::NextFile, Key::PreviousFile, Key::Pause, Key::Pause, Key::Loop}},
      {"\033[A\033[B\033[C\033[D", {Key::Louder, Key::Softer, Key::OrderForward, Key::OrderBack}},
      {"\033OC", {Key::OrderForward}},  // application cursor mode
      {"x\033[5~\033", {}},             // unknown keys and a lone escape mean nothing
      {"\nQ", {Key::Quit}},
  };
  for (const auto& c : cases) EXPECT_EQ(tool::ParseKeys(c.bytes), c.keys) << c.bytes;
}

ModuleDescription PatternSong() {
  ModuleDescription d;
  d.channelCount = 3;
  d.instruments.push_back(test::SingleSampleInstrument(test::RampSample(64, kSampleForwardLoop)));
  d.patterns.push_back(test::ParsePattern({"C#4 01 v40 A0F | === | ... .. v65 E61",
                                           "... .. v10 #36:07 | n96 12 ... 30A | ... .. vF3 F7D"}));
  return d;
}

TEST(PatternText, CellsInTrackerNotation) {
  std::vector<uint8_t> image = BuildModuleImage(PatternSong());
  ModuleHeader h;
  ReadModuleHeader(image.data(), h);
  std::vector<std::string> row0, row1;
  for (const inspect::PatternCell& c : inspect::ReadPatternRow(image.data(), h, 0, 0)) row0.push_back(inspect::FormatCell(c));
  for (const inspect::PatternCell& c : inspect::ReadPatternRow(image.data(), h, 0, 1)) row1.push_back(inspect::FormatCell(c));
  EXPECT_EQ(row0, (std::vector<std::string>{"C#4 01 48 A0F", "=== .. .. ...", "... .. -5 E61"}));
  EXPECT_EQ(row1, (std::vector<std::string>{"... .. 00 E07", "B-7 12 .. 30A", "... .. M3 F7D"}));
  EXPECT_TRUE(inspect::ReadPatternRow(image.data(), h, 0, 2).empty());
  for (const std::string& cell : row0) EXPECT_EQ(cell.size(), size_t{inspect::kCellWidth});

  const std::vector<inspect::ChannelUse> use = inspect::CountChannelUse(image.data(), h);
  ASSERT_EQ(use.size(), 3u);
  EXPECT_EQ(use[0].notes, 1u);
  EXPECT_EQ(use[1].notes, 1u);  // the key-off is no note
  EXPECT_TRUE(use[1].instruments[12]);
  EXPECT_EQ(use[2].notes, 0u);
  EXPECT_EQ(use[2].events, 2u);
}

// ---- levels from the mix values ---------------------------------------------------

struct LevelSample {
  std::vector<uint8_t> data;  // 8-bit points
  ChannelState channel{};
};

LevelSample Square(int8_t amplitude, uint32_t length) {
  LevelSample s;
  for (uint32_t i = 0; i <= length; ++i) s.data.push_back(static_cast<uint8_t>(i % 2 ? amplitude : -amplitude));
  s.channel.mixActive = 1;
  s.channel.sampleData = s.data.data();
  s.channel.boundary = static_cast<int32_t>(length);
  s.channel.otherBoundary = 0;
  s.channel.startPosition = -1;
  s.channel.positionInt = static_cast<int32_t>(length / 2);
  s.channel.step = 1024;  // one point per frame
  s.channel.mixVolume = 64;
  return s;
}

TEST(ChannelLevel, IsTheLargestPointPlayedScaledByTheMixVolume) {
  LevelSample full = Square(-128, 1000);
  EXPECT_EQ(inspect::ChannelLevel(full.channel, 100), inspect::kFullLevel);
  full.channel.mixVolume = 16;
  EXPECT_EQ(inspect::ChannelLevel(full.channel, 100), inspect::kFullLevel / 4);
  full.channel.mixVolume = 0;
  EXPECT_EQ(inspect::ChannelLevel(full.channel, 100), 0u);

  LevelSample stopped = Square(64, 1000);
  stopped.channel.mixActive = 0;
  EXPECT_EQ(inspect::ChannelLevel(stopped.channel, 100), 0u);

  // Only the points behind the position count: a loud start, then silence.
  LevelSample fading = Square(0, 1000);
  for (int i = 0; i < 100; ++i) fading.data[static_cast<size_t>(i)] = 100;
  fading.channel.positionInt = 150;
  EXPECT_EQ(inspect::ChannelLevel(fading.channel, 40), 0u);
  EXPECT_GT(inspect::ChannelLevel(fading.channel, 100), 0u);
  // Backwards (a ping-pong loop on its way back) the points ahead count.
  fading.channel.sampleFlags = kSampleBackwards;
  fading.channel.positionInt = 0;
  EXPECT_GT(inspect::ChannelLevel(fading.channel, 40), 0u);
  // A note just started reads from its start position.
  fading.channel.sampleFlags = 0;
  fading.channel.positionInt = 900;
  fading.channel.startPosition = 50;
  EXPECT_GT(inspect::ChannelLevel(fading.channel, 10), 0u);
}

// ---- the screen ---------------------------------------------------------------------

TEST(PlayScreen, FitsTheTerminalAndShowsMoreChannelsWhenWider) {
  ModuleDescription d = PatternSong();
  d.channelCount = 16;
  std::vector<uint8_t> image = BuildModuleImage(d);
  ModuleHeader h;
  ReadModuleHeader(image.data(), h);
  tool::ScreenModel model;
  model.fileNumber = 2;
  model.fileCount = 3;
  model.path = std::string(300, 'x') + ".xm";  // longer than any terminal line
  model.title = "Song";
  model.image = image.data();
  model.header = &h;
  model.elapsedFrames = 44100 * 30;
  model.totalFrames = 44100 * 60;
  model.patterns = true;
  for (uint32_t c = 0; c < 16; ++c) model.channels.push_back(c);
  tool::EngineSnapshot snapshot;
  snapshot.valid = true;
  snapshot.row = 1;
  snapshot.channelCount = 16;
  snapshot.level[0] = inspect::kFullLevel;

  size_t shownAt80 = 0;
  for (const int width : {80, 200, 20}) {
    SCOPED_TRACE(width);
    const tool::Screen screen = tool::ComposeScreen(model, snapshot, width, 40);
    ASSERT_EQ(screen.lines.size(), screen.highlighted.size());
    for (const std::string& line : screen.lines) EXPECT_LE(line.size(), static_cast<size_t>(width)) << line;
    // The current row, and only it, is highlighted.
    ASSERT_EQ(std::count(screen.highlighted.begin(), screen.highlighted.end(), true), 1);
    const size_t at = static_cast<size_t>(std::find(screen.highlighted.begin(), screen.highlighted.end(), true) -
                                          screen.highlighted.begin());
    EXPECT_EQ(screen.lines[at].rfind("  1 ", 0), 0u) << screen.lines[at];
    std::string all;
    for (const std::string& line : screen.lines) all += line + "\n";
    if (width >= 80) {
      EXPECT_NE(all.find("[2/3]"), std::string::npos) << all;
      EXPECT_NE(all.find("0:30.0 [###"), std::string::npos) << all;
      EXPECT_NE(all.find(" 1 ################  2 ................"), std::string::npos) << all;
    }
    const size_t cells = static_cast<size_t>(std::count(screen.lines[at].begin(), screen.lines[at].end(), '.')) / 6;
    if (width == 80) shownAt80 = cells;
    if (width == 200) {
      EXPECT_GT(cells, shownAt80);
    }
  }
  // A short terminal gets no more lines than it has.
  EXPECT_EQ(tool::ComposeScreen(model, snapshot, 80, 5).lines.size(), 5u);
}

// ---- the walk -----------------------------------------------------------------------

// ---- XM names -----------------------------------------------------------------------

TEST(SongNames, TitleInstrumentAndSampleNamesInBothLayouts) {
  test::XmTestSong song = test::OnePatternSong({{{49, 1}}});
  song.title = "Title\x01 here";
  test::XmTestInstrument lead = test::OneSampleInstrument(test::SineSample());
  lead.name = "lead";
  lead.samples[0].name = "sine";
  test::XmTestSample second = test::SineSample(32);
  second.name = "small sine";
  lead.samples.push_back(second);
  test::XmTestInstrument empty;
  empty.name = "empty";
  empty.headerSize = 29;
  song.instruments = {lead, empty, test::OneSampleInstrument(test::SineSample())};
  song.instruments[2].name = "third";
  for (const uint16_t version : {uint16_t{0x0104}, uint16_t{0x0103}}) {
    SCOPED_TRACE(version);
    song.version = version;
    const std::vector<uint8_t> bytes = test::WriteXm(song);
    const convert::SongNames names = convert::ReadXmNames(bytes.data(), bytes.size());
    EXPECT_EQ(names.title, "Title? here");
    EXPECT_EQ(names.tracker, "xm_writer");
    ASSERT_EQ(names.instruments.size(), 3u);
    EXPECT_EQ(names.instruments[0].name, "lead");
    EXPECT_EQ(names.instruments[0].samples, (std::vector<std::string>{"sine", "small sine"}));
    EXPECT_EQ(names.instruments[1].name, "empty");
    EXPECT_TRUE(names.instruments[1].samples.empty());
    EXPECT_EQ(names.instruments[2].name, "third");

    // Cut anywhere, the names end where the file does.
    for (size_t cut = 0; cut < bytes.size(); cut += 7) {
      const convert::SongNames part = convert::ReadXmNames(bytes.data(), cut);
      EXPECT_LE(part.instruments.size(), 3u);
    }
  }
  const std::vector<uint8_t> other(100, 7);
  EXPECT_TRUE(convert::ReadXmNames(other.data(), other.size()).title.empty());
}

}  // namespace
}  // namespace tune
