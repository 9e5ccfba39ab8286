// The names an XM file gives its song, instruments and samples, as the
// converter passes them on for `tune info` and `tune play`.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/convert.h"
#include "tests/convert/xm_writer.h"

namespace tune {
namespace {

// True when every name of `part` begins a name of `whole` at its place.
bool NamesBegin(const convert::SongNames& part, const convert::SongNames& whole) {
  if (part.title != whole.title || part.tracker != whole.tracker) return false;
  if (part.instruments.size() > whole.instruments.size()) return false;
  for (size_t i = 0; i < part.instruments.size(); ++i) {
    const convert::SongNames::Instrument& p = part.instruments[i];
    const convert::SongNames::Instrument& w = whole.instruments[i];
    if (!w.name.starts_with(p.name) || p.samples.size() > w.samples.size()) return false;
    for (size_t k = 0; k < p.samples.size(); ++k)
      if (!w.samples[k].starts_with(p.samples[k])) return false;
  }
  return true;
}

TEST(XmNames, TitleInstrumentAndSampleNamesInBothLayouts) {
  test::XmTestSong song = test::OnePatternSong({{{49, 1}}});
  song.title = "Title\x01 here";
  test::XmTestInstrument lead = test::OneSampleInstrument(test::SineSample());
  lead.name = "lead";
  lead.samples[0].name = "sine";
  test::XmTestSample second = test::SineSample(32);
  second.name = "small sine";
  lead.samples.push_back(second);
  test::XmTestInstrument empty;
  empty.name = "empty";
  empty.headerSize = 29;
  song.instruments = {lead, empty, test::OneSampleInstrument(test::SineSample())};
  song.instruments[2].name = "third";
  for (const uint16_t version : {uint16_t{0x0104}, uint16_t{0x0103}}) {
    SCOPED_TRACE(version);
    song.version = version;
    const std::vector<uint8_t> bytes = test::WriteXm(song);
    convert::Conversion conversion;
    std::string error;
    ASSERT_TRUE(convert::ConvertSong(bytes.data(), bytes.size(), conversion, error)) << error;
    const convert::SongNames& names = conversion.names;
    EXPECT_EQ(names.title, "Title? here");
    EXPECT_EQ(names.tracker, "xm_writer");
    ASSERT_EQ(names.instruments.size(), 3u);
    EXPECT_EQ(names.instruments[0].name, "lead");
    EXPECT_EQ(names.instruments[0].samples, (std::vector<std::string>{"sine", "small sine"}));
    EXPECT_EQ(names.instruments[1].name, "empty");
    EXPECT_TRUE(names.instruments[1].samples.empty());
    EXPECT_EQ(names.instruments[2].name, "third");

    // Cut anywhere the converter still takes the file (after what the song
    // plays), the names end where the file does.
    bool fewerInstruments = false;
    bool nameCut = false;
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      convert::Conversion part;
      if (!convert::ConvertSong(bytes.data(), cut, part, error)) continue;
      ASSERT_TRUE(NamesBegin(part.names, names)) << "cut at " << cut;
      fewerInstruments = fewerInstruments || part.names.instruments.size() < 3;
      nameCut = nameCut || (part.names.instruments.size() == 3 && !part.names.instruments[2].name.empty() &&
                            part.names.instruments[2].name != "third");
    }
    // The 1.04 layout ends leniently inside the instruments the song does not
    // play; the older layouts only inside their sample data.
    EXPECT_EQ(fewerInstruments, version == 0x0104);
    EXPECT_EQ(nameCut, version == 0x0104);
  }
}

}  // namespace
}  // namespace tune
