// The Amiga's pitches of MOD songs, and its channels' places.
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

TEST(ModImport, PeriodsAndFineTunesBecomeExactPitches) {
  ModTestSong song = OneNote();
  song.samples = {Square(), Square(), Square()};
  song.samples[1].finetune = 7;
  song.samples[2].finetune = 8;  // -8
  song.cells[{0, 1, 0}] = {1712, 1, 0, 0};
  song.cells[{0, 2, 0}] = {57, 1, 0, 0};
  song.cells[{0, 3, 0}] = {430, 1, 0, 0};  // not on the table
  const Converted c = Convert(song.Bytes());
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_EQ(EventAt(c.d, 0, 1, 0)->note, 25);
  EXPECT_EQ(EventAt(c.d, 0, 2, 0)->note, 84);
  EXPECT_EQ(EventAt(c.d, 0, 3, 0)->note, 49);
  EXPECT_TRUE(HasWarning(c, "periods that are not notes of ProTracker's table play at the nearest note: 1 event"));
  // Period 428 at the Amiga's clock (8287 Hz) is 38/256 semitone below the
  // engine's pitch table at period 0 (8358 Hz).
  const int base = static_cast<int>(
      std::lround(kPeriodsPerOctave * std::log2(convert::kAmigaClock / 428 / convert::kEnginePeriod0Hz)));
  EXPECT_EQ(base, -38);
  // A sample resampled by k for its low notes plays them 12 log2(k)
  // semitones higher in the pitch word; a few 1/256 semitones may tune it
  // against the step's rounding.
  const int tunings[] = {0, 7 * 32, -8 * 32};
  int lowest = INT32_MAX, highest = INT32_MIN;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const BuilderSample& out = c.d.instruments[i].samples[0];
    const uint32_t k = out.endPoint / 64;
    ASSERT_EQ(out.endPoint, 64 * k);
    const int shift = static_cast<int>(std::lround(kPeriodsPerOctave * std::log2(static_cast<double>(k))));
    EXPECT_NEAR(out.pitch - shift, base + tunings[i], 12);
    lowest = std::min(lowest, static_cast<int>(out.pitch));
    highest = std::max(highest, static_cast<int>(out.pitch));
  }
  // Slides stop at C-1 and B-3 of the samples' own tunings, or at the
  // notes the song plays beyond them.
  EXPECT_EQ(c.d.minPeriod, NotePeriod(84, static_cast<int16_t>(highest)));
  EXPECT_EQ(c.d.maxPeriod, NotePeriod(25, static_cast<int16_t>(lowest)));
}

TEST(ModImport, LowNotesAreResampledToPlayAtTheirPitch) {
  // Period 1616 (C#, an octave below ProTracker's C-1) of a 64-point
  // sample: the engine's step, an even number of 1/1024 point rounded down,
  // would play it 34 cents flat.
  ModTestSong song = OneNote();
  song.cells[{0, 0, 0}] = {1616, 1, 0, 0};
  const std::vector<uint8_t> bytes = song.Bytes();
  ModuleDescription d;
  std::vector<std::string> warnings, rewrites, adjustments;
  std::string error;
  ASSERT_TRUE(test::ConvertSongParts(bytes.data(), bytes.size(), d, warnings, error, &rewrites, &adjustments))
      << error;
  const BuilderSample& out = d.instruments.at(0).samples.at(0);
  EXPECT_GT(out.endPoint, 64u);
  const uint32_t k = out.endPoint / 64;
  const int32_t original = NotePeriod(EventAt(d, 0, 0, 0)->note, -38);
  EXPECT_GT(std::abs(convert::PitchErrorCents(original, original, 1)), convert::kTolerableCents);
  EXPECT_LE(std::abs(convert::PitchErrorCents(NotePeriod(EventAt(d, 0, 0, 0)->note, out.pitch), original, k)),
            convert::kTolerableCents);
  ASSERT_FALSE(adjustments.empty());
  EXPECT_NE(adjustments.front().find("resampled 1 sample"), std::string::npos);
}

TEST(ModImport, AmigaChannelsPlayLeftRightRightLeft) {
  const Converted c = Convert(OneNote("6CHN", 6).Bytes());
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_TRUE(c.d.flags & kFlagKeepChannelPanning);
  const std::vector<uint8_t> panning(c.d.channelPanning.begin(), c.d.channelPanning.begin() + 6);
  EXPECT_EQ(panning, (std::vector<uint8_t>{64, 192, 192, 64, 64, 192}));
}

}  // namespace
}  // namespace tune
