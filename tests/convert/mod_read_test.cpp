// MOD files built in the test: the signatures and layouts, the 15-sample
// form and what must not be taken for one, the trackers' other layouts,
// cut files and packed samples.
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

TEST(ModImport, SignaturesGiveTheirChannelCounts) {
  const std::vector<std::pair<std::string, uint32_t>> cases = {
      {"M.K.", 4}, {"M!K!", 4}, {"M&K!", 4}, {"N.T.", 4}, {"FLT4", 4}, {"EXO4", 4}, {"1CHN", 1},
      {"2CHN", 2}, {"6CHN", 6}, {"9CHN", 9}, {"10CH", 10}, {"16CH", 16}, {"32CH", 32}, {"12CN", 12},
      {"CD61", 6}, {"CD81", 8}, {"OKTA", 8}, {"OCTA", 8}, {"TDZ3", 3}, {"FLT8", 8}, {"EXO8", 8},
      {"FA04", 4}, {"FA06", 6}, {"FA08", 8},  // Digital Tracker: patterns 4 bytes later
  };
  for (const auto& [signature, channels] : cases) {
    SCOPED_TRACE(signature);
    ModTestSong song = OneNote(signature, signature == "FLT8" || signature == "EXO8" ? 4 : channels);
    const std::vector<uint8_t> bytes = song.Bytes();
    EXPECT_EQ(convert::DetectModLayout(bytes.data(), bytes.size()), convert::ModLayout::Samples31);
    const Converted c = Convert(bytes);
    ASSERT_TRUE(c.ok) << c.error;
    EXPECT_EQ(c.d.channelCount, channels);
    const BuilderEvent* e = EventAt(c.d, 0, 0, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->note, 49);
    EXPECT_EQ(e->instrument, 1);
  }
  for (const char* unknown : {"M.K!", "0CHN", "05CH", "TDZ4", "FA09", "\0\0\0\0"}) {
    ModTestSong song = OneNote(std::string(unknown, 4));
    const std::vector<uint8_t> bytes = song.Bytes();
    EXPECT_EQ(convert::DetectModLayout(bytes.data(), bytes.size()), convert::ModLayout::None) << unknown;
  }
}

// The song's and the samples' names, for tune info: 31 or 15 samples, each
// name ending at its padding; nothing from a file that is no MOD file.
TEST(ModImport, NamesOfTheSongAndItsSamples) {
  for (const char* signature : {"M.K.", ""}) {
    SCOPED_TRACE(signature);
    std::vector<uint8_t> bytes = OneNote(signature).Bytes();
    bytes[20 + 30 + 3] = 0x01;  // sample 2: "sam?le"
    convert::Conversion conversion;
    std::string error;
    ASSERT_TRUE(convert::ConvertSong(bytes.data(), bytes.size(), conversion, error)) << error;
    const convert::SongNames& names = conversion.names;
    EXPECT_EQ(names.title, "test song");
    ASSERT_EQ(names.instruments.size(), *signature ? 31u : 15u);
    EXPECT_EQ(names.instruments[0].samples, std::vector<std::string>{"sample"});
    EXPECT_EQ(names.instruments[1].samples, std::vector<std::string>{"sam?le"});
  }
}

TEST(ModImport, StartrekkerEightChannelsPairTheirPatterns) {
  ModTestSong song = OneNote("FLT8", 4);
  song.orders = {2, 0};  // 8-channel patterns 1 and 0
  song.cells[{3, 5, 2}] = {214, 1, 0xC, 20};  // second half of pattern 1: channel 6
  song.cells[{2, 7, 1}] = {856, 1, 0, 0};     // first half of pattern 1: channel 1
  const Converted c = Convert(song.Bytes());
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_EQ(c.d.orders, (std::vector<uint8_t>{1, 0}));
  const BuilderEvent* e = EventAt(c.d, 1, 5, 6);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->note, 61);
  EXPECT_EQ(e->param, 20);
  ASSERT_NE(EventAt(c.d, 1, 7, 1), nullptr);
  EXPECT_EQ(EventAt(c.d, 1, 7, 1)->note, 37);
}

