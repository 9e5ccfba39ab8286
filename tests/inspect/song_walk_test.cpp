// The song walk against `tune render`: a song rendered once through is as
// long as its walk says, whatever the song does on the way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "inspect/song_walk.h"
#include "module/builder.h"
#include "module/module.h"
#include "tests/support/song_text.h"

namespace tune {
namespace {

namespace fs = std::filesystem;

// Frames `tune render` writes for the song from `order`, rendered once
// through; -1 when it fails.
int64_t RenderedFrames(const std::vector<uint8_t>& image, uint32_t order) {
  const fs::path dir = fs::temp_directory_path() / ("song_walk_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    std::ofstream out(dir / "song.tkz", std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  const std::string command = std::string(TUNE_TOOL_PATH) + " render " + (dir / "song.tkz").string() +
                              " --order " + std::to_string(order) + " -o " + (dir / "song.raw").string() +
                              " 2>/dev/null";
  const bool ok = std::system(command.c_str()) == 0;
  const int64_t frames = ok ? static_cast<int64_t>(fs::file_size(dir / "song.raw") / 4) : -1;
  fs::remove_all(dir);
  return frames;
}

ModuleDescription Song(std::vector<BuilderPattern> patterns, std::vector<uint8_t> orders, uint8_t speed,
                       uint8_t tempo) {
  ModuleDescription d;
  d.channelCount = 2;
  d.initialSpeed = speed;
  d.initialTempo = tempo;
  d.instruments.push_back(test::SingleSampleInstrument(test::RampSample(100, kSampleForwardLoop)));
  d.patterns = std::move(patterns);
  d.orders = std::move(orders);
  return d;
}

// A pattern loop, a jump back, a tempo change and a break into the middle of
// a pattern.
ModuleDescription WanderingSong() {
  return Song({test::ParsePattern({"C-4 01 | ... .. E60", "", "| E62", "F50", ""}),
               test::ParsePattern({"E-4 01", "D02", "", ""}), test::ParsePattern({"G-4 01", "", "B01", ""})},
              {0, 1, 2, 1}, 3, 125);
}

TEST(SongWalk, EndsWhereTheRenderOfTheSongOnceThroughEnds) {
  const struct {
    const char* name;
    ModuleDescription song;
    uint32_t order;
  } cases[] = {
      {"loop, jump back, tempo change, break", WanderingSong(), 0},
      {"the same from the second order", WanderingSong(), 1},
      {"ticks of a fraction of a frame (tempo 130, then 97)",
       Song({test::ParsePattern({"C-4 01", "", "F61", "", "", "B00"})}, {0}, 2, 130), 0},
      {"speed 1 at tempo 255, the order list run out",
       Song({test::ParsePattern({"C-4 01", "", "E-4 01", ""})}, {0, 0}, 1, 255), 0},
      {"a pattern delay and a speed change",
       Song({test::ParsePattern({"C-4 01 | ... .. EE2", "F02", "E-4 01", ""})}, {0, 0}, 4, 125), 0},
      {"a jump past the last order", Song({test::ParsePattern({"C-4 01", "B09"})}, {0, 0, 0}, 5, 150), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> image = BuildModuleImage(c.song);
    const int64_t rendered = RenderedFrames(image, c.order);
    // Rendered from an order, the song is the rest of the song played from
    // its start; from an order it never reaches, the song started there.
    const inspect::SongTiming walk = inspect::WalkSong(image);
    const bool reached = walk.orderStart[c.order] != inspect::kNeverReached;
    const inspect::SongTiming rest = reached ? walk : inspect::WalkSong(image, c.order);
    const uint64_t start = reached ? walk.orderStart[c.order] : 0;
    EXPECT_TRUE(rest.ended);
    EXPECT_GT(rest.frames, start);
    EXPECT_EQ(static_cast<int64_t>(rest.frames - start), rendered);
  }
}

TEST(SongWalk, TellsWhereEachOrderBeginsAndStopsAtItsLimit) {
  std::vector<uint8_t> image = BuildModuleImage(WanderingSong());
  const inspect::SongTiming walk = inspect::WalkSong(image);
  EXPECT_EQ(walk.orderStart[0], 0u);
  EXPECT_LT(walk.orderStart[0], walk.orderStart[1]);
  EXPECT_LT(walk.orderStart[1], walk.orderStart[2]);
  EXPECT_EQ(walk.orderStart[3], inspect::kNeverReached);  // the jump back comes first
  EXPECT_EQ(EngineState(), nullptr);                      // the binding as it was

  const inspect::SongTiming capped = inspect::WalkSong(image, 0, 1000);
  EXPECT_FALSE(capped.ended);
  EXPECT_EQ(capped.frames, 1000u);
}

}  // namespace
}  // namespace tune
