#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "module/builder.h"
#include "module/module.h"
#include "tests/support/song_text.h"

namespace tune {
namespace {

// Three orders over two patterns, two instruments: instrument 1 plays an
// 8-bit forward loop, instrument 2 an 8-bit one-shot sample for low notes and
// a 16-bit ping-pong loop for high ones, with real envelopes. The 8-bit block
// holds an odd number of points, so the 16-bit block starts at an odd offset.
ModuleDescription GoodModule() {
  ModuleDescription d;
  d.orders = {0, 1, 0};
  d.channelCount = 4;
  d.patterns.push_back(test::ParsePattern({
      "C-4 01 v30 A01 | C-4 02",
      "... .. ... ... | ... .. ... ... | E-5 02 ... 481",
      "=== .. ... ... | ... .. ... ... | ... .. ... ... | D-3 01",
  }));
  d.patterns.push_back(test::ParsePattern({"C-6 02 ... F06", "", "... .. ... D00"}));

  d.instruments.push_back(
      test::SingleSampleInstrument(test::RampSample(40, kSampleForwardLoop, 8)));

  BuilderInstrument two;
  two.samples.push_back(test::RampSample(25));
  two.samples.push_back(test::RampSample(30, kSample16Bit | kSamplePingPong, 5));
  for (int k = 48; k < kNotesInMap; ++k) two.noteSampleMap[k] = 1;
  two.fadeoutStep = 1024;
  two.vibratoType = 3;
  two.vibratoDepth = 4;
  two.vibratoRate = 20;
  two.volumeEnvelope.lastPoint = 3;
  two.volumeEnvelope.sustainPoint = 1;
  two.volumeEnvelope.loopStartPoint = 1;
  two.volumeEnvelope.loopEndPoint = 2;
  two.volumeEnvelope.points[0] = {4, 0};
  two.volumeEnvelope.points[1] = {8, 64};
  two.volumeEnvelope.points[2] = {16, 40};
  two.volumeEnvelope.points[3] = {0, 0};
  two.panningEnvelope.lastPoint = 1;
  two.panningEnvelope.points[0] = {10, 0};
  two.panningEnvelope.points[1] = {0, 64};
  d.instruments.push_back(two);
  return d;
}

struct Layout {
  std::vector<uint8_t> image;
  ModuleHeader header;