TEST(ModImport, ModsGraveEightChannelsUnderMK) {
  ModTestSong song = OneNote("8CHN", 8);
  song.cells[{0, 1, 7}] = {428, 1, 0, 0};
  song.extraByte = 0;
  std::vector<uint8_t> bytes = song.Bytes();
  std::memcpy(bytes.data() + 1080, "M.K.", 4);
  Converted c = Convert(bytes);
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_EQ(c.d.channelCount, 8u);
  EXPECT_NE(EventAt(c.d, 0, 1, 7), nullptr);
  // A ProTracker file (restart byte 127) of the same size stays 4 channels.
  bytes[951] = 127;
  c = Convert(bytes);
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_EQ(c.d.channelCount, 4u);
}

TEST(ModImport, SoundtrackerFilesWithFifteenSamples) {
  ModTestSong song = OneNote("");
  song.samples.push_back(Square(32, 40));
  song.cells[{0, 4, 3}] = {113, 15, 0, 0};
  song.cells[{0, 5, 2}] = {856, 2, 0xC, 30};
  std::vector<uint8_t> bytes = song.Bytes();
  EXPECT_EQ(convert::DetectModLayout(bytes.data(), bytes.size()), convert::ModLayout::Soundtracker);
  Converted c = Convert(bytes);
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_EQ(c.d.instruments.size(), 15u);
  EXPECT_EQ(EventAt(c.d, 0, 4, 3)->note, 72);
  EXPECT_EQ(EventAt(c.d, 0, 5, 2)->instrument, 2);
  EXPECT_EQ(c.d.instruments[1].samples[0].defaultVolume, 40);

  convert::SongFile file;
  std::string error;
  ASSERT_TRUE(convert::OpenSongBytes("old.mod", bytes, file, error)) << error;
  EXPECT_EQ(file.kind, convert::SongFileKind::Mod);
}

// Each change makes the bytes something no Soundtracker writes.
TEST(ModImport, NothingElseIsTakenForAFifteenSampleFile) {
  const std::vector<uint8_t> good = OneNote("").Bytes();
  auto changed = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> b = good;
    b[at] = value;
    return b;
  };
  const size_t sample1 = 20 + 22;
  const size_t cell0 = 600;
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
      {"song length 0", changed(470, 0)},
      {"song length 129", changed(470, 129)},
      {"volume 65", changed(sample1 + 3, 65)},
      {"fine tune byte 0x10", changed(sample1 + 2, 0x10)},
      {"sample number 16", changed(cell0, 0x11)},
      {"period 1000", [&] { auto b = changed(cell0, 0x03); b[cell0 + 1] = 0xE8; return b; }()},
      {"period 50", [&] { auto b = changed(cell0, 0); b[cell0 + 1] = 50; return b; }()},
      {"no sample data", [&] { auto b = changed(sample1, 0); b[sample1 + 1] = 0; return b; }()},
      {"silent samples", changed(sample1 + 3, 0)},
      {"order 200", changed(472, 200)},
      {"cut inside the patterns", std::vector<uint8_t>(good.begin(), good.begin() + 1000)},
      {"all zeros", std::vector<uint8_t>(good.size(), 0)},
      {"text", std::vector<uint8_t>(good.size(), 'a')},
  };
  for (const auto& [name, bytes] : cases) {
    EXPECT_EQ(convert::DetectModLayout(bytes.data(), bytes.size()), convert::ModLayout::None) << name;
  }
  // A song of empty patterns is one, as for the other players, when its
  // samples sound.
  const std::vector<uint8_t> noNote = [&] { auto b = changed(cell0, 0); b[cell0 + 1] = 0; return b; }();
  EXPECT_EQ(convert::DetectModLayout(noNote.data(), noNote.size()), convert::ModLayout::Soundtracker);
  // Nor are random bytes, with a plausible header or without.
  std::mt19937 random(17);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> b(good.size());
    for (uint8_t& v : b) v = static_cast<uint8_t>(random());
    if (round % 2) std::copy(good.begin(), good.begin() + 600, b.begin());
    EXPECT_EQ(convert::DetectModLayout(b.data(), b.size()), convert::ModLayout::None) << round;
  }
  // The other kinds of file keep their own names: a module image is not read
  // as a MOD file even with a MOD signature inside.
  std::vector<uint8_t> image = OneNote().Bytes();
  std::memcpy(image.data(), "TKZ\0", 4);
  convert::SongFile file;
  std::string error;
  EXPECT_FALSE(convert::OpenSongBytes("x.tkz", image, file, error));
  EXPECT_NE(error.find("x.tkz: "), std::string::npos);
  EXPECT_EQ(error.find("MOD"), std::string::npos) << error;
}

