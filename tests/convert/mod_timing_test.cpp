// The timing of MOD songs: the Soundtrackers' tempo byte, and ProTracker's
// two clocks.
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
#include "convert/mod/timing.h"
#include "inspect/song_walk.h"

namespace tune {
namespace {

using namespace test;

// The byte after the song length of a 15-sample file sets its tempo: the
// Amiga's CIA timer, to the nearest whole tempo as the other players take it.
TEST(ModImport, SoundtrackerTempoByteSetsTheTempo) {
  const std::vector<std::pair<uint8_t, uint8_t>> cases = {
      {0x78, 125}, {0, 125}, {0x64, 104}, {0x40, 83}, {0x20, 70}, {0xB4, 242}, {0xC8, 255}, {221, 125},
  };
  for (const auto& [byte, tempo] : cases) {
    SCOPED_TRACE(int{byte});
    ModTestSong song = OneNote("");
    song.soundtrackerTempo = byte;
    const Converted c = Convert(song.Bytes());
    ASSERT_TRUE(c.ok) << c.error;
    EXPECT_EQ(c.d.initialTempo, tempo);
    EXPECT_EQ(c.d.initialSpeed, 6);
    EXPECT_FALSE(HasWarning(c, "is not read"));
  }
  EXPECT_TRUE(HasWarning(Convert([] { ModTestSong s = OneNote(""); s.soundtrackerTempo = 0xC8; return s.Bytes(); }()),
                         "initial tempo 363 is played as 255"));
}

// A song ProTracker plays with its VBlank clock: row 0 sets speed 31, row 1
// F30 (48 ticks); the second pattern F06, then F31 (49 ticks) from row 32.
// With the CIA timer F30 and F31 would be tempos and the song 488 s long;
// both peers play it at 50 ticks a second, 385.2 s.
ModTestSong VBlankSong() {
  ModTestSong song;
  song.extraByte = 0;
  song.orders = {0, 1, 0, 1, 0, 1, 0, 1};
  song.samples = {Square(), Square()};
  for (uint32_t p = 0; p < 2; ++p) {
    for (uint32_t r = 0; r < 64; r += 2) song.cells[{p, r, 0}] = {428, 1, 0xC, static_cast<uint8_t>(r)};
  }
  song.cells[{0, 0, 3}] = {0, 0, 0xF, 0x1F};
  song.cells[{0, 1, 3}] = {0, 0, 0xF, 0x30};
  song.cells[{1, 0, 3}] = {0, 0, 0xF, 0x06};
  song.cells[{1, 32, 3}] = {0, 0, 0xF, 0x31};
  return song;
}

struct Timed {
  bool ok = false;
  std::string tracker;
  uint64_t frames = 0;
  ModuleDescription d;
};

Timed ConvertAndTime(const ModTestSong& song) {
  Timed t;
  const std::vector<uint8_t> bytes = song.Bytes();
  convert::Conversion c;
  std::string error;
  t.ok = convert::ConvertSong(bytes.data(), bytes.size(), c, error);
  EXPECT_TRUE(t.ok) << error;
  if (!t.ok) return t;
  t.tracker = c.names.tracker;
  std::vector<uint8_t> image;
  EXPECT_TRUE(convert::LayOutImage(c.description, image, error)) << error;
  t.frames = inspect::WalkSong(image).frames;
  t.d = std::move(c.description);
  return t;
}

// Every F a speed, each row as long as ProTracker's 50 Hz ticks make it:
// 48 ticks as 24 and a pattern delay of one row, 49 as 7 and six.
TEST(ModTiming, VBlankSpeedsKeepProTrackersRowLengths) {
  const Timed t = ConvertAndTime(VBlankSong());
  ASSERT_TRUE(t.ok);
  EXPECT_NE(t.tracker.find("VBlank timing"), std::string::npos) << t.tracker;
  // (31 + 63 x 48 + 32 x 6 + 32 x 49) ticks of 882 frames, four times.
  EXPECT_EQ(t.frames, 4u * (31 + 63 * 48 + 32 * 6 + 32 * 49) * 882);
  EXPECT_EQ(EventAt(t.d, 0, 1, 3)->param, 24);
  const auto delayOf = [&](size_t p, size_t row) {
    for (const BuilderEvent& e : t.d.patterns.at(p).rows.at(row))
      if (e.hasEffect && e.effect == 50) return int{e.param};  // EEx
    return -1;
  };
  EXPECT_EQ(delayOf(0, 0), -1);
  EXPECT_EQ(delayOf(0, 1), 1);
  EXPECT_EQ(delayOf(0, 63), 1);
  EXPECT_EQ(delayOf(1, 31), -1);
  EXPECT_EQ(delayOf(1, 32), 6);
  EXPECT_EQ(delayOf(1, 63), 6);
}

// The players' test, case by case: any of these keeps the CIA timer.
TEST(ModTiming, CiaUnlessEveryConditionHolds) {
  struct Case {
    const char* what;
    void (*change)(ModTestSong&);
  };
  const Case cases[] = {
      {"a speed and a tempo on one row", [](ModTestSong& s) { s.cells[{1, 10, 2}] = {0, 0, 0xF, 0x40}; s.cells[{1, 10, 1}] = {0, 0, 0xF, 3}; }},
      {"shorter than 480 s", [](ModTestSong& s) { s.orders = {0, 1, 0, 1, 0, 1}; }},
      {"no tempo below 100", [](ModTestSong& s) { s.cells[{0, 1, 3}].param = 0x70; s.cells[{1, 32, 3}].param = 0x64; }},
      {"longer at 50 Hz", [](ModTestSong& s) {
         s.orders.assign(17, 0);  // F06 then F20: 509 s at tempo 32, 687 s at speed 32
         s.cells[{0, 0, 3}].param = 6;
         s.cells[{0, 1, 3}].param = 0x20;
       }},
      {"not a ProTracker signature", [](ModTestSong& s) { s.signature = "FLT4"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModTestSong song = VBlankSong();
    c.change(song);
    const Timed t = ConvertAndTime(song);
    ASSERT_TRUE(t.ok);
    EXPECT_NE(t.tracker.find("CIA timing"), std::string::npos) << t.tracker;
  }
  EXPECT_NE(ConvertAndTime(VBlankSong()).tracker.find("VBlank"), std::string::npos);
}

// A speed without factors up to 31 and 16 plays at the tempo nearest its
// row length; without a delay, a speed with a factor 5 is still exact.
TEST(ModTiming, EngineSpeedsForLongVBlankRows) {
  const auto ticks = [](convert::EngineSpeed e) { return uint64_t{e.speed} * (e.delay + 1u); };
  const auto length = [&](convert::EngineSpeed e) { return ticks(e) * (28224000u / e.tempo); };
  const convert::EngineSpeed s31 = convert::VBlankEngineSpeed(31, true);
  EXPECT_EQ(std::tie(s31.speed, s31.delay, s31.tempo), std::make_tuple(uint8_t{31}, uint8_t{0}, uint8_t{125}));
  for (const uint8_t speed : std::vector<uint8_t>{32, 48, 49, 62, 96, 255}) {
    SCOPED_TRACE(int{speed});
    const convert::EngineSpeed e = convert::VBlankEngineSpeed(speed, true);
    EXPECT_EQ(ticks(e), speed);
    EXPECT_EQ(e.tempo, 125);
  }
  const convert::EngineSpeed s37 = convert::VBlankEngineSpeed(37, true);
  EXPECT_NE(s37.tempo, 125);
  EXPECT_LT(std::llabs(static_cast<long long>(length(s37)) - 37ll * 225792), 37ll * 225792 / 1000);
  const convert::EngineSpeed s40 = convert::VBlankEngineSpeed(40, false);
  EXPECT_EQ(s40.delay, 0);
  EXPECT_EQ(length(s40), 40u * 225792);
}

}  // namespace
}  // namespace tune
