// The song-flow behaviour files (xm_flow_files.h) through the converter: each
// converts, and the converted song lasts as long as FastTracker II plays it
// (openmpt123's and xmp's length where they agree, FastTracker II's replayer
// rules where they do not; the comments say which).
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <utility>
#include <map>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "inspect/song_walk.h"
#include "module/pitch.h"
#include "tests/convert/xm_converted.h"
#include "tests/convert/xm_flow_files.h"

namespace tune {
namespace {

// Seconds at speed 6, tempo 125: 0.12 s a row.
const std::map<std::string, double> kLengths = {
    // Both peers play F00 as no command: the song goes on to its end.
    {"flow_f00.xm", 3.84},
    {"flow_loop_nested.xm", 3.96},
    // The second time round, the loop end on row 1 jumps to the E60 of row
    // 3 and leaves row 3 as the next pattern's start. The song ends at order
    // 0's row 0, played again with no loop running (xmp 3.24 s).
    {"flow_loop_end_first.xm", 2.88},
    {"flow_loop_start_carried.xm", 3.12},
    {"flow_loop_start_beside_end.xm", 4.32},
    // FastTracker II reads the empty row 5 of the 4-row pattern; both peers
    // play the pattern from row 0 (2.64 s).
    {"flow_loop_overflow.xm", 2.28},
    {"flow_loop_break.xm", 2.16},
    // The jump leaves the loop's count at 1, so the loop of order 0 does not
    // run the second time: the song ends at row 2, played with that count
    // before.
    {"flow_loop_jump_back.xm", 2.04},
    // Where the song comes back in another position state than it started
    // in, it ends there all the same.
    {"flow_end_restart_state.xm", 2.40},
    {"flow_end_restart_position.xm", 2.76},
    // A loop that never runs out: FastTracker II plays its rows for ever.
    // The song ends when they come round with the same counter (openmpt123
    // 1.92 s, xmp 1.32 s).
    {"flow_loop_infinite.xm", 0.96},
    {"flow_loop_jump_into.xm", 2.76},
    {"flow_loop_break_inside.xm", 2.52},
    // xmp ends the song at 1.68 s.
    {"flow_loop_weird.xm", 2.88},
    // FastTracker II takes the jump each time; openmpt123 3.48 s, xmp 0.84 s.
    {"flow_loop_jumps.xm", 2.52},
    {"flow_loop_various.xm", 0.48},
    {"flow_delay_note_delay.xm", 1.32},
    {"flow_delay_rightmost.xm", 1.32},
    {"flow_delay_row_commands.xm", 2.04},
    {"flow_retrig_tick0.xm", 1.92},
    {"flow_retrig_volume.xm", 1.92},
    {"flow_retrig_combinations.xm", 2.88},
    {"flow_k00_with_cells.xm", 1.92},
    {"flow_keyoff_variants.xm", 3.84},
    {"flow_tremor_instrument.xm", 1.92},
    {"flow_envelope_position.xm", 1.92},
};

TEST(XmFlowFiles, EachConvertsAndLastsAsFastTrackerIIPlaysIt) {
  const std::vector<test::BehaviourSong> songs = test::XmFlowSongs();
  ASSERT_EQ(songs.size(), kLengths.size());
  for (const test::BehaviourSong& s : songs) {
    SCOPED_TRACE(s.name);
    EXPECT_FALSE(s.description.empty());
    const auto want = kLengths.find(s.name);
    ASSERT_NE(want, kLengths.end());
    const std::vector<uint8_t> bytes = test::WriteXm(s.song);
    std::vector<uint8_t> image;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(test::ConvertToImage(true, bytes.data(), bytes.size(), image, warnings, error)) << error;
    const inspect::SongTiming timing = inspect::WalkSong(image);
    EXPECT_TRUE(timing.ended);
    EXPECT_NEAR(static_cast<double>(timing.frames) / kOutputRate, want->second, 0.005);
  }
}

// The multi retrigger and the tremor count as FastTracker II counts: R's
// interval one less where the row's first tick counts, no volume change
// beside a column volume (which stands after each retrigger), and both
// counters left running (parameter 0) where FastTracker II's run on and the
// engine holds the same parameter.
TEST(XmFlowCounters, RetriggerAndTremorCellsCountAsFastTrackerIICounts) {
  const struct {
    const char* cell;
    uint8_t param;  // the engine's parameter
  } rows[] = {
      {"C-4 01 .. R01", 0x80},  // every tick without volume change: not a parameter of 0
      {"... .. ... R02", 0x01},  // every other tick: ticks 1, 3, 5 of the row
      {"... .. ... R02", 0x00},  // its count runs on
      {"C-4 01 v30 R12", 0x82},  // the row's first tick does not count; volume 32 stands
      {"... .. ... R52", 0x51},
      {"... .. ... R01", 0x50},  // every tick, volume change from memory
      {"... .. ... R00", 0x00},
      {"... 01 ... R51", 0x50},  // the instrument restarts the count: said again
      {"C-4 01 .. T21", 0x21},
      {"... .. ... T21", 0x00},  // the tremor runs on
      {"... 01 ... T21", 0x21},  // the instrument restarts it
      {"... .. ... T00", 0x00},
      {"... .. ... T12", 0x12},
  };
  test::XmTestSong song;
  song.channels = 1;
  song.instruments.push_back(test::OneSampleInstrument(test::SineSample()));
  std::vector<std::pair<uint32_t, std::string>> text;
  for (uint32_t r = 0; r < std::size(rows); ++r) text.emplace_back(r, rows[r].cell);
  song.patterns.push_back(test::XmPattern(static_cast<uint32_t>(std::size(rows)), text));
  const test::ConvertedXm c = test::ConvertXmSong(song);
  ASSERT_EQ(c.d.patterns.size(), 1u);
  for (uint32_t r = 0; r < std::size(rows); ++r) {
    SCOPED_TRACE(rows[r].cell);
    const std::vector<BuilderEvent>& events = c.d.patterns[0].rows.at(r);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].hasEffect);
    EXPECT_EQ(events[0].param, rows[r].param);
  }
}

TEST(XmFlowFiles, AreNamedOnceAndWrittenAsTheirSongs) {
  const std::vector<test::BehaviourFile> files = test::XmFlowFiles();
  const std::vector<test::BehaviourSong> songs = test::XmFlowSongs();
  ASSERT_EQ(files.size(), songs.size());
  std::map<std::string, int> names;
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(++names[files[i].name], 1) << files[i].name;
    EXPECT_EQ(files[i].bytes, test::WriteXm(songs[i].song));
    EXPECT_EQ(files[i].name.substr(files[i].name.size() - 3), ".xm");
  }
}

}  // namespace
}  // namespace tune