// Ice Tracker and Soundtracker 2.6 files: each position names four tracks
// of one channel; effects the Soundtracker lacks are dropped and F is a speed.
std::vector<uint8_t> IceFile(const char* signature, std::vector<std::array<uint8_t, 4>> positions, uint8_t tracks,
                             const std::map<std::pair<uint32_t, uint32_t>, ModTestCell>& cells) {
  std::vector<uint8_t> b(20 + 31 * 30, 0);
  std::memcpy(b.data(), "ice song", 8);
  const ModTestSample square = Square(32);
  b[20 + 22 + 1] = 16, b[20 + 25] = 64, b[20 + 29] = 16;  // sample 1: 16 words, looped whole
  b.push_back(static_cast<uint8_t>(positions.size()));
  b.push_back(tracks);
  std::vector<uint8_t> numbers(128 * 4, 0);
  for (size_t p = 0; p < positions.size(); ++p) std::copy(positions[p].begin(), positions[p].end(), numbers.begin() + p * 4);
  b.insert(b.end(), numbers.begin(), numbers.end());
  b.insert(b.end(), signature, signature + 4);
  for (uint32_t t = 0; t < tracks; ++t) {
    for (uint32_t r = 0; r < 64; ++r) {
      ModTestCell x;
      if (auto it = cells.find({t, r}); it != cells.end()) x = it->second;
      b.push_back(static_cast<uint8_t>((x.sample & 0xF0) | (x.period >> 8)));
      b.push_back(static_cast<uint8_t>(x.period));
      b.push_back(static_cast<uint8_t>((x.sample & 15) << 4 | x.effect));
      b.push_back(x.param);
    }
  }
  for (int8_t v : square.points) b.push_back(static_cast<uint8_t>(v));
  return b;
}

TEST(ModImport, IceTrackerFilesPlayTheirTracks) {
  const std::map<std::pair<uint32_t, uint32_t>, ModTestCell> cells = {
      {{0, 0}, {428, 1, 0, 0}},     {{0, 1}, {0, 0, 0xF, 0x04}}, {{1, 0}, {214, 1, 0xC, 32}},
      {{1, 1}, {0, 0, 0x7, 0x44}},  {{1, 2}, {0, 0, 0xF, 0x30}}, {{1, 3}, {0, 0, 0xE, 0x12}},
  };
  // Position 0: track 0 in channel 0, track 1 in channel 3; position 1 the other way round.
  for (const char* signature : {"IT10", "MTN\0"}) {
    SCOPED_TRACE(signature);
    const std::vector<uint8_t> bytes = IceFile(signature, {{0, 2, 2, 1}, {1, 2, 2, 0}}, 3, cells);
    EXPECT_EQ(convert::DetectModLayout(bytes.data(), bytes.size()), convert::ModLayout::IceTracker);
    const Converted c = Convert(bytes);
    ASSERT_TRUE(c.ok) << c.error;
    EXPECT_EQ(c.d.channelCount, 4u);
    EXPECT_EQ(c.d.instruments.size(), 31u);
    ASSERT_NE(EventAt(c.d, 0, 0, 0), nullptr);
    EXPECT_EQ(EventAt(c.d, 0, 0, 0)->note, 49);
    ASSERT_NE(EventAt(c.d, 0, 0, 3), nullptr);
    EXPECT_EQ(EventAt(c.d, 0, 0, 3)->note, 61);
    EXPECT_TRUE(HasWarning(c, "effects the Soundtracker does not have")) << "7xx and E12 are dropped";
    EXPECT_FALSE(HasWarning(c, "alternating speeds"));
  }
  // A speed of two digits alternates in the Soundtracker; it plays at the first.
  auto swung = cells;
  swung[{0, 1}] = {0, 0, 0xF, 0x42};
  EXPECT_TRUE(HasWarning(Convert(IceFile("IT10", {{0, 2, 2, 1}}, 3, swung)), "alternating speeds"));
  // A track number beyond the count is not this format; a track past the
  // file's end is a damaged one.
  convert::SongFile file;
  std::string error;
  EXPECT_FALSE(convert::OpenSongBytes("x.mod", IceFile("IT10", {{0, 4, 2, 1}}, 3, cells), file, error));
  EXPECT_NE(error.find("not a module image"), std::string::npos) << error;
  std::vector<uint8_t> cut = IceFile("IT10", {{0, 3, 2, 1}}, 3, cells);
  cut.resize(1468 + 3 * 256 - 1);
  EXPECT_FALSE(convert::OpenSongBytes("x.mod", cut, file, error));
  EXPECT_NE(error.find("file ends inside track 3"), std::string::npos) << error;
}

