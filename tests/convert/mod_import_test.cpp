// MOD files built in the test: the signatures and layouts, the 15-sample
// form and what must not be taken for one, cut files, the Amiga pitches and
// ProTracker's rules for the effects.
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
#include "tests/convert/xm_converted.h"
#include "convert/mod/import.h"
#include "convert/mod/map.h"
#include "convert/mod/read.h"
#include "tools/files.h"
#include "convert/compensate.h"
#include "convert/pitch.h"

namespace tune {
namespace {

struct ModTestCell {
  uint32_t period = 0;
  uint8_t sample = 0;
  uint8_t effect = 0;
  uint8_t param = 0;
};

struct ModTestSample {
  std::vector<int8_t> points;  // an even number
  uint8_t volume = 64;
  uint8_t finetune = 0;
  uint32_t loopStart = 0;  // bytes
  uint32_t loopLength = 0;  // bytes; 0 or 2 for none
  std::vector<uint8_t> stored;  // when set, the data as stored for the points
};

// A MOD file: 31 samples and a signature, or the 15-sample form when the
// signature is empty. `cells` maps (pattern, row, channel) to a cell; the
// patterns are stored as `fileChannels` channels of 64 rows.
struct ModTestSong {
  std::string signature = "M.K.";
  uint32_t fileChannels = 4;
  std::vector<uint8_t> orders = {0};
  uint8_t extraByte = 127;
  uint8_t soundtrackerTempo = 0x78;  // the same byte in a 15-sample file
  std::vector<ModTestSample> samples;
  std::map<std::tuple<uint32_t, uint32_t, uint32_t>, ModTestCell> cells;

