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

}  // namespace
}  // namespace tune