// A tracker format recognised but not read is named in the refusal.
TEST(ModImport, UnreadFormatsAreNamed) {
  std::vector<uint8_t> bytes(2000, 0);
  std::memcpy(bytes.data(), "FORM\0\0\x07\xC8MODLVERS", 16);
  convert::SongFile file;
  std::string error;
  EXPECT_FALSE(convert::OpenSongBytes("pt36.mod", bytes, file, error));
  EXPECT_EQ(error, "pt36.mod: a ProTracker 3.6 module: not read");
}

TEST(ModImport, CutFiles) {
  ModTestSong song = OneNote();
  song.orders = {0, 1};
  song.samples.push_back(Square(400));
  song.samples.push_back(Square(200));
  song.cells[{1, 0, 1}] = {428, 2, 0, 0};
  const std::vector<uint8_t> whole = song.Bytes();
  auto cut = [&](size_t size) { return Convert(std::vector<uint8_t>(whole.begin(), whole.begin() + size)); };
  const size_t samples = 1084 + 2 * 1024;

  // Inside a pattern the song plays: notes would be lost.
  Converted c = cut(1084 + 1024 + 100);
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.error, "file ends inside pattern 1, which the song plays");

  // Inside the samples: what is there plays, as the other players play it.
  c = cut(samples + 64 + 100);
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_TRUE(HasWarning(c, "sample data cut short by the end of the file; those samples end there: 1 sample"));
  EXPECT_TRUE(HasWarning(c, "the file ends before the data of samples; they are silent, as in the other players: 1 sample"));
  EXPECT_EQ(c.d.instruments[1].samples[0].endPoint, 100u);
  EXPECT_EQ(c.d.instruments[2].samples[0].endPoint, 0u);

  // A pattern that no order plays may be cut: it is left empty.
  song.orders = {0, 1, 2};
  std::vector<uint8_t> unplayed = song.Bytes();
  unplayed[950] = 2;  // the song length leaves pattern 2 out
  unplayed.resize(1084 + 2 * 1024 + 10);
  c = Convert(unplayed);
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_TRUE(HasWarning(c, "the file ends inside patterns the song does not play; they are empty: 1 pattern"));
}

