// S3M files built in the test: the sample formats, orders with markers,
// Scream Tracker 3's shared effect memory and fast slides, cut files; and
// Scream Tracker 3's walk of a song.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "convert/convert.h"
#include "convert/pitch.h"
#include "convert/s3m/read.h"
#include "convert/song_file.h"
#include "convert/walk.h"
#include "convert/xm/format.h"
#include "module/builder.h"
#include "module/effects.h"
#include "tests/convert/s3m_writer.h"
#include "tests/convert/xm_converted.h"

namespace tune {
namespace {

using test::S3mTestCell;
using test::S3mTestSample;
using test::S3mTestSong;
using test::Square;

S3mTestSong OneSample() {
  S3mTestSong song;
  song.samples = {Square()};
  return song;
}

struct Converted {
  bool ok = false;
  ModuleDescription d;
  std::vector<std::string> warnings;
  std::string error;
};

Converted Convert(const std::vector<uint8_t>& bytes) {
  Converted c;
  c.ok = test::ConvertSongParts(bytes.data(), bytes.size(), c.d, c.warnings, c.error);
  return c;
}

bool HasWarning(const std::vector<std::string>& warnings, const std::string& part) {
  return std::any_of(warnings.begin(), warnings.end(), [&](const std::string& w) { return w.find(part) != std::string::npos; });
}

// The event of channel `c` in row `r` of pattern `p`, or an empty one.
BuilderEvent EventAt(const ModuleDescription& d, uint32_t p, uint32_t r, uint32_t c) {
  for (const BuilderEvent& e : d.patterns.at(p).rows.at(r)) {
    if (e.channel == c) return e;
  }
  return BuilderEvent{};
}

TEST(S3mImport, RecognisedByContent) {
  const std::vector<uint8_t> bytes = OneSample().Bytes();
  EXPECT_EQ(convert::RecogniseFile(bytes.data(), bytes.size()).kind, convert::SongFileKind::S3m);
  convert::SongFile file;
  std::string error;
  ASSERT_TRUE(convert::OpenSongBytes("a.s3m", bytes, file, error)) << error;
  EXPECT_EQ(file.kind, convert::SongFileKind::S3m);
  EXPECT_EQ(file.names.title, "s3m test");
}

// Each point format the header's format word and the sample's flags name.
TEST(S3mImport, SampleFormats) {
  struct Case {
    const char* name;
    uint16_t format;
    uint8_t flags;
    std::vector<uint8_t> stored;
    std::vector<int16_t> points;  // one channel, before the guard point
    bool bits16;
  };
  const Case cases[] = {
      {"8-bit signed", 1, 0, {0x00, 0x7F, 0x80, 0xFF}, {0, 127, -128, -1}, false},
      {"8-bit unsigned", 2, 0, {0x00, 0x7F, 0x80, 0xFF}, {-128, -1, 0, 127}, false},
      {"16-bit signed", 1, 4, {0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00, 0xFF, 0xFF}, {-32768, 32767, 1, -1}, true},
      {"16-bit unsigned", 2, 4, {0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00, 0xFF, 0xFF}, {0, -1, -32767, 32767}, true},
      // Left points, then right points; mixed to their mean.
      {"8-bit signed stereo", 1, 2, {10, 20, 30, 40, 30, 40, 50, 60}, {20, 30, 40, 50}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    S3mTestSong song;
    song.sampleFormat = c.format;
    S3mTestSample s;
    s.stored = c.stored;
    s.length = 4;
    s.flags = c.flags;
    song.samples = {s};
    song.cells[{0, 0, 0}] = {0x40, 1};
    const Converted got = Convert(song.Bytes());
    ASSERT_TRUE(got.ok) << got.error;
    const BuilderSample& out = got.d.instruments.at(0).samples.at(0);
    ASSERT_GE(out.points.size(), 4u);
    EXPECT_EQ(std::vector<int16_t>(out.points.begin(), out.points.begin() + 4), c.points);
    EXPECT_EQ((out.typeFlags & kSample16Bit) != 0, c.bits16);
    EXPECT_EQ(HasWarning(got.warnings, "stereo samples are mixed to mono"), (c.flags & 2) != 0);
  }
}

// Markers ("+++") are passed over, the end mark ends the list, and jumps
// land where Scream Tracker 3 lands them.
TEST(S3mImport, OrdersWithMarkers) {
  S3mTestSong song = OneSample();
  song.orders = {254, 0, 254, 1, 255, 0};
  song.cells[{1, 3, 0}] = {255, 0, -1, 2, 2};  // B02: file order 2, a marker: on to order 3
  const Converted got = Convert(song.Bytes());
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_EQ(got.d.orders, (std::vector<uint8_t>{0, 1}));
  const BuilderEvent jump = EventAt(got.d, 1, 3, 0);
  EXPECT_EQ(jump.effect, kEffectPositionJump);
  EXPECT_EQ(jump.param, 1);
}

// Most commands share one parameter memory: a 0 takes the last nonzero
// parameter of any command on the channel, even of an empty command.
TEST(S3mImport, SharedEffectMemory) {
  S3mTestSong song = OneSample();
  song.cells[{0, 0, 0}] = {0x40, 1, -1, 4, 0x03};     // D03
  song.cells[{0, 1, 0}] = {255, 0, -1, 4, 0x00};      // D00: D03
  song.cells[{0, 2, 0}] = {255, 0, -1, 10, 0x00};     // J00: J03
  song.cells[{0, 0, 1}] = {0x40, 1, -1, 0, 0x37};     // an empty command with 37
  song.cells[{0, 1, 1}] = {255, 0, -1, 10, 0x00};     // J00: J37
  song.cells[{0, 2, 1}] = {255, 0, -1, 17, 0x00};     // Q00: Q37
  song.cells[{0, 0, 2}] = {0x40, 1, -1, 7, 0x10};     // G10: its own memory
  song.cells[{0, 1, 2}] = {255, 0, -1, 4, 0x00};      // D00: D10 (up by 1)
  const Converted got = Convert(song.Bytes());
  ASSERT_TRUE(got.ok) << got.error;
  auto effect = [&](uint32_t r, uint32_t c) {
    const BuilderEvent e = EventAt(got.d, 0, r, c);
    return std::pair<int, int>(e.hasEffect ? e.effect : -1, e.param);
  };
  EXPECT_EQ(effect(0, 0), std::pair(int{kEffectVolumeSlide}, 0x03));
  EXPECT_EQ(effect(1, 0), std::pair(int{kEffectVolumeSlide}, 0x03));
  EXPECT_EQ(effect(2, 0), std::pair(int{kEffectArpeggio}, 0x03));
  EXPECT_EQ(effect(1, 1), std::pair(int{kEffectArpeggio}, 0x37));
  EXPECT_EQ(effect(2, 1), std::pair(int{kEffectMultiRetrig}, 0x37));
  EXPECT_EQ(effect(1, 2), std::pair(int{kEffectVolumeSlide}, 0x10));
}

// Volume slides: fine forms once, the others on every tick after the first;
// with fast slides (the header's flag, or any file of ST3.00) on the first
// tick too, which the volume column takes. K and L slide the volume as D
// does, fine forms and fast slides included (both peers play them so): the
// vibrato or tone portamento stays the effect, and a step on the row's first
// tick goes to the volume column.
TEST(S3mImport, VolumeSlidesAndFastSlides) {
  struct Case {
    const char* name;
    uint16_t flags;
    uint16_t tracker;
    uint8_t param;
    int columnVolume;  // -1: none
    int effect;
    uint8_t effectParam;
    uint8_t column;
    uint8_t command = 4;  // D; K 11, L 12
  };
  const Case cases[] = {
      {"down", 0, 0x1320, 0x04, -1, kEffectVolumeSlide, 0x04, 0},
      {"up", 0, 0x1320, 0x30, -1, kEffectVolumeSlide, 0x30, 0},
      {"both digits slide down", 0, 0x1320, 0x32, -1, kEffectVolumeSlide, 0x02, 0},
      {"fine up", 0, 0x1320, 0x3F, -1, kEffectFineVolumeUp, 3, 0},
      {"fine down", 0, 0x1320, 0xF3, -1, kEffectFineVolumeDown, 3, 0},
      {"fine up 15", 0, 0x1320, 0xFF, -1, kEffectFineVolumeUp, 15, 0},
      {"fast by flag", 0x40, 0x1320, 0x04, -1, kEffectVolumeSlide, 0x04, 0x84},
      {"fast in ST3.00", 0, 0x1300, 0x20, -1, kEffectVolumeSlide, 0x20, 0x92},
      {"fast beside a volume", 0x40, 0x1320, 0x04, 32, kEffectVolumeSlide, 0x04, 0x10 + 28},
      {"fast fine is once", 0x40, 0x1320, 0xF3, -1, kEffectFineVolumeDown, 3, 0},
      {"K down", 0, 0x1320, 0x04, -1, kEffectVibratoVolumeSlide, 0x04, 0, 11},
      {"K fine up", 0, 0x1320, 0x2F, -1, kEffectVibrato, 0x00, 0x92, 11},
      {"K fine down", 0, 0x1320, 0xF3, -1, kEffectVibrato, 0x00, 0x83, 11},
      {"K fine down beside a volume", 0, 0x1320, 0xF3, 32, kEffectVibrato, 0x00, 0x10 + 29, 11},
      {"L fine down", 0, 0x1320, 0xF2, -1, kEffectTonePorta, 0x00, 0x82, 12},
      {"L 0F slides 15 on the first tick too", 0, 0x1320, 0x0F, -1, kEffectTonePortaVolumeSlide, 0x0F, 0x8F, 12},
      {"K fast", 0x40, 0x1320, 0x30, -1, kEffectVibratoVolumeSlide, 0x30, 0x93, 11},
      {"L fast fine is once", 0x40, 0x1320, 0x4F, -1, kEffectTonePorta, 0x00, 0x94, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    S3mTestSong song = OneSample();
    song.flags = c.flags;
    song.tracker = c.tracker;
    song.cells[{0, 0, 0}] = {0x40, 1, c.columnVolume, c.command, c.param};
    const Converted got = Convert(song.Bytes());
    ASSERT_TRUE(got.ok) << got.error;
    const BuilderEvent e = EventAt(got.d, 0, 0, 0);
    EXPECT_EQ(e.effect, c.effect);
    EXPECT_EQ(e.param, c.effectParam);
    EXPECT_EQ(e.volume, c.column);
  }
}

// Every repetition of a row with SEx starts as the row did in Scream
// Tracker 3 (and both peers): the row is written out once per repetition,
// its slides in each copy, its note in the first. A break into the pattern
// is aimed at the row's new place; a row that moves the position keeps its
// delay.
TEST(S3mImport, PatternDelaysWrittenOut) {
  S3mTestSong song = OneSample();
  song.orders = {0, 1};
  song.cells[{0, 0, 0}] = {0x40, 1, 60, 4, 0xF4};  // DF4: fine down by 4
  song.cells[{0, 0, 1}] = {255, 0, -1, 19, 0xE2};  // SE2: three times
  song.cells[{0, 1, 0}] = {255, 0, -1, 4, 0x04};   // D04
  song.cells[{0, 10, 1}] = {255, 0, -1, 3, 0x05};  // C05: row 5 of pattern 1
  song.cells[{1, 3, 0}] = {255, 0, -1, 8, 0x34};   // H34
  song.cells[{1, 3, 1}] = {255, 0, -1, 19, 0xE1};
  song.cells[{1, 5, 0}] = {0x40, 1};
  const Converted got = Convert(song.Bytes());
  ASSERT_TRUE(got.ok) << got.error;
  ASSERT_EQ(got.d.patterns.size(), 2u);
  EXPECT_EQ(got.d.patterns[0].rows.size(), 66u);
  for (uint32_t r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    const BuilderEvent e = EventAt(got.d, 0, r, 0);
    EXPECT_EQ(e.hasNote, r == 0);
    EXPECT_EQ(e.effect, kEffectFineVolumeDown);
    EXPECT_EQ(e.param, 4);
    EXPECT_NE(EventAt(got.d, 0, r, 1).effect, kEffectPatternDelay);
  }
  EXPECT_EQ(EventAt(got.d, 0, 3, 0).effect, kEffectVolumeSlide);
  const BuilderEvent jump = EventAt(got.d, 0, 12, 1);
  EXPECT_EQ(jump.effect, kEffectPatternBreak);
  EXPECT_EQ(jump.param, 0x06);
  EXPECT_EQ(EventAt(got.d, 1, 4, 0).effect, kEffectVibrato);
  EXPECT_TRUE(EventAt(got.d, 1, 6, 0).hasNote);
  EXPECT_FALSE(HasWarning(got.warnings, "a delayed row's repetitions"));

  S3mTestSong moving = OneSample();
  moving.cells[{0, 20, 0}] = {255, 0, -1, 19, 0xE3};
  moving.cells[{0, 20, 1}] = {255, 0, -1, 3, 0x00};  // C00 beside SE3
  const Converted kept = Convert(moving.Bytes());
  ASSERT_TRUE(kept.ok) << kept.error;
  EXPECT_TRUE(HasWarning(kept.warnings, "a delayed row's repetitions do not run its first-tick commands again"));

  // One break that leads into two patterns, only one of which would move
  // its row: that pattern keeps its delay.
  S3mTestSong twoWays = OneSample();
  twoWays.orders = {0, 1, 0, 2};
  twoWays.cells[{0, 10, 1}] = {255, 0, -1, 3, 0x05};
  twoWays.cells[{1, 3, 1}] = {255, 0, -1, 19, 0xE1};
  twoWays.cells[{2, 0, 0}] = {0x40, 1};
  const Converted split = Convert(twoWays.Bytes());
  ASSERT_TRUE(split.ok) << split.error;
  for (const BuilderPattern& pattern : split.d.patterns) EXPECT_LE(pattern.rows.size(), 64u);
  EXPECT_TRUE(HasWarning(split.warnings, "a delayed row's repetitions do not run its first-tick commands again (a break or jump on it, a break into it, or over 256 rows): 1 row"));
}

// Impulse Tracker's tick delay S6x, as openmpt123 plays it in S3M files:
// the row lasts its S6x ticks longer (their sum, on every repetition). The
// row's speed is raised by them and set back on the next row; past speed
// 31, a pattern delay repeats the row at a speed that divides its ticks.
TEST(S3mImport, TickDelaysRaiseTheRowsSpeed) {
  S3mTestSong song = OneSample();  // speed 6
  song.cells[{0, 0, 0}] = {0x40, 1, -1, 19, 0x62};
  song.cells[{0, 4, 0}] = {255, 0, -1, 19, 0x61};
  song.cells[{0, 4, 1}] = {255, 0, -1, 1, 0x03};   // A03 on the same row
  song.cells[{0, 10, 0}] = {255, 0, -1, 19, 0x6F};
  song.cells[{0, 10, 1}] = {255, 0, -1, 19, 0x6F};  // 3 + 30 ticks: 11 three times
  song.cells[{0, 14, 0}] = {255, 0, -1, 19, 0x6F};
  song.cells[{0, 14, 1}] = {255, 0, -1, 19, 0x6F};
  song.cells[{0, 14, 2}] = {255, 0, -1, 19, 0x64};  // 3 + 34 ticks: a prime beyond 31
  song.cells[{0, 20, 0}] = {255, 0, -1, 19, 0x62};
  song.cells[{0, 20, 1}] = {255, 0, -1, 19, 0xE1};  // twice, 5 ticks each
  const Converted got = Convert(song.Bytes());
  ASSERT_TRUE(got.ok) << got.error;
  auto speed = [&](uint32_t r) {
    for (const BuilderEvent& e : got.d.patterns.at(0).rows.at(r)) {
      if (e.hasEffect && e.effect == kEffectSpeedTempo) return static_cast<int>(e.param);
    }
    return -1;
  };
  const std::vector<std::pair<uint32_t, int>> want = {{0, 8}, {1, 6}, {4, 4}, {5, 3}, {10, 11}, {11, 3},
                                                      {14, -1}, {15, -1}, {20, 5}, {21, -1}, {22, 3}};
  for (const auto& [row, s] : want) {
    SCOPED_TRACE(row);
    EXPECT_EQ(speed(row), s);
  }
  bool repeated = false;
  for (const BuilderEvent& e : got.d.patterns.at(0).rows.at(10)) repeated = repeated || (e.effect == kEffectPatternDelay && e.param == 2);
  EXPECT_TRUE(repeated);
  EXPECT_TRUE(HasWarning(got.warnings, "tick delays (S6x) are not played where the row's speed cannot be raised: 1 row"));
  EXPECT_FALSE(HasWarning(got.warnings, "S commands other than"));
}

// Speed, tempo, global volume and the S commands in the engine's terms.
TEST(S3mImport, CommandsBecomeTheEnginesCommands) {
  struct Case {
    uint8_t command;
    uint8_t param;
    int effect;  // -1: none
    uint8_t effectParam;
  };
  const Case cases[] = {
      {1, 0x08, kEffectSpeedTempo, 8},       {1, 0x00, -1, 0},
      {20, 0x90, kEffectSpeedTempo, 0x90},   {20, 0x20, -1, 0},  // T below 33 sets nothing
      {22, 0x30, kEffectGlobalVolume, 0x30}, {22, 0x41, -1, 0},
      {3, 0x12, kEffectPatternBreak, 0x12},  {19, 0x84, kEffectCoarsePanning, 4},
      {19, 0xB2, kEffectPatternLoop, 2},     {19, 0xC3, kEffectNoteCut, 3},
      {19, 0xD2, kEffectNoteDelay, 2},       {19, 0xE2, -1, 0},  // written out
      {19, 0xD0, -1, 0},                     {9, 0x21, kEffectTremor, 0x10},
      {15, 0x20, kEffectSampleOffset, 0x20}, {24, 0x40, kEffectSetPanning, 0x80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, static_cast<char>('@' + c.command)) + std::to_string(c.param));
    S3mTestSong song = OneSample();
    song.cells[{0, 0, 0}] = {0x40, 1, -1, c.command, c.param};
    const Converted got = Convert(song.Bytes());
    ASSERT_TRUE(got.ok) << got.error;
    const BuilderEvent e = EventAt(got.d, 0, 0, 0);
    EXPECT_EQ(e.hasEffect ? e.effect : -1, c.effect);
    if (c.effect >= 0) {
      EXPECT_EQ(e.param, c.effectParam);
    }
  }
}

// C-4 plays at each sample's C4 speed: a sample at twice the speed plays
// its C-4 where one at 8363 plays C-5.
TEST(S3mImport, C4SpeedsGiveExactPitches) {
  for (uint32_t c4 : {8363u, 16726u, 22050u, 4000u}) {
    SCOPED_TRACE(c4);
    S3mTestSong song;
    S3mTestSample s = Square();
    s.c4 = c4;
    song.samples = {s};
    song.cells[{0, 0, 0}] = {0x40, 1};
    ModuleDescription d;
    std::vector<std::string> warnings, adjustments;
    std::string error;
    const std::vector<uint8_t> bytes = song.Bytes();
    ASSERT_TRUE(test::ConvertParts(false, bytes.data(), bytes.size(), d, warnings, error, nullptr, &adjustments)) << error;
    const BuilderSample& out = d.instruments.at(0).samples.at(0);
    // The resampling factor: points per original point.
    const double factor = static_cast<double>(out.endPoint) / 64.0;
    const double hz = convert::PlayedHz(WideNotePeriod(49, out.pitch)) / factor;
    EXPECT_NEAR(1200.0 * std::log2(hz / c4), 0.0, 5.0);
  }
}

TEST(S3mImport, PanningStereoMonoAndPanTable) {
  S3mTestSong song = OneSample();
  Converted got = Convert(song.Bytes());
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_EQ(got.d.channelPanning[0], 0x33);
  EXPECT_EQ(got.d.channelPanning[1], 0xCC);
  song.master = 48;  // mono
  got = Convert(song.Bytes());
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_EQ(got.d.channelPanning[0], 128);
  EXPECT_EQ(got.d.channelPanning[1], 128);
}

// AdLib channels' notes are said in one line; disabled channels are silent.
TEST(S3mImport, AdlibAndDisabledChannels) {
  S3mTestSong song = OneSample();
  song.cells[{0, 0, 0}] = {0x40, 1};
  song.cells[{0, 0, 1}] = {0x40, 1};
  song.cells[{0, 1, 1}] = {0x42, 1};
  std::vector<uint8_t> bytes = song.Bytes();
  bytes[64 + 1] = 16;    // channel 1: AdLib melody 1
  bytes[64 + 2] |= 0x80; // channel 2: disabled
  const Converted got = Convert(bytes);
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_TRUE(HasWarning(got.warnings, "AdLib notes (FM voices, on AdLib channels or of AdLib instruments) are not expressed: 2 events"));
  EXPECT_TRUE(HasWarning(got.warnings, "channels disabled in the header are not played: 1 channel"));
  EXPECT_TRUE(EventAt(got.d, 0, 0, 0).hasNote);
  EXPECT_FALSE(EventAt(got.d, 0, 0, 1).hasNote);
}

// A file cut inside a pattern the song plays is refused in one line; cut
// inside sample data it converts and says so; cut before its parapointers
// it is refused.
TEST(S3mImport, CutFiles) {
  S3mTestSong song = OneSample();
  song.samples = {Square(4096)};
  song.cells[{0, 0, 0}] = {0x40, 1};
  for (uint32_t r = 0; r < 64; ++r) song.cells[{0, r, 1}] = {0x40, 1, 32, 4, 1};
  const std::vector<uint8_t> whole = song.Bytes();
  {
    std::vector<uint8_t> b(whole.begin(), whole.end() - 1000);
    const Converted got = Convert(b);
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_TRUE(HasWarning(got.warnings, "sample data cut short by the end of the file"));
  }
  // The pattern lies after the one sample header: cut in its middle.
  const size_t patternAt = (96 + 1 + 4 + 15) / 16 * 16 + 80;
  for (size_t cut : {patternAt + 100, size_t{100}, size_t{20}}) {
    SCOPED_TRACE(cut);
    std::vector<uint8_t> b(whole.begin(), whole.begin() + cut);
    convert::SongFile file;
    std::string error;
    EXPECT_FALSE(convert::OpenSongBytes("cut.s3m", b, file, error));
    EXPECT_EQ(error.rfind("cut.s3m: ", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

// Samples may share their data, but a file whose parapointers read its
// bytes over and over is refused before anything is decoded.
TEST(S3mImport, SharedSampleDataWithinReason) {
  for (uint32_t sharing : {2u, 6u}) {
    SCOPED_TRACE(sharing);
    S3mTestSong song;
    song.samples = {Square(4096)};
    for (uint32_t i = 1; i < sharing; ++i) song.samples.push_back(Square(4));
    song.cells[{0, 0, 0}] = {0x40, 1};
    std::vector<uint8_t> b = song.Bytes();
    const size_t headers = (96 + 1 + 2 * (sharing + 1) + 15) / 16 * 16;
    for (uint32_t i = 1; i < sharing; ++i) {
      // The length and data pointer of the first sample.
      std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(headers + 13), 7,
                  b.begin() + static_cast<std::ptrdiff_t>(headers + 80 * i + 13));
    }
    const Converted got = Convert(b);
    EXPECT_EQ(got.ok, sharing == 2) << got.error;
    if (!got.ok) {
      EXPECT_NE(got.error.find("parapointers"), std::string::npos) << got.error;
    }
  }
}

// Scream Tracker 3's walk: one loop for all channels, which a new pattern
// starts afresh and which, once done, starts its next round after its end;
// of a row's pattern delays the first counts.
TEST(S3mWalk, LoopsAndDelays) {
  using convert::TrackerCell;
  auto songOf = [](std::vector<std::map<std::pair<uint32_t, uint32_t>, TrackerCell>> patterns, std::vector<uint8_t> orders) {
    convert::TrackerSong song;
    song.keptChannels = song.channels = 2;
    song.orders = orders;
    song.songLength = static_cast<uint32_t>(orders.size());
    for (const auto& cells : patterns) {
      convert::TrackerPattern p;
      p.rows = 4;
      p.cells.resize(8);
      for (const auto& [at, x] : cells) p.cells[at.first * 2 + at.second] = x;
      song.patterns.push_back(p);
    }
    return song;
  };
  auto rows = [](const convert::TrackerWalk& walk) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const convert::RowRead& r : walk.reads) out.emplace_back(r.pattern, r.row);
    return out;
  };
  const TrackerCell loopStart{0, 0, 0, convert::kXmEffectE, 0x60};
  const TrackerCell loopOnce{0, 0, 0, convert::kXmEffectE, 0x61};
  {
    SCOPED_TRACE("a loop's start does not outlive its pattern");
    const auto song = songOf({{{{2, 0}, loopStart}}, {{{1, 0}, loopOnce}}}, {0, 1});
    const auto walk = convert::WalkTrackerSong(song, convert::kScreamTracker3Rules);
    const std::vector<std::pair<uint32_t, uint32_t>> want = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0},
                                                              {1, 1}, {1, 0}, {1, 1}, {1, 2}, {1, 3}};
    EXPECT_EQ(rows(walk), want);
  }
  {
    SCOPED_TRACE("a finished loop starts the next one after its end");
    const auto song = songOf({{{{0, 0}, loopStart}, {{1, 0}, loopOnce}, {{3, 0}, loopOnce}}}, {0});
    const auto walk = convert::WalkTrackerSong(song, convert::kScreamTracker3Rules);
    const std::vector<std::pair<uint32_t, uint32_t>> want = {{0, 0}, {0, 1}, {0, 0}, {0, 1}, {0, 2},
                                                              {0, 3}, {0, 2}, {0, 3}};
    EXPECT_EQ(rows(walk), want);
  }
  {
    SCOPED_TRACE("one loop for all channels");
    const auto song = songOf({{{{1, 0}, loopStart}, {{2, 1}, loopOnce}}}, {0});
    const auto walk = convert::WalkTrackerSong(song, convert::kScreamTracker3Rules);
    const std::vector<std::pair<uint32_t, uint32_t>> want = {{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}};
    EXPECT_EQ(rows(walk), want);
  }
  {
    SCOPED_TRACE("the first pattern delay counts");
    const auto song = songOf({{{{0, 0}, {0, 0, 0, convert::kXmEffectE, 0xE1}}, {{0, 1}, {0, 0, 0, convert::kXmEffectE, 0xE3}}}}, {0});
    const auto walk = convert::WalkTrackerSong(song, convert::kScreamTracker3Rules);
    ASSERT_FALSE(walk.reads.empty());
    EXPECT_EQ(walk.reads[0].rowTimes, 2u);
  }
}

}  // namespace
}  // namespace tune