  explicit Layout(const ModuleDescription& d) : image(BuildModuleImage(d)) {
    ReadModuleHeader(image.data(), header);
  }
  size_t Instrument(int number) const { return header.instrumentTable[number - 1]; }
  size_t Pattern(int number) const { return header.patternTable[number]; }
  size_t Sample(int instrument, int index) const {
    return Instrument(instrument) + instrument_offset::samples + index * kSampleRecordSize;
  }
  size_t VolumeEnvelope(int instrument) const {
    return Instrument(instrument) + instrument_offset::volumeEnvelope;
  }
  void Put32(size_t at, uint32_t v) { WriteU32(image.data() + at, v); }
  void Put16(size_t at, uint16_t v) { WriteU16(image.data() + at, v); }
  // Offsets into the first row of pattern 0: channel 0's event (mask, note,
  // instrument, volume, effect, parameter), then channel 1's (mask, note,
  // instrument), then the row's end byte.
  size_t Row0(int byte) const { return Pattern(0) + 4 + byte; }
};

// Checks `image` and returns the problem, or "" when accepted.
std::string Check(const std::vector<uint8_t>& image) {
  // An exactly sized heap copy, so that a read past the end is caught.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[image.size() ? image.size() : 1]);
  std::copy(image.begin(), image.end(), copy.get());
  std::string problem;
  const bool ok = ValidateModuleImage(copy.get(), image.size(), &problem);
  EXPECT_EQ(ok, problem.empty());
  return ok ? "" : problem;
}

TEST(ValidateModuleImage, AcceptsTheGoodImage) {
  Layout good(GoodModule());
  EXPECT_EQ(Check(good.image), "");
  EXPECT_EQ(good.header.data8Points % 2, 1u);  // the 16-bit block starts at an odd offset
  EXPECT_TRUE(ValidateModuleImage(good.image.data(), good.image.size(), nullptr));
}

struct BrokenCase {
  const char* rule;
  std::function<void(Layout&)> breakIt;
  const char* expected;  // the problem must contain this text
};

TEST(ValidateModuleImage, RefusesEachBrokenRule) {
  namespace o = header_offset;
  namespace io = instrument_offset;
  namespace so = sample_offset;
  const BrokenCase cases[] = {
      {"magic", [](Layout& m) { m.image[2] = 'X'; }, "not a module image"},
      {"header cut short", [](Layout& m) { m.image.resize(kHeaderSize - 1); },
       "shorter than its 10064-byte header"},
      {"songLength 0", [](Layout& m) { m.Put32(o::songLength, 0); },
       "songLength 0 is outside 1..256"},
      {"songLength 257", [](Layout& m) { m.Put32(o::songLength, 257); }, "songLength 257"},
      {"restartPosition", [](Layout& m) { m.Put32(o::restartPosition, 3); },
       "restartPosition 3 is not below songLength 3"},
      {"channelCount 0", [](Layout& m) { m.Put32(o::channelCount, 0); },
       "channelCount 0 is outside 1..32"},
      {"channelCount 33", [](Layout& m) { m.Put32(o::channelCount, 33); }, "channelCount 33"},
      {"instrumentCount", [](Layout& m) { m.Put32(o::instrumentCount, 129); },
       "instrumentCount 129 is above 128"},
      {"initialTempo", [](Layout& m) { m.image[o::initialTempo] = 0; }, "initialTempo is 0"},
      {"period range", [](Layout& m) { m.Put32(o::minPeriod, 24577); },
       "minPeriod 24577 is above maxPeriod 24576"},
      {"delta blocks", [](Layout& m) { m.Put32(o::data16Points, m.header.data16Points + 1); },
       "delta-coded sample data"},
      {"pattern entry",
       [](Layout& m) { m.Put32(o::patternTable + 4, static_cast<uint32_t>(m.image.size() - 3)); },
       "pattern 1 (order 1): table entry"},
      {"rowCount 0", [](Layout& m) { m.Put32(m.Pattern(1), 0); }, "pattern 1: rowCount is 0"},
      {"rows past the end",
       [](Layout& m) {
         // Pattern 1 moved to the end of the image: two rows announced, one stored.
         m.Put32(o::patternTable + 4, static_cast<uint32_t>(m.image.size()));
         m.image.insert(m.image.end(), {2, 0, 0, 0, 0});
       },
       "pattern 1 row 1 runs past the end of the image"},
      {"event cut by the end",
       [](Layout& m) {
         m.Put32(o::patternTable + 4, static_cast<uint32_t>(m.image.size()));
         m.image.insert(m.image.end(), {1, 0, 0, 0, 0xE0, 49, 1});
       },
       "pattern 1 row 0 runs past the end of the image"},
      {"channel beyond channelCount", [](Layout& m) { m.image[m.Row0(6)] = 0x20 | 4; },
       "pattern 0 row 0: event for channel 4, but channelCount is 4"},
      {"channels out of order", [](Layout& m) { m.image[m.Row0(0)] = 0xE0 | 2; },
       "event for channel 1 after one for channel 2"},
      {"two events for one channel", [](Layout& m) { m.image[m.Row0(6)] = 0x20; },
       "event for channel 0 after one for channel 0"},
      {"empty event mask", [](Layout& m) { m.image[m.Row0(6)] = 0x01; },
       "event mask 0x01 has no note, volume or effect"},
      {"note 98", [](Layout& m) { m.image[m.Row0(1)] = 98; },
       "pattern 0 row 0: channel 0 has note 98, above 97"},
      {"instrument entry",
       [](Layout& m) {
         m.Put32(o::instrumentTable + 4, static_cast<uint32_t>(m.image.size() - 255));
       },
       "instrument 2: table entry"},
      {"sample records past the end",
       [](Layout& m) { m.Put32(m.Instrument(1) + io::sampleCount, 0x10000000); },
       "instrument 1: its 268435456 sample records"},
      {"lastPoint 12", [](Layout& m) { m.image[m.VolumeEnvelope(2)] = 12; },
       "instrument 2: volume envelope lastPoint 12 is above 11"},
      {"zero ticks", [](Layout& m) { m.Put16(m.VolumeEnvelope(2) + 4 + 2 * 4, 0); },
       "instrument 2: volume envelope point 2 has 0 ticks"},
      {"zero ticks, panning",
       [](Layout& m) { m.Put16(m.Instrument(2) + io::panningEnvelope + 4, 0); },
       "panning envelope point 0 has 0 ticks"},
      {"loop back beyond the last point", [](Layout& m) { m.image[m.VolumeEnvelope(2) + 2] = 4; },
       "volume envelope loops back to point 4, beyond the last point 3"},
      {"vibratoType", [](Layout& m) { m.image[m.Instrument(2) + io::vibratoType] = 4; },
       "instrument 2: vibratoType 4 is outside 0..3"},
      {"typeFlags bit 5",
       [](Layout& m) { m.image[m.Sample(2, 1) + so::typeFlags] |= kSampleBackwards; },
       "instrument 2 sample 1: typeFlags 0x34 has bit 5 (0x20) set"},
      {"sampleNumber", [](Layout& m) { m.Put16(m.Sample(1, 0) + so::sampleNumber, 2048); },
       "instrument 1 sample 0: sampleNumber 2048 is not below 2048"},
      {"endPoint beyond 31 bits",
       [](Layout& m) { m.Put32(m.Sample(2, 0) + so::endPoint, 0x80000000u); },
       "endPoint 2147483648 is above 2147483647"},
      {"loopStart at endPoint", [](Layout& m) { m.Put32(m.Sample(1, 0) + so::loopStart, 40); },
       "instrument 1 sample 0: loopStart 40 of a looping sample is not below endPoint 40"},
      {"guard point outside the 8-bit block",
       [](Layout& m) {
         // Sample 1 of instrument 2 is the last in the 8-bit block; one point
         // more would be read from the 16-bit block.
         m.Put32(m.Sample(2, 0) + so::endPoint, 26);
       },
       "instrument 2 sample 0: points 0..26 (sample 1 at"},
      {"points past the 16-bit block",
       [](Layout& m) { m.Put32(m.Sample(2, 1) + so::endPoint, 31); }, "inside the 16-bit block"},
      {"sample before its block",
       [](Layout& m) {
         m.Put32(o::sampleTable + 4 * 2, m.header.sampleDataOffset + m.header.data8Points - 1);
       },
       "points 0..30 (sample 2 at"},
      {"sample after its block",
       [](Layout& m) {
         // Found by fuzzing: a start past the end of the block (and of the
         // image) once passed as having room to spare.
         m.Put32(o::sampleTable, static_cast<uint32_t>(m.image.size() + 100));
       },
       "instrument 1 sample 0: points 0..40 (sample 0 at"},
      {"sample at an offset with the top bit set",
       [](Layout& m) { m.Put32(o::sampleTable + 4 * 0, 0x80000000u); },
       "instrument 1 sample 0: points 0..40 (sample 0 at 0x80000000) are not all inside the 8-bit block"},
  };
  const Layout good(GoodModule());
  for (const BrokenCase& c : cases) {
    Layout broken = good;
    c.breakIt(broken);
    const std::string problem = Check(broken.image);
    EXPECT_NE(problem.find(c.expected), std::string::npos)
        << c.rule << ": got \"" << problem << "\", expected \"" << c.expected << "\"";
  }
}

TEST(ValidateModuleImage, WithoutDeltaCodingSamplesNeedOnlyLieInsideTheImage) {
  ModuleDescription d = GoodModule();
  d.flags = kFlagNotRead;
  Layout m(d);
  // The sample-data fields are not used, and a sample may sit anywhere.
  m.Put32(header_offset::sampleDataOffset, 0xFFFFFFF0u);
  m.Put32(header_offset::data8Points, 0xFFFFFFFFu);
  m.Put32(header_offset::sampleTable + 4 * 0, 0x20);  // in the header itself
  EXPECT_EQ(Check(m.image), "");

  Layout past(d);
  past.Put32(past.Sample(2, 1) + sample_offset::endPoint, 30 + 1);  // the last sample of the image
  EXPECT_NE(Check(past.image).find("instrument 2 sample 1: points 0..31 (sample 2 at"),
            std::string::npos);
  EXPECT_NE(Check(past.image).find("16-bit) run past the end of the image"), std::string::npos);
}

TEST(ValidateModuleImage, AcceptsWhatTheEngineDoesNotRead) {
  namespace o = header_offset;
  namespace io = instrument_offset;
  namespace so = sample_offset;
  Layout m(GoodModule());
  // Unused table entries point anywhere, unused orders name any pattern.
  for (int p = 2; p < kMaxPatterns; ++p) m.Put32(o::patternTable + 4 * p, 0xFFFFFFFFu);
  for (int i = 2; i < kMaxInstruments; ++i) m.Put32(o::instrumentTable + 4 * i, 0xFFFFFFFFu);
  for (int s = 3; s < kMaxSamples; ++s) m.Put32(o::sampleTable + 4 * s, 0xFFFFFFFFu);
  for (int k = 3; k < kMaxOrders; ++k) m.image[o::orderTable + k] = 200;
  // Fields that are not read.
  m.Put32(o::patternCount, 0xFFFFFFFFu);
  m.Put16(o::flags,
          static_cast<uint16_t>(0xFFF8 | kFlagNotRead | kFlagDeltaCoded | kFlagKeepChannelPanning));
  for (size_t at = io::reserved; at < io::samples; ++at) m.image[m.Instrument(2) + at] = 0xFF;
  m.image[m.Sample(2, 0) + so::reserved] = 0xFF;
  m.image[m.Sample(2, 0) + so::typeFlags] |= 0xC3;       // bits 0, 1, 6, 7
  m.Put32(m.Sample(2, 0) + so::loopStart, 0xFFFFFFFFu);  // a one-shot sample's loop start
  // Envelope fields past the last point, and a loop that cannot be reached.
  const size_t pan = m.Instrument(2) + io::panningEnvelope;
  m.Put16(pan + 4 + 4 * 1, 0);  // the last point's ticks
  for (int p = 2; p < kEnvelopePoints; ++p) m.Put32(pan + 4 + 4 * p, 0xFFFFFFFFu);
  m.image[pan + 1] = 200;  // sustainPoint
  m.image[pan + 2] = 200;  // loopStartPoint, with loopEndPoint 255
  // Values the engine tolerates: envelope values above 64 wrap in 8 bits.
  m.Put16(m.VolumeEnvelope(2) + 6, 300);
  // A map entry for a missing sample, an instrument number above
  // instrumentCount, an effect above 51, speed 0 (256 ticks a row).
  m.image[m.Instrument(2) + io::noteSampleMap + 10] = 7;
  m.image[m.Row0(7)] = 3;
  m.image[m.Row0(4)] = 60;
  m.image[o::initialSpeed] = 0;
  EXPECT_EQ(Check(m.image), "");
}

TEST(ValidateModuleImage, AcceptsRecordsInAnyOrderWithGapsAndShared) {
  namespace o = header_offset;
  Layout m(GoodModule());
  std::vector<uint8_t>& image = m.image;
  // Instrument 1's record and pattern 0 copied to the end, behind a gap, in
  // reverse order; instrument 2 shares instrument 1's new record.
  const std::vector<uint8_t> pattern(image.begin() + m.Pattern(0), image.begin() + m.Pattern(1));
  const std::vector<uint8_t> inst(image.begin() + m.Instrument(1), image.begin() + m.Instrument(2));
  image.resize(image.size() + 37, 0xEE);
  const auto patternAt = static_cast<uint32_t>(image.size());
  image.insert(image.end(), pattern.begin(), pattern.end());
  image.resize(image.size() + 3, 0xEE);
  const auto instAt = static_cast<uint32_t>(image.size());
  image.insert(image.end(), inst.begin(), inst.end());
  m.Put32(o::patternTable, patternAt);
  m.Put32(o::instrumentTable, instAt);
  m.Put32(o::instrumentTable + 4, instAt);
  // The old records become unused bytes that hold anything.
  std::fill(image.begin() + static_cast<long>(m.header.instrumentTable[0]),
            image.begin() + static_cast<long>(m.header.patternTable[1]), 0xAB);
  EXPECT_EQ(Check(image), "");
}

TEST(ValidateModuleImage, AcceptsTheLimitsOfEachRange) {
  ModuleDescription d = GoodModule();
  d.orders.assign(256, 1);
  d.restartPosition = 255;
  d.channelCount = 32;
  d.initialTempo = 1;
  d.minPeriod = d.maxPeriod = 0;
  d.instruments[1].vibratoType = 3;
  d.instruments[1].volumeEnvelope.lastPoint = 11;
  for (auto& point : d.instruments[1].volumeEnvelope.points) point = {1, 64};
  d.instruments[1].volumeEnvelope.points[11] = {0, 64};
  d.instruments[1].samples.push_back(test::RampSample(0));  // only the guard point
  d.instruments[1].noteSampleMap[0] = 2;
  d.patterns[1] = test::ParsePattern({"=== 01 v40 K00 | C-1 .. | n96 02 | ... .. ... #60:FF"});
  EXPECT_EQ(Check(BuildModuleImage(d)), "");
}

TEST(ValidateModuleImage, ChecksTheRecordsAsTheyAreAfterDecoding) {
  // A pattern that shares its bytes with the delta-coded 8-bit block is read
  // by the engine after decoding: the check follows the decoded bytes.
  ModuleDescription d;
  d.channelCount = 1;
  BuilderSample s;
  s.endPoint = 5;
  // Decoded: 1, 0 (rowCount 1), 0, 0, 0 (one empty row), guard point 0.
  s.points = {1, 0, 0, 0, 0, 0};
  d.instruments.push_back(test::SingleSampleInstrument(s));
  d.patterns.push_back(test::ParsePattern({"C-4 01"}));
  Layout m(d);
  m.Put32(header_offset::patternTable, m.header.sampleDataOffset);
  EXPECT_EQ(Check(m.image), "");  // stored deltas 1, 0xFF, 0, 0, 0 decode to a valid pattern

  // Stored as plain bytes, the same deltas are a pattern of 0xFF01 rows.
  ModuleDescription plain = d;
  plain.flags = kFlagNotRead;
  plain.instruments[0].samples[0].points = {1, -1, 0, 0, 0, 0};
  Layout p(plain);
  p.Put32(header_offset::patternTable, p.header.sampleDataOffset);
  EXPECT_NE(Check(p.image).find("pattern 0 row 2 runs past"), std::string::npos);
}

TEST(ValidateModuleImage, KeyOffWithK00ReachesTheSampleAfterTheMap) {
  // A key-off note with K00 stays in the cell and starts the sample named by
  // the byte after the map (the low byte of fadeoutStep).
  ModuleDescription d;
  d.channelCount = 1;
  BuilderInstrument inst = test::SingleSampleInstrument(test::RampSample(8));
  inst.samples.push_back(test::RampSample(8));
  inst.fadeoutStep = 0x0101;  // low byte 1: sample 1, which no note maps
  d.instruments.push_back(inst);
  d.patterns.push_back(test::ParsePattern({"C-4 01", "=== .. ... K01"}));
  Layout m(d);
  m.Put16(m.Sample(1, 1) + sample_offset::sampleNumber, 5000);
  EXPECT_EQ(Check(m.image), "");  // K01: the note is cleared, no sample starts

  d.patterns[0] = test::ParsePattern({"C-4 01", "=== .. ... K00"});
  Layout k00(d);
  k00.Put16(k00.Sample(1, 1) + sample_offset::sampleNumber, 5000);
  EXPECT_NE(Check(k00.image).find("instrument 1 sample 1: sampleNumber 5000"), std::string::npos);
}

TEST(ValidateModuleImage, RefusesEveryTruncationWithoutReadingPastTheEnd) {
  const Layout good(GoodModule());
  for (size_t size = 0; size < good.image.size(); ++size) {
    const std::vector<uint8_t> cut(good.image.begin(),
                                   good.image.begin() + static_cast<long>(size));
    EXPECT_NE(Check(cut), "") << size;
  }
  EXPECT_FALSE(ValidateModuleImage(nullptr, 100, nullptr));
}

}  // namespace
}  // namespace tune
