// A song's patterns in tracker notation, its channels' use, and the level
// meters' reading of the engine's mix values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inspect/channel_level.h"
#include "inspect/pattern_text.h"
#include "module/builder.h"
#include "module/module.h"
#include "tests/support/song_text.h"

namespace tune {
namespace {

TEST(PatternText, CellsInTrackerNotation) {
  std::vector<uint8_t> image = BuildModuleImage(test::NotationSong());
  ModuleHeader h;
  ReadModuleHeader(image.data(), h);
  std::vector<std::string> row0, row1;
  for (const inspect::PatternCell& c : inspect::ReadPatternRow(image.data(), h, 0, 0)) row0.push_back(inspect::FormatCell(c));
  for (const inspect::PatternCell& c : inspect::ReadPatternRow(image.data(), h, 0, 1)) row1.push_back(inspect::FormatCell(c));
  EXPECT_EQ(row0, (std::vector<std::string>{"C#4 01 30 A0F", "=== .. .. ...", "... .. -5 E61"}));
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

}  // namespace
}  // namespace tune
