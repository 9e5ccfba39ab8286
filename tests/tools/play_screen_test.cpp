// The pieces of `tune play` that need no device: keys and the screen's fit
// to the terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "module/builder.h"
#include "module/module.h"
#include "tests/support/song_text.h"
#include "inspect/pattern_text.h"
#include "tools/play_screen.h"
#include "tools/terminal.h"

namespace tune {
namespace {

using tool::Key;

// ParseKeys turns raw terminal bytes into keys in the order typed; arrow keys arrive as escape
// sequences in both the ESC [ and the ESC O forms.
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

// ---- the screen ---------------------------------------------------------------------

TEST(PlayScreen, FitsTheTerminalAndShowsMoreChannelsWhenWider) {
  ModuleDescription d = test::NotationSong();
  // Sixteen channels are more than fit across 80 columns, so the number shown depends on the
  // width.
  d.channelCount = 16;
  std::vector<uint8_t> image = BuildModuleImage(d);
  ModuleHeader h;
  ReadModuleHeader(image.data(), h);
  tool::ScreenModel model;
  model.fileNumber = 2;
  model.fileCount = 3;
  // A 300-character path is longer than any width tried, so the header line must be cut to fit.
  model.path = std::string(300, 'x') + ".xm";  // longer than any terminal line
  model.title = "Song";
  model.image = image.data();
  model.header = &h;
  // At 44100 frames a second this is 30 s of 60, shown as 0:30.0 with the bar half full.
  model.elapsedFrames = 44100 * 30;
  model.totalFrames = 44100 * 60;
  model.patterns = true;
  for (uint32_t c = 0; c < 16; ++c) model.channels.push_back(c);
  tool::EngineSnapshot snapshot;
  snapshot.valid = true;
  snapshot.row = 1;
  snapshot.channelCount = 16;
  // Only channel 1 is at full level, so its meter is all # and channel 2's is all dots.
  snapshot.level[0] = inspect::kFullLevel;

  size_t shownAt80 = 0;
  // Width 80 comes before 200 so shownAt80 is set before the comparison; 20 checks that a very
  // narrow screen still fits.
  for (const int width : {80, 200, 20}) {
    SCOPED_TRACE(width);
    const tool::Screen screen = tool::ComposeScreen(model, snapshot, width, 40);
    ASSERT_EQ(screen.lines.size(), screen.highlighted.size());
    for (const std::string& line : screen.lines) EXPECT_LE(line.size(), static_cast<size_t>(width)) << line;
    // The current row, and only it, is highlighted.
    ASSERT_EQ(std::count(screen.highlighted.begin(), screen.highlighted.end(), true), 1);
    const size_t at = static_cast<size_t>(std::find(screen.highlighted.begin(), screen.highlighted.end(), true) -
                                          screen.highlighted.begin());
    // The highlighted line is the current row, snapshot.row 1, whose line begins with the row
    // number.
    EXPECT_EQ(screen.lines[at].rfind("  1 ", 0), 0u) << screen.lines[at];
    std::string all;
    for (const std::string& line : screen.lines) all += line + "\n";
    // The header and meter texts are checked only from 80 columns up, where they fit uncut.
    if (width >= 80) {
      EXPECT_NE(all.find("[2/3]"), std::string::npos) << all;
      EXPECT_NE(all.find("0:30.0 [###"), std::string::npos) << all;
      EXPECT_NE(all.find(" 1 ################  2 ................"), std::string::npos) << all;
    }
    // Dots in the current row divided by six serve as a count of channel cells shown; only the
    // comparison between widths depends on it.
    const size_t cells = static_cast<size_t>(std::count(screen.lines[at].begin(), screen.lines[at].end(), '.')) / 6;
    if (width == 80) shownAt80 = cells;
    if (width == 200) {
      EXPECT_GT(cells, shownAt80);
    }
  }
  // A short terminal gets no more lines than it has.
  EXPECT_EQ(tool::ComposeScreen(model, snapshot, 80, 5).lines.size(), 5u);
}

}  // namespace
}  // namespace tune
