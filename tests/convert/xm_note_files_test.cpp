// The note behaviour files (xm_note_files.h) through the converter, and the
// note-delay cells the converter rewrites for the engine: one row of a small
// song each, and the event it becomes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "convert/convert.h"
#include "tests/convert/xm_converted.h"
#include "tests/convert/xm_note_files.h"

namespace tune {
namespace {

TEST(XmNoteFiles, EachConvertsAndLaysOut) {
  for (const test::BehaviourSong& s : test::XmNoteSongs()) {
    SCOPED_TRACE(s.name);
    EXPECT_FALSE(s.description.empty());
    const test::ConvertedXm c = test::ConvertXmSong(s.song);
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(convert::LayOutImage(c.d, image, error)) << error;
  }
}

struct Ev {
  bool present = false;
  uint8_t note = 0;
  uint8_t instrument = 0;
  uint8_t volume = 0;  // the column byte, 0 when absent
  bool operator==(const Ev&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Ev& e) {
  return o << (e.present ? "" : "no event ") << "note " << int(e.note) << " instrument " << int(e.instrument)
           << " volume " << std::hex << int(e.volume) << std::dec;
}

Ev EventAt(const ModuleDescription& d, size_t row) {
  for (const BuilderEvent& e : d.patterns.at(0).rows.at(row))
    if (e.channel == 0) return {true, e.hasNote ? e.note : uint8_t{0}, e.hasNote ? e.instrument : uint8_t{0},
                                e.hasVolume ? e.volume : uint8_t{0}};
  return {};
}

struct DelayCase {
  const char* what;
  std::vector<std::pair<uint32_t, std::string>> rows;  // the last row is checked
  Ev want;
};

// One channel at speed 6; instrument 1 plays its sample at volume 48
// (0x40 in the column), instrument 2 at 20 (0x24).
TEST(XmNoteDelays, CellsAreRewrittenAsFastTrackerIIStartsThem) {
  const DelayCase cases[] = {
      {"a delayed note with an instrument number sets the sample's volume",
       {{0, "C-4 01 v20"}, {1, "E-4 02 ... ED2"}}, {true, 53, 2, 0x24}},
      {"an empty instrument's silent sample needs no volume", {{0, "C-4 01"}, {1, "E-4 03 ... ED2"}},
       {true, 53, 3, 0}},
      {"a volume set beside it stays", {{0, "C-4 01"}, {1, "E-4 01 v30 ED2"}}, {true, 53, 1, 0x30}},
      {"without an instrument number the channel's volume stays", {{0, "C-4 01 v20"}, {1, "E-4 .. ... ED2"}},
       {true, 53, 0, 0}},
      {"an instrument number and a delay without a note start the last note",
       {{0, "G-4 01"}, {1, "C-4"}, {2, "... 01 ... ED3"}}, {true, 49, 1, 0x40}},
      {"the last note before any note is none", {{0, "... 01 ... ED3"}}, {true, 0, 1, 0}},
      {"ED0 is no delay", {{0, "C-4 01 v20"}, {1, "E-4 02 ... ED0"}}, {true, 53, 2, 0}},
      {"a delay of the speed or more is no delay", {{0, "C-4 01 v20"}, {1, "E-4 02 ... ED6"}}, {true, 53, 2, 0}},
      {"a fine slide beside a delay never runs", {{0, "C-4 01"}, {1, "E-4 .. v94 ED2"}}, {true, 53, 0, 0}},
      {"a slide beside a delay stays", {{0, "C-4 01"}, {1, "E-4 .. v74 ED2"}}, {true, 53, 0, 0x74}},
      {"with an instrument number it runs from the sample's volume after the delay: the row ends at 48 - 3 x 4",
       {{0, "C-4 01 v20"}, {1, "E-4 01 v64 ED2"}}, {true, 53, 1, 0x10 + 36}},
      {"a tone portamento beside a delay is left alone", {{0, "C-4 01"}, {1, "E-4 02 vF4 ED2"}},
       {true, 53, 2, 0xF4}},
  };
  for (const DelayCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::XmTestSong song;
    song.channels = 1;
    song.patterns = {test::XmPattern(4, c.rows)};
    for (const uint8_t volume : {uint8_t{48}, uint8_t{20}}) {
      test::XmTestSample s = test::SineSample();
      s.volume = volume;
      song.instruments.push_back(test::OneSampleInstrument(s));
    }
    const test::ConvertedXm converted = test::ConvertXmSong(song);
    EXPECT_EQ(EventAt(converted.d, c.rows.back().first), c.want);
  }
}

// E5x beside a note and an instrument number plays a copy of the instrument
// at that fine tune; where the channel then plays a note without an
// instrument number (which would play the copy), the cell stays as written.
TEST(XmFineTuneCommand, NotesBesideItPlayACopyAtThatFineTune) {
  test::XmTestSong song;
  song.channels = 2;
  song.patterns = {test::XmPattern(8, {{0, "C-4 01 .. E50|C-4 01 .. E5C"}, {2, "C-4 01 .. E50|E-4"}, {4, "C-4 01"}})};
  song.instruments.push_back(test::OneSampleInstrument(test::SineSample()));
  const test::ConvertedXm c = test::ConvertXmSong(song);
  ASSERT_EQ(c.d.instruments.size(), 2u);  // one copy, at E50
  const auto instrument = [&](size_t row, uint8_t channel) {
    for (const BuilderEvent& e : c.d.patterns.at(0).rows.at(row))
      if (e.channel == channel) return e.instrument;
    return uint8_t{255};
  };
  EXPECT_EQ(instrument(0, 0), 2);
  EXPECT_EQ(instrument(2, 0), 2);
  EXPECT_EQ(instrument(4, 0), 1);
  EXPECT_EQ(instrument(0, 1), 1);  // E-4 on row 2 would play the copy
  // One semitone down: 256 steps of the sample's pitch, or an octave less
  // where the copy was resampled to twice its points.
  const BuilderSample& original = c.d.instruments[0].samples.at(0);
  const BuilderSample& copy = c.d.instruments[1].samples.at(0);
  const int octaves = copy.points.size() > original.points.size() ? 1 : 0;
  EXPECT_EQ(copy.pitch - original.pitch, -256 + 12 * 256 * octaves);
}

}  // namespace
}  // namespace tune
