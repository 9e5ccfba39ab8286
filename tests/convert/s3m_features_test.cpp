// OpenMPT's S3M test files: in most, the left channel plays the case under
// test and the right channel Scream Tracker 3's answer. Where the converter
// expresses the case, the two sides' loudness must follow each other.
// Every file and damaged copies of them convert to valid images or are
// refused in one line. Skipped where the files are not present.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "module/module.h"
#include "tests/convert/shared_files.h"
#include "tests/convert/sides_agree.h"
#include "tests/convert/xm_converted.h"
#include "tools/files.h"

namespace tune {
namespace {

namespace fs = std::filesystem;

fs::path S3mDir(const char* sub) { return test::SharedDir("s3m", sub); }

struct Feature {
  const char* file;
  double seconds;
  double least;  // the lowest correlation accepted
};

// The files whose case the converter expresses (Amiga limits, a retrigger
// after a slide or a cut, sample offsets kept for notes without instrument,
// past a sample's end or its loop's, pattern and tick delays, the pitch
// heard kept at period 64 and a note stopped by a slide past period 0). The
// others play their case in one channel (or in channels panned alike, or sides whose loudness stays
// flat), or need what the engine does not do (AdLib voices, slides from the
// last arpeggio step, vibrato speeds above 7).
const Feature kAgreeing[] = {
    {"AmigaLimits.s3m", 7.5, 0.98},
    {"RetrigSlide.s3m", 1.7, 0.95},
    {"RetrigAfterNoteCut.s3m", 7.5, 0.98},
    {"OxxMemoryWithRetrig.s3m", 8, 0.98},
    {"OffsetPastSampleEnd.s3m", 7.5, 0.95},
    {"OffsetLoopWraparound.s3m", 6, 0.95},
    {"PatternDelays.s3m", 6.5, 0.98},
    {"PeriodLimit.s3m", 27, 0.98},
};

TEST(S3mFeatures, LeftAndRightAgree) {
  if (!fs::is_directory(S3mDir("features"))) GTEST_SKIP() << "no S3M test files in " << S3mDir("features");
  for (const Feature& f : kAgreeing) {
    SCOPED_TRACE(f.file);
    EXPECT_GE(test::SidesAgree(S3mDir("features") / f.file, f.seconds), f.least);
  }
}

TEST(S3mFeatures, FilesAndDamagedCopiesConvertToValidImagesOrAreRefused) {
  const std::vector<std::vector<uint8_t>> files = test::SharedFiles("s3m");
  if (files.empty()) GTEST_SKIP() << "no S3M files in " << S3mDir("");
  auto check = [](const std::vector<uint8_t>& b, bool mustConvert) {
    std::vector<uint8_t> image;
    std::vector<std::string> warnings;
    std::string error;
    const bool ok = test::ConvertToImage(false, b.data(), b.size(), image, warnings, error);
    if (mustConvert) {
      EXPECT_TRUE(ok) << error;
    }
    if (!ok) {
      EXPECT_FALSE(error.empty());
      EXPECT_EQ(error.find('\n'), std::string::npos);
      return;
    }
    EXPECT_TRUE(ValidateModuleImage(image.data(), image.size(), &error)) << error;
  };
  for (const std::vector<uint8_t>& b : files) check(b, true);
  std::mt19937 rng(1903);
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> b = files[rng() % files.size()];
    const int changes = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < changes && !b.empty(); ++k) {
      // Most damage in the header, where the counts and parapointers are.
      const size_t span = (rng() & 1) ? std::min<size_t>(b.size(), 512) : b.size();
      const size_t at = rng() % span;
      switch (rng() % 4) {
        case 0: b[at] = static_cast<uint8_t>(rng()); break;
        case 1: b[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
        case 2: b[at] = (rng() & 1) ? 0xFF : 0x00; break;
        default: b.resize(at + 1); break;
      }
    }
    check(b, false);
  }
}

// TUNE_S3M_SURVEY=1 prints the figure of every file.
TEST(S3mFeatures, Survey) {
  if (!fs::is_directory(S3mDir("features")) || !std::getenv("TUNE_S3M_SURVEY")) GTEST_SKIP();
  for (const auto& entry : fs::directory_iterator(S3mDir("features"))) {
    if (entry.path().extension() != ".s3m") continue;
    std::printf("%-40s %.3f\n", entry.path().filename().c_str(), test::SidesAgree(entry.path(), 8));
  }
}

}  // namespace
}  // namespace tune
