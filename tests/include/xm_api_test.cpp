/*
 * Checks the C interface for XM conversion. TuneConvertXm turns XM bytes from the test writer into
 * an image and fills in TuneXmImage's error text and newline-ended warnings. Passing 1 as the
 * third argument makes the conversion strict: a song with warnings is refused, but the warnings
 * are still handed back. TuneFreeXmImage releases the result and sets the image to null, and it
 * can be called again. A converted image passes TuneCheckImage and renders sound through TuneLoad,
 * TunePlay and TuneRender.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/xm_writer.h"
#include "tune/player.h"
#include "tune/xm.h"

namespace tune {
namespace {

// Builds one pattern: a note with instrument 1 on the first row and effect A with parameter 2 on
// the second, plus one instrument with one sine sample. The tests treat this as a song with no
// warnings.
test::XmTestSong Song() {
  test::XmTestSong song = test::OnePatternSong({{{49, 1}}, {{0, 0, 0, 0xA, 0x02}}});
  song.instruments.push_back(test::OneSampleInstrument(test::SineSample()));
  return song;
}

TEST(XmApi, ConvertsInMemoryToAPlayableImageWithItsWarnings) {
  test::XmTestSong song = Song();
  song.flags = 0;                                       // Amiga frequency table
  // Putting E5 on row 1, together with the Amiga table, gives the song two warnings.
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
  ASSERT_EQ(::TuneLoad(out.image), 0);
  ::TunePlay(0);
  // 4000 stereo frames, each made of two int16_t samples.
  std::vector<int16_t> frames(2 * 4000);
  EXPECT_EQ(::TuneRender(frames.data(), 4000), 4000u);
  EXPECT_NE(frames, std::vector<int16_t>(frames.size(), 0));
  ::TuneUnload();
  ::TuneFreeXmImage(&out);
  // Freeing clears the image pointer, and the second free that follows is accepted.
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

TEST(XmApi, DamagedFilesAreRefusedWithOneLine) {
  std::vector<uint8_t> cut = test::WriteXm(Song());
  // Cutting the file at 340 bytes, and the five bytes of plain text, both make input the converter
  // refuses.
  cut.resize(340);
  std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
  for (const std::vector<uint8_t>* bytes : {&cut, &text}) {
    TuneXmImage out;
    EXPECT_EQ(::TuneConvertXm(bytes->data(), bytes->size(), 0, &out), -1);
    EXPECT_EQ(out.image, nullptr);
    EXPECT_EQ(out.warnings, nullptr);
    EXPECT_GT(std::string(out.error).size(), 5u);
    // The error is a single line with no newline, even though warnings end in one.
    EXPECT_EQ(std::string(out.error).find('\n'), std::string::npos);
    ::TuneFreeXmImage(&out);
  }
}

}  // namespace
}  // namespace tune
