// The end of a song, on the engine's own sequencer: where the songs of a
// table end, and the watch that `tune play` has the render loop run.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio.h"
#include "engine/engine.h"
#include "inspect/song_walk.h"
#include "inspect/song_watch.h"
#include "module/builder.h"
#include "module/module.h"
#include "tests/support/song_text.h"

namespace tune {
namespace {

struct Place {
  uint32_t order, row;
  bool operator==(const Place&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Place& p) { return out << "(" << p.order << "," << p.row << ")"; }

BuilderPattern Rows(std::vector<std::string_view> rows) { return test::ParsePattern(rows); }
BuilderPattern EmptyRows(size_t count) { return Rows(std::vector<std::string_view>(count, "")); }

// One channel, speed 1 unless told: a row a tick.
ModuleDescription Song(std::vector<BuilderPattern> patterns, std::vector<uint8_t> orders, uint8_t speed = 1) {
  ModuleDescription d;
  d.channelCount = 1;
  d.initialSpeed = speed;
  d.instruments.push_back(test::SingleSampleInstrument(test::RampSample(64, kSampleForwardLoop)));
  d.patterns = std::move(patterns);
  d.orders = std::move(orders);
  return d;
}

// The rows the song plays from `order` before its end, with the watch told
// after each tick that the render loop's steps run (no mixing).
std::vector<Place> RowsBeforeTheEnd(const ModuleDescription& song, uint32_t order) {
  std::vector<uint8_t> image = BuildModuleImage(song);
  auto state = std::make_unique<PlayerState>();
  EXPECT_EQ(LoadModule(*state, image.data()), 0u);
  TunePlay(order);
  inspect::SongWatch watch = inspect::MakeSongWatch(*state);
  std::vector<Place> rows;
  for (int ticks = 0; ticks < 5000; ++ticks) {
    EXPECT_TRUE(RenderToNextTick(1u << 20, nullptr).ticked);  // each step ends where the next tick begins
    if (inspect::TickEndsSong(watch, *state)) break;
    if (state->rowTick != 0) rows.push_back({state->order, state->row});
  }
  BindEngineState(nullptr);
  return rows;
}

TEST(SongEnd, ComesAtTheFirstReturnOrWhereTheOrderListRunsOut) {
  std::vector<Place> longPattern;
  for (uint32_t row = 0; row < 300; ++row) longPattern.push_back({0, row});
  longPattern.insert(longPattern.end(), {{1, 0}, {1, 1}});
  const struct {
    const char* name;
    ModuleDescription song;
    uint32_t order;
    std::vector<Place> rows;
  } cases[] = {
      {"the order list runs out", Song({EmptyRows(2), EmptyRows(2)}, {0, 1}), 0, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
      {"the order list runs out before the restart leads back",
       Song({EmptyRows(2), EmptyRows(2), EmptyRows(2)}, {0, 1, 2}), 2, {{2, 0}, {2, 1}}},
      {"a jump past the last order", Song({Rows({"B05", ""})}, {0, 0}), 0, {{0, 0}}},
      {"a jump back, at the row it returns to", Song({EmptyRows(2), Rows({"", "B01"})}, {0, 0, 1}), 0,
       {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}},
      {"a jump forward skips on", Song({Rows({"B02", ""}), EmptyRows(2)}, {0, 1, 1}), 0, {{0, 0}, {2, 0}, {2, 1}}},
      {"the same pattern at another order position is a new place",
       Song({Rows({"", "D02", "", ""}), EmptyRows(4)}, {0, 1, 0}), 0,
       {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 0}, {2, 1}}},
      {"the later ticks of a row are no return", Song({EmptyRows(2)}, {0}, 3), 0, {{0, 0}, {0, 1}}},
      {"the repeats of a pattern loop are no return", Song({Rows({"E60", "", "E62", ""})}, {0}), 0,
       {{0, 0}, {0, 1}, {0, 2}, {0, 0}, {0, 1}, {0, 2}, {0, 0}, {0, 1}, {0, 2}, {0, 3}}},
      {"a jump back into a loop that has ended", Song({Rows({"E60", "E61", ""}), Rows({"B00"})}, {0, 1}), 0,
       {{0, 0}, {0, 1}, {0, 0}, {0, 1}, {0, 2}, {1, 0}}},
      {"row 256 of a long pattern is not row 0", Song({EmptyRows(300), Rows({"", "B00"})}, {0, 1}), 0,
       longPattern},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RowsBeforeTheEnd(c.song, c.order), c.rows);
  }
}

// The song of the rounds test: six rows from order 0, two from order 1; no
// loop, jump or tempo change, so that every round lasts as long as the first.
ModuleDescription RoundSong() {
  ModuleDescription d = Song({Rows({"C-4 01", "", "E-4 01", ""}), Rows({"G-4 01", ""})}, {0, 1});
  d.initialTempo = 125;
  return d;
}

TEST(SongRounds, TheRenderLoopReportsEachEndAtTheFrameWhereTheWalkEnds) {
  std::vector<uint8_t> image = BuildModuleImage(RoundSong());
  std::vector<uint8_t> walked = image;
  const uint64_t fromStart = inspect::WalkSong(walked, 0).frames;
  const uint64_t fromOrder1 = inspect::WalkSong(walked, 1).frames;

  auto state = std::make_unique<PlayerState>();
  ASSERT_EQ(LoadModule(*state, image.data()), 0u);
  inspect::SongRounds rounds;
  inspect::StartWatching(rounds);
  TunePlay(0);
  ASSERT_EQ(state->tickLength % 256, 0u);
  const uint32_t tick = state->tickLength / 256;  // whole frames: every tick as long
  std::vector<int32_t> mix(2 * 65536);
  auto render = [&](uint64_t frames) { RenderAudio(static_cast<uint32_t>(frames), mix.data()); };

  render(fromStart);
  EXPECT_EQ(rounds.ends.load(), 0u);
  render(tick);  // the tick that comes back to the start
  EXPECT_EQ(rounds.ends.load(), 1u);
  render(fromStart - tick);
  EXPECT_EQ(rounds.ends.load(), 1u);
  render(tick);
  EXPECT_EQ(rounds.ends.load(), 2u);

  // A restart forgets the places: order 1, played twice already, is no return.
  EXPECT_EQ(inspect::RestartSong(rounds, 1), 2u);
  render(fromOrder1);
  EXPECT_EQ(rounds.ends.load(), 2u);
  render(tick);
  EXPECT_EQ(rounds.ends.load(), 3u);

  inspect::StopWatching();
  render(10 * fromStart);
  EXPECT_EQ(rounds.ends.load(), 3u);
  BindEngineState(nullptr);
}

}  // namespace
}  // namespace tune