TEST(ModImport, AdpcmPackedSamples) {
  ModTestSong song = OneNote();
  ModTestSample packed;
  packed.points.assign(6, 0);
  packed.stored = {'A', 'D', 'P', 'C', 'M', 0, 1, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  packed.stored.insert(packed.stored.end(), {0x11, 0x22, 0x01});
  song.samples = {packed, Square(8)};  // the next sample's data follows the packed data
  const Converted c = Convert(song.Bytes());
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_TRUE(HasWarning(c, "samples packed as 4-bit ADPCM are unpacked: 1 sample"));
  const BuilderSample& s = c.d.instruments[0].samples[0];
  EXPECT_EQ(std::vector<int16_t>(s.points.begin(), s.points.begin() + 6), (std::vector<int16_t>{1, 2, 1, 0, 1, 1}));
  EXPECT_EQ(c.d.instruments[1].samples[0].points[0], 60 * -1);
}

// ProTracker plays a sample whose loop starts at 0 whole before it loops;
// openmpt123 does so for files it takes for ProTracker's, and the sample
// gets a copy of its loop after its end. Elsewhere the loop stays.
TEST(ModImport, LoopsFromZeroPlayTheWholeSampleFirst) {
  struct Case {
    const char* what;
    void (*change)(ModTestSong&);
    bool unrolled;
  };
  const Case cases[] = {
      {"ProTracker's file", [](ModTestSong&) {}, true},
      {"restart byte 7F", [](ModTestSong& s) { s.extraByte = 0x7F; }, false},
      {"panning 30", [](ModTestSong& s) { s.cells[{0, 1, 1}] = {0, 0, 8, 0x30}; }, false},
      {"panning E83", [](ModTestSong& s) { s.cells[{0, 1, 1}] = {0, 0, 0xE, 0x83}; }, false},
      {"panning 2F (a sync mark)", [](ModTestSong& s) { s.cells[{0, 1, 1}] = {0, 0, 8, 0x2F}; }, true},
      {"a note below C-1", [](ModTestSong& s) { s.cells[{0, 1, 1}] = {1712, 1, 0, 0}; }, false},
      {"another signature", [](ModTestSong& s) { s.signature = "FLT4"; }, false},
      {"a loop from 2", [](ModTestSong& s) { s.samples[0].loopStart = 2; }, false},
      {"a loop of the whole sample", [](ModTestSong& s) { s.samples[0].loopLength = 64; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModTestSong song = OneNote();
    song.extraByte = 0;
    song.samples[0].loopLength = 16;
    c.change(song);
    const std::vector<uint8_t> bytes = song.Bytes();
    convert::TrackerSong read;
    convert::ConversionReport report;
    std::string error;
    ASSERT_TRUE(convert::ReadModSong(bytes.data(), bytes.size(), convert::DetectModLayout(bytes.data(), bytes.size()),
                                     read, report, error))
        << error;
    const convert::TrackerSample& s = read.instruments.at(0).samples.at(0);
    const uint32_t loop = song.samples[0].loopLength;
    if (c.unrolled) {
      ASSERT_EQ(s.length, 64u + loop);
      EXPECT_EQ(s.loopStart, 64u);
      EXPECT_EQ(s.loopLength, loop);
      EXPECT_TRUE(std::equal(s.points.begin() + 64, s.points.end(), s.points.begin()));
    } else {
      EXPECT_EQ(s.length, 64u);
      EXPECT_EQ(s.loopLength, loop);
    }
  }
}

// The Soundtrackers play a looped sample from its loop's start; a 31-sample
// file's sample keeps what lies before its loop.
TEST(ModImport, SoundtrackerLoopsStartTheirSample) {
  for (const char* signature : {"", "M.K."}) {
    SCOPED_TRACE(signature);
    ModTestSong song = OneNote(signature);
    song.samples[0].loopStart = 8;  // a point of +60; the sample starts at -60
    song.samples[0].loopLength = 32;
    const std::vector<uint8_t> bytes = song.Bytes();
    convert::TrackerSong read;
    convert::ConversionReport report;
    std::string error;
    ASSERT_TRUE(convert::ReadModSong(bytes.data(), bytes.size(), convert::DetectModLayout(bytes.data(), bytes.size()),
                                     read, report, error))
        << error;
    const convert::TrackerSample& s = read.instruments.at(0).samples.at(0);
    const bool soundtracker = *signature == 0;
    EXPECT_EQ(s.length, soundtracker ? 56u : 64u);
    EXPECT_EQ(s.loopStart, soundtracker ? 0u : 8u);
    EXPECT_EQ(s.loopLength, 32u);
    EXPECT_EQ(s.points.front(), song.samples[0].points[soundtracker ? 8 : 0]);
  }
}

}  // namespace
}  // namespace tune
