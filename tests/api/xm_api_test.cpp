#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/convert/xm_writer.h"
#include "tune/player.h"
#include "tune/xm.h"

namespace tune {
namespace {

// Loads the image offline and plays its start: true when it sounds.
bool SoundsOffline(uint8_t* image) {
  if (::TuneLoad(image) != 0) return false;
  ::TunePlay(0);
  std::vector<int16_t> frames(2 * 4000);
  const bool sounds = ::TuneRender(frames.data(), 4000) == 4000u && frames != std::vector<int16_t>(frames.size(), 0);
  ::TuneUnload();
  return sounds;
}

// A MOD file: four channels, one pattern whose first row plays a short
// looped sample at C-3 (period 428).
std::vector<uint8_t> ModSong() {
  std::vector<uint8_t> b(20 + 31 * 30, 0);
  uint8_t* sample = b.data() + 20;
  sample[23] = 16;  // length in words
  sample[25] = 64;  // volume
  sample[29] = 16;  // loop length in words
  b.push_back(1);    // song length
  b.push_back(127);  // restart byte
  b.resize(b.size() + 128, 0);
  for (char c : std::string("M.K.")) b.push_back(static_cast<uint8_t>(c));
  std::vector<uint8_t> pattern(64 * 4 * 4, 0);
  pattern[0] = 0x01;  // sample 1, period 0x1AC
  pattern[1] = 0xAC;
  pattern[2] = 0x10;
  b.insert(b.end(), pattern.begin(), pattern.end());
  for (int i = 0; i < 32; ++i) b.push_back(static_cast<uint8_t>(i < 16 ? 100 : -100));
  return b;
}

test::XmTestSong Song() {
  test::XmTestSong song = test::OnePatternSong({{{49, 1}}, {{0, 0, 0, 0xA, 0x02}}});
  song.instruments.push_back(test::OneSampleInstrument(test::SineSample()));
  return song;
}

TEST(XmApi, ConvertsInMemoryToAPlayableImageWithItsWarnings) {
  test::XmTestSong song = Song();
  song.flags = 0;                                       // Amiga frequency table
  song.patterns[0].cells[1][0] = {0, 0, 0, 0xE, 0x51};  // E5
  const std::vector<uint8_t> xm = test::WriteXm(song);
  TuneXmImage out;
  ASSERT_EQ(::TuneConvertXm(xm.data(), xm.size(), 0, &out), 0) << out.error;
  EXPECT_STREQ(out.error, "");
  ASSERT_NE(out.image, nullptr);
  EXPECT_EQ(::TuneCheckImage(out.image, out.imageSize, nullptr, 0), 0);
  const std::string warnings = out.warnings;
  EXPECT_EQ(warnings.rfind("the song uses the Amiga frequency table", 0), 0u) << warnings;
  EXPECT_EQ(warnings.back(), '\n');
  EXPECT_NE(warnings.find("effect E5 (set fine tune) is not played"), std::string::npos) << warnings;
  // Played offline, it sounds.
  EXPECT_TRUE(SoundsOffline(out.image));
  ::TuneFreeXmImage(&out);
  EXPECT_EQ(out.image, nullptr);
  ::TuneFreeXmImage(&out);

  // Strict: refused, the warnings handed back all the same.
  ASSERT_EQ(::TuneConvertXm(xm.data(), xm.size(), 1, &out), -1);
  EXPECT_EQ(out.image, nullptr);
  EXPECT_NE(std::string(out.error).find("strict"), std::string::npos) << out.error;
  ASSERT_NE(out.warnings, nullptr);
  EXPECT_NE(std::string(out.warnings), "");
  ::TuneFreeXmImage(&out);

  // A clean song has no warnings.
  const std::vector<uint8_t> clean = test::WriteXm(Song());
  ASSERT_EQ(::TuneConvertXm(clean.data(), clean.size(), 1, &out), 0) << out.error;
  EXPECT_STREQ(out.warnings, "");
  ::TuneFreeXmImage(&out);
}

// An S3M file: one channel, one pattern whose first row plays a short
// looped sample at C-4.
std::vector<uint8_t> S3mSong() {
  std::vector<uint8_t> b(96, 0);
  b[28] = 0x1A, b[29] = 16;             // a module
  b[32] = 1, b[34] = 1, b[36] = 1;      // orders, samples, patterns
  b[40] = 0x20, b[41] = 0x13, b[42] = 2;  // Scream Tracker 3.20, unsigned samples
  b[44] = 'S', b[45] = 'C', b[46] = 'R', b[47] = 'M';
  b[48] = 64, b[49] = 6, b[50] = 125, b[51] = 0x80 | 48;
  for (int c = 0; c < 32; ++c) b[64 + c] = c == 0 ? 0 : 0xFF;
  b.push_back(0);                                  // order 0: pattern 0
  b.insert(b.end(), {7, 0, 12, 0});                // parapointers: sample at 112, pattern at 192
  b.resize(112, 0);
  std::vector<uint8_t> h(80, 0);
  h[0] = 1;                                        // a sample
  h[14] = 18;                                      // data at 288
  h[16] = 16, h[24] = 16, h[28] = 64, h[31] = 1;   // 16 points, looped, volume 64
  h[32] = 0xAB, h[33] = 0x20;                      // C4 speed 8363
  h[76] = 'S', h[77] = 'C', h[78] = 'R', h[79] = 'S';
  b.insert(b.end(), h.begin(), h.end());
  std::vector<uint8_t> pattern = {0, 0, 0x20, 0x40, 1};  // row 0: C-4 of sample 1
  pattern.resize(pattern.size() + 64, 0);                 // the 64 rows' ends
  pattern[0] = static_cast<uint8_t>(pattern.size());
  b.insert(b.end(), pattern.begin(), pattern.end());
  b.resize(288, 0);
  for (int i = 0; i < 16; ++i) b.push_back((i & 4) ? 0xE0 : 0x20);
  return b;
}

// TuneConvertModule reads XM, MOD and S3M files by their content;
// TuneConvertXm takes XM alone.
TEST(XmApi, ModuleConverterTakesXmModAndS3m) {
  const std::vector<uint8_t> xm = test::WriteXm(Song());
  const std::vector<uint8_t> mod = ModSong();
  const std::vector<uint8_t> s3m = S3mSong();
  struct Case {
    const char* name;
    decltype(&::TuneConvertXm) convert;
    const std::vector<uint8_t>* bytes;
    bool converts;
  };
  for (const Case& c : {Case{"module XM", ::TuneConvertModule, &xm, true},
                        Case{"module MOD", ::TuneConvertModule, &mod, true},
                        Case{"module S3M", ::TuneConvertModule, &s3m, true},
                        Case{"xm S3M", ::TuneConvertXm, &s3m, false},
                        Case{"xm MOD", ::TuneConvertXm, &mod, false}}) {
    SCOPED_TRACE(c.name);
    TuneXmImage out;
    const int32_t result = c.convert(c.bytes->data(), c.bytes->size(), 0, &out);
    if (!c.converts) {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(out.image, nullptr);
      EXPECT_NE(std::string(out.error), "");
      ::TuneFreeXmImage(&out);
      continue;
    }
    ASSERT_EQ(result, 0) << out.error;
    ASSERT_EQ(::TuneCheckImage(out.image, out.imageSize, nullptr, 0), 0);
    EXPECT_TRUE(SoundsOffline(out.image));
    ::TuneFreeXmImage(&out);
  }
}

TEST(XmApi, DamagedFilesAreRefusedWithOneLine) {
  std::vector<uint8_t> cut = test::WriteXm(Song());
  cut.resize(340);
  std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
  std::vector<uint8_t> cutMod = ModSong();
  cutMod.resize(1084 + 100);
  for (const std::vector<uint8_t>* bytes : {&cut, &text, &cutMod}) {
    TuneXmImage out;
    const auto convert = bytes == &cutMod ? ::TuneConvertModule : ::TuneConvertXm;
    EXPECT_EQ(convert(bytes->data(), bytes->size(), 0, &out), -1);
    EXPECT_EQ(out.image, nullptr);
    EXPECT_EQ(out.warnings, nullptr);
    EXPECT_GT(std::string(out.error).size(), 5u);
    EXPECT_EQ(std::string(out.error).find('\n'), std::string::npos);
    ::TuneFreeXmImage(&out);
  }
}

}  // namespace
}  // namespace tune