  std::vector<uint8_t> Bytes() const {
    const bool old = signature.empty();
    const uint32_t sampleCount = old ? 15 : 31;
    std::vector<uint8_t> b(20, 0);
    std::memcpy(b.data(), "test song", 9);
    for (uint32_t i = 0; i < sampleCount; ++i) {
      std::vector<uint8_t> h(30, 0);
      std::memcpy(h.data(), "sample", 6);
      if (i < samples.size()) {
        const ModTestSample& s = samples[i];
        const uint32_t words = static_cast<uint32_t>(s.points.size() / 2);
        const uint32_t start = old ? s.loopStart : s.loopStart / 2;
        const uint32_t loop = std::max<uint32_t>(s.loopLength / 2, 1);
        h[22] = static_cast<uint8_t>(words >> 8), h[23] = static_cast<uint8_t>(words);
        h[24] = s.finetune, h[25] = s.volume;
        h[26] = static_cast<uint8_t>(start >> 8), h[27] = static_cast<uint8_t>(start);
        h[28] = static_cast<uint8_t>(loop >> 8), h[29] = static_cast<uint8_t>(loop);
      } else {
        h[29] = 1;
      }
      b.insert(b.end(), h.begin(), h.end());
    }
    b.push_back(static_cast<uint8_t>(orders.size()));
    b.push_back(old ? soundtrackerTempo : extraByte);
    std::vector<uint8_t> table(128, 0);
    std::copy(orders.begin(), orders.end(), table.begin());
    b.insert(b.end(), table.begin(), table.end());
    if (!old) b.insert(b.end(), signature.begin(), signature.end());
    if (signature.rfind("FA0", 0) == 0) b.insert(b.end(), {0x00, 0x40, 0x00, 0x00});  // Digital Tracker's 4 more bytes
    uint32_t patterns = 0;
    for (uint8_t o : orders) patterns = std::max<uint32_t>(patterns, o + 1u);
    if (signature == "FLT8" || signature == "EXO8") patterns += patterns & 1;  // whole pairs
    for (uint32_t p = 0; p < patterns; ++p) {
      for (uint32_t r = 0; r < 64; ++r) {
        for (uint32_t c = 0; c < fileChannels; ++c) {
          ModTestCell x;
          if (auto it = cells.find({p, r, c}); it != cells.end()) x = it->second;
          b.push_back(static_cast<uint8_t>((x.sample & 0xF0) | (x.period >> 8)));
          b.push_back(static_cast<uint8_t>(x.period));
          b.push_back(static_cast<uint8_t>((x.sample & 15) << 4 | x.effect));
          b.push_back(x.param);
        }
      }
    }
    for (const ModTestSample& s : samples) {
      if (!s.stored.empty()) {
        b.insert(b.end(), s.stored.begin(), s.stored.end());
        continue;
      }
      for (int8_t v : s.points) b.push_back(static_cast<uint8_t>(v));
    }
    return b;
  }
};

ModTestSample Square(uint32_t n = 64, uint8_t volume = 64) {
  ModTestSample s;
  for (uint32_t i = 0; i < n; ++i) s.points.push_back(static_cast<int8_t>((i & 8) ? 60 : -60));
  s.volume = volume;
  s.loopLength = n;
  return s;
}

ModTestSong OneNote(std::string signature = "M.K.", uint32_t channels = 4) {
  ModTestSong song;
  song.signature = std::move(signature);
  song.fileChannels = channels;
  song.samples = {Square()};
  song.cells[{0, 0, 0}] = {428, 1, 0, 0};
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

bool HasWarning(const Converted& c, const std::string& text) {
  for (const std::string& w : c.warnings)
    if (w.find(text) != std::string::npos) return true;
  return false;
}

const BuilderEvent* EventAt(const ModuleDescription& d, size_t p, size_t row, uint8_t ch) {
  for (const BuilderEvent& e : d.patterns.at(p).rows.at(row))
    if (e.channel == ch) return &e;
  return nullptr;
}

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

// ProTracker's rules where the engine's commands differ, cell by cell.
TEST(ModImport, EffectsFollowProTrackersRules) {
  struct Case {
    const char* what;
    uint8_t effect, param;
    bool kept;
    uint8_t wantEffect, wantParam;
  };
  // The note is C-2 (period 428), where an Amiga period unit is 0.647 of the
  // engine's slide step.
  const std::vector<Case> cases = {
      {"porta up", 0x1, 0x10, true, 1, 10},
      {"porta down, small", 0x2, 0x01, true, 2, 1},
      {"porta without memory", 0x1, 0x00, false, 0, 0},
      {"tone porta", 0x3, 0x20, true, 3, 21},
      {"tone porta memory", 0x3, 0x00, true, 3, 0},
      {"vibrato: speed doubled, depth scaled", 0x4, 0x48, true, 4, 0x85},
      {"vibrato: fast", 0x4, 0xA2, true, 4, 0xF1},
      {"tone porta + slide without slide", 0x5, 0x00, true, 3, 0},
      {"vibrato + slide without slide", 0x6, 0x00, true, 4, 0},
      {"volume slide", 0xA, 0x04, true, 10, 4},
      {"volume slide without memory", 0xA, 0x00, false, 0, 0},
      {"fine porta up", 0xE, 0x14, true, 37, 3},
      {"fine porta without memory", 0xE, 0x20, false, 0, 0},
      {"fine volume without memory", 0xE, 0xA0, false, 0, 0},
      {"fine volume", 0xE, 0xB3, true, 47, 3},
      {"cut at once", 0xE, 0xC0, true, 12, 0},
      {"filter", 0xE, 0x01, false, 0, 0},
      {"invert loop", 0xE, 0xF4, false, 0, 0},
      {"speed", 0xF, 0x1F, true, 15, 0x1F},
      {"tempo", 0xF, 0x20, true, 15, 0x20},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ModTestSong song = OneNote();
    song.cells[{0, 0, 0}].effect = k.effect;
    song.cells[{0, 0, 0}].param = k.param;
    const Converted c = Convert(song.Bytes());
    ASSERT_TRUE(c.ok) << c.error;
    const BuilderEvent* e = EventAt(c.d, 0, 0, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->hasEffect, k.kept);
    if (k.kept) {
      EXPECT_EQ(e->effect, k.wantEffect);
      EXPECT_EQ(e->param, k.wantParam);
    }
  }
  ModTestSong song = OneNote();
  song.cells[{0, 1, 0}] = {0, 0, 0xE, 0x01};
  song.cells[{0, 2, 0}] = {0, 0, 0xE, 0xF1};
  song.cells[{0, 3, 0}] = {0, 0, 0x1, 0x02};
  const Converted c = Convert(song.Bytes());
  EXPECT_TRUE(HasWarning(c, "effect E0 (Amiga filter) is not expressed: 1 event"));
  EXPECT_TRUE(HasWarning(c, "effect EF (invert loop) is not expressed: 1 event"));
  EXPECT_TRUE(HasWarning(c, "slides and vibrato follow linear periods"));
}

// The engine plays a converted MOD file along ProTracker's path. Channel 0
// marks each row it plays with a note and sample naming the row.
struct PathCase {
  const char* name;
  std::vector<uint8_t> orders;
  std::map<std::tuple<uint32_t, uint32_t, uint32_t>, ModTestCell> moves;  // channels 1 and up
  std::vector<std::pair<uint32_t, uint32_t>> reads;  // the first (pattern, row) played
};

// Rows a to b of pattern p.
std::vector<std::pair<uint32_t, uint32_t>> Rows(uint32_t p, uint32_t a, uint32_t b) {
  std::vector<std::pair<uint32_t, uint32_t>> rows;
  for (uint32_t r = a; r <= b; ++r) rows.emplace_back(p, r);
  return rows;
}

std::vector<std::pair<uint32_t, uint32_t>> Join(std::initializer_list<std::vector<std::pair<uint32_t, uint32_t>>> parts) {
  std::vector<std::pair<uint32_t, uint32_t>> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(ModImport, PlaysProTrackersPath) {
  const PathCase cases[] = {
      // FastTracker II would start the next pattern at the loop's start.
      {"LoopTargetIsNotTheNextPatternsStart",
       {0, 1},
       {{{0, 1, 1}, {0, 0, 0xE, 0x60}}, {{0, 3, 1}, {0, 0, 0xE, 0x61}}},
       Join({Rows(0, 0, 3), Rows(0, 1, 63), Rows(1, 0, 2)})},
      {"BreakBesideADelaySkipsItsTargetRow",
       {0, 1},
       {{{0, 1, 1}, {0, 0, 0xD, 0x02}}, {{0, 1, 2}, {0, 0, 0xE, 0xE1}}},
       Join({Rows(0, 0, 1), Rows(1, 3, 5)})},
      // Out of the loop by a break and back by a jump: the loop runs once.
      {"BreakKeepsTheLoopCounter",
       {0, 1},
       {{{0, 0, 1}, {0, 0, 0xE, 0x60}}, {{0, 1, 2}, {0, 0, 0xD, 0x00}}, {{0, 3, 1}, {0, 0, 0xE, 0x61}},
        {{1, 0, 1}, {0, 0, 0xB, 0x00}}, {{1, 0, 2}, {0, 0, 0xD, 0x02}}},
       Join({Rows(0, 0, 1), Rows(1, 0, 0), Rows(0, 2, 3), Rows(0, 0, 1), Rows(1, 0, 0), Rows(0, 2, 6)})},
  };
  for (const PathCase& pc : cases) {
    SCOPED_TRACE(pc.name);
    ModTestSong song;
    song.orders = pc.orders;
    song.cells = pc.moves;
    for (uint32_t p = 0; p < 2; ++p) {
      song.samples.push_back(Square());
      song.samples.push_back(Square());
      for (uint32_t r = 0; r < 64; ++r)
        song.cells[{p, r, 0}] = {convert::ModNotePeriod(static_cast<uint8_t>(convert::kModLowestNote + r % 32)),
                                 static_cast<uint8_t>(1 + 2 * p + r / 32), 0, 0};
    }
    ModuleDescription d;
    std::vector<std::string> warnings, rewrites;
    std::string error;
    const std::vector<uint8_t> bytes = song.Bytes();
    ASSERT_TRUE(test::ConvertSongParts(bytes.data(), bytes.size(), d, warnings, error, &rewrites)) << error;
    for (const std::string& r : rewrites) EXPECT_NE(r.find("ProTracker's path"), std::string::npos) << r;
    std::vector<std::pair<uint32_t, uint32_t>> played;
    test::EngineRun run(d);
    for (const test::RowVisit& v : run.PlayRows(static_cast<int>(pc.reads.size()))) {
      const BuilderEvent* e = EventAt(d, d.orders.at(v.order), v.row, 0);
      ASSERT_NE(e, nullptr);
      played.emplace_back((e->instrument - 1u) / 2, (e->instrument - 1u) % 2 * 32 + (e->note - convert::kModLowestNote));
    }
    EXPECT_EQ(played, pc.reads);
  }
}

// A path too long for the image's order list and patterns: the song keeps
// the engine's walk, with a warning, rather than being refused.
TEST(ModImport, PathBeyondTheImagesLimitsKeepsTheEnginesWalk) {
  ModTestSong song = OneNote("M!K!");
  song.extraByte = 0;  // restart at order 0
  song.orders.clear();
  for (uint32_t p = 0; p < 128; ++p) {
    song.orders.push_back(static_cast<uint8_t>(p));
    // Beside a pattern delay each break skips its target: the orders are
    // entered at rows 0, 21 and 41 in turn, three slices of every pattern.
    song.cells[{p, 0, 1}] = {0, 0, 0xD, 0x20};
    song.cells[{p, 0, 2}] = {0, 0, 0xE, 0xE1};
    song.cells[{p, 21, 1}] = {0, 0, 0xD, 0x40};
    song.cells[{p, 21, 2}] = {0, 0, 0xE, 0xE1};
  }
  const Converted c = Convert(song.Bytes());
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_EQ(c.d.orders, song.orders);
  EXPECT_TRUE(HasWarning(c, "the song keeps the engine's walk, not ProTracker's"));

}

// A note delayed to a tick its row does not have: its sample's volume at
// once, its pitch from the next row if that has no note, without a restart.
TEST(ModImport, NoteDelayedPastItsRowSoundsOnTheNextRow) {
  ModTestSong song = OneNote();
  song.samples.push_back(Square(64, 40));
  song.cells[{0, 1, 0}] = {381, 2, 0xE, 0xD6};  // speed 6: never played
  song.cells[{0, 3, 0}] = {339, 2, 0xE, 0xD5};  // played on tick 5
  song.cells[{0, 5, 0}] = {381, 2, 0xE, 0xDF};
  song.cells[{0, 6, 0}] = {0, 0, 0xC, 0x20};    // the effect column is taken
  song.cells[{0, 7, 0}] = {381, 2, 0xE, 0xDF};
  song.cells[{0, 8, 0}] = {254, 1, 0, 0};       // a note of its own
  const Converted c = Convert(song.Bytes());
  ASSERT_TRUE(c.ok) << c.error;
  const uint8_t note381 = convert::ModPeriodToNote(381);
  const BuilderEvent* late = EventAt(c.d, 0, 1, 0);
  EXPECT_EQ(late->note, 0);
  EXPECT_EQ(late->instrument, 2);
  EXPECT_FALSE(late->hasEffect);
  EXPECT_EQ(late->volume, 0x10 + 40);
  const BuilderEvent* next = EventAt(c.d, 0, 2, 0);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->note, note381);
  EXPECT_EQ(next->instrument, 0);
  EXPECT_EQ(next->effect, 3);
  EXPECT_EQ(next->param, 0xFF);
  EXPECT_EQ(EventAt(c.d, 0, 3, 0)->note, convert::ModPeriodToNote(339));
  EXPECT_EQ(EventAt(c.d, 0, 4, 0), nullptr);
  EXPECT_EQ(EventAt(c.d, 0, 6, 0)->note, note381);
  EXPECT_EQ(EventAt(c.d, 0, 6, 0)->effect, 12);
  EXPECT_TRUE(EventAt(c.d, 0, 6, 0)->hasVolume);
  EXPECT_EQ(EventAt(c.d, 0, 8, 0)->note, convert::ModPeriodToNote(254));
  EXPECT_FALSE(EventAt(c.d, 0, 8, 0)->hasEffect);
}

// Cells are fitted from the state ProTracker plays them in: the note that
// sounds before a slide is the one of the last row played, not of a row a
// break passes over, and a note delayed past its row reaches the row a
// break leads to. A slide that a loop brings back at another pitch keeps
// the speed of its first visit. Channel 1 moves the position.
TEST(ModImport, CellsAreFittedFromTheRowsPlayed) {
  struct WalkCase {
    const char* what;
    std::vector<uint8_t> orders;
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, ModTestCell> cells;
    uint32_t pattern, row;  // the cell checked, on channel 0
    uint8_t note, effect, param;
    bool disputed;
  };
  const uint8_t note381 = convert::ModPeriodToNote(381);
  // Porta up 10 (hex) is 5 engine steps at period 856, 21 at period 214.
  const std::vector<WalkCase> cases = {
      {"a row after a break is never played",
       {0, 1},
       {{{0, 0, 0}, {856, 1, 0, 0}}, {{0, 0, 1}, {0, 0, 0xD, 0x00}}, {{0, 1, 0}, {214, 1, 0, 0}},
        {{1, 0, 0}, {0, 0, 0x1, 0x10}}},
       1, 0, 0, 0x1, 5, false},
      {"a late note sounds on the row a break leads to",
       {0, 1},
       {{{0, 0, 0}, {428, 1, 0, 0}}, {{0, 1, 0}, {381, 1, 0xE, 0xDF}}, {{0, 1, 1}, {0, 0, 0xD, 0x01}},
        {{1, 0, 0}, {214, 1, 0, 0}}},
       1, 1, note381, 0x3, 0xFF, false},
      {"a loop brings a slide back at another pitch",
       {0},
       {{{0, 0, 0}, {856, 1, 0, 0}}, {{0, 1, 1}, {0, 0, 0xE, 0x60}}, {{0, 1, 0}, {0, 0, 0x1, 0x10}},
        {{0, 2, 0}, {214, 1, 0, 0}}, {{0, 3, 1}, {0, 0, 0xE, 0x61}}},
       0, 1, 0, 0x1, 5, true},
  };
  for (const WalkCase& k : cases) {
    SCOPED_TRACE(k.what);
    ModTestSong song = OneNote();
    song.orders = k.orders;
    song.cells = k.cells;
    const Converted c = Convert(song.Bytes());
    ASSERT_TRUE(c.ok) << c.error;
    const BuilderEvent* e = EventAt(c.d, k.pattern, k.row, 0);
    EXPECT_EQ(HasWarning(c, "differently on different visits are fitted as first played"), k.disputed);
    if (e == nullptr) {
      ADD_FAILURE() << "no event";
      continue;
    }
    EXPECT_EQ(e->hasNote ? e->note : 0, k.note);
    EXPECT_EQ(e->effect, k.effect);
    EXPECT_EQ(e->param, k.param);
  }
}

// ProTracker keeps a sample offset for the channel's later notes (until an
// instrument number) and adds it twice beside a note: each note is given
// the offset it starts at.
TEST(ModImport, SampleOffsetsCarryToLaterNotes) {
  ModTestSong song = OneNote();
  song.samples = {Square(16384)};
  song.cells[{0, 0, 0}] = {428, 1, 0x9, 0x0B};  // starts at 0x0B, leaves 0x16
  song.cells[{0, 1, 0}] = {428, 0, 0, 0};       // starts at 0x16
  song.cells[{0, 2, 0}] = {0, 0, 0x9, 0x00};    // no note: once, 0x21
  song.cells[{0, 3, 0}] = {428, 0, 0xC, 0x20};  // no column left for it
  song.cells[{0, 4, 0}] = {428, 1, 0, 0};       // the instrument starts over
  song.cells[{0, 5, 0}] = {428, 0, 0x9, 0x00};  // the memory: 0x0B
  song.cells[{0, 6, 0}] = {428, 1, 0x9, 0x50};  // past the end: as written
  const Converted c = Convert(song.Bytes());
  ASSERT_TRUE(c.ok) << c.error;
  const std::vector<std::tuple<size_t, bool, uint8_t, uint8_t>> want = {
      {0, true, 9, 0x0B}, {1, true, 9, 0x16}, {3, true, 12, 0x20},
      {4, false, 0, 0},   {5, true, 9, 0x0B}, {6, true, 9, 0x50},
  };
  for (const auto& [row, has, effect, param] : want) {
    SCOPED_TRACE(row);
    const BuilderEvent* e = EventAt(c.d, 0, row, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->hasEffect, has);
    if (has) {
      EXPECT_EQ(e->effect, effect);
      EXPECT_EQ(e->param, param);
    }
  }
  EXPECT_TRUE(HasWarning(c, "a sample offset that ProTracker keeps for a later note is not expressed"));
}

TEST(ModImport, InstrumentWithoutNoteOrWithDelayedNoteTakesItsVolumeAtOnce) {
  ModTestSong song = OneNote();
  song.samples.push_back(Square(64, 20));
  song.cells[{0, 4, 0}] = {0, 2, 0, 0};        // swap: sample 2's volume
  song.cells[{0, 5, 0}] = {0, 2, 0xC, 0x30};   // Cxx beside it still decides
  song.cells[{0, 6, 0}] = {428, 1, 0x3, 0x05}; // beside a tone portamento too
  song.cells[{0, 7, 0}] = {428, 2, 0, 0};      // a note sets it itself
  song.cells[{0, 8, 0}] = {428, 2, 0xE, 0xD3}; // at once, not at the delayed note
  const Converted c = Convert(song.Bytes());
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_EQ(EventAt(c.d, 0, 4, 0)->volume, 0x10 + 20);
  EXPECT_EQ(EventAt(c.d, 0, 5, 0)->volume, 0x10 + 20);
  EXPECT_EQ(EventAt(c.d, 0, 5, 0)->effect, 12);
  EXPECT_EQ(EventAt(c.d, 0, 8, 0)->volume, 0x10 + 20);
  EXPECT_EQ(EventAt(c.d, 0, 6, 0)->volume, 0x50);
  EXPECT_FALSE(EventAt(c.d, 0, 7, 0)->hasVolume);
}

}  // namespace
}  // namespace tune
