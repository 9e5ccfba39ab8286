// ProTracker's test files: in most of them the left channels play the case
// under test and the right channels ProTracker's answer, so a conversion
// that plays the case as ProTracker does sounds the same on both sides. The
// files are rendered with the channels panned fully to their side, and the
// loudness of the two sides (50 ms windows) must follow each other. Skipped
// where the files are not present.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "module/module.h"
#include "tests/convert/shared_files.h"
#include "tests/convert/sides_agree.h"
#include "tests/convert/xm_converted.h"
#include "convert/mod/import.h"
#include "tools/files.h"

namespace tune {
namespace {

namespace fs = std::filesystem;

fs::path ModDir(const char* sub) { return test::SharedDir("mod", sub); }

fs::path FeatureDir() { return ModDir("features"); }

struct Feature {
  const char* file;
  double seconds;
  double least;  // the lowest correlation accepted
};

// The files whose case the converter expresses (vibrato speeds and depths
// in Amiga terms, E5x beside a note, a jump that cancels a break, an
// instrument swap with a retrigger, a break beside a pattern delay, a note
// delayed past its row, sample offsets kept for later notes, an instrument's
// volume beside a note delay). The others need what the engine does not do
// (ProTracker's sample swap at the loop end, its period limits per fine
// tune, ...) or play the case on one side only.
const Feature kAgreeing[] = {
    // Its vibrato half: the tremolo that follows differs, as the engine's
    // tremolo acts on the row's first tick and ProTracker's does not.
    {"VibratoReset.mod", 8, 0.98},
    {"finetune.mod", 12.7, 0.98},
    {"PatternJump.mod", 0.7, 0.98},
    {"InstrSwapRetrigger.mod", 19, 0.9},
    {"DelayBreak.mod", 3.1, 0.9},
    {"ptoffset.mod", 7.6, 0.9},
    {"InstrDelay.mod", 2, 0.95},
    // The late note's pitch comes a tick after ProTracker's.
    {"NoteDelay-NextRow.mod", 4, 0.65},
};

TEST(ModFeatures, LeftAndRightAgree) {
  if (!fs::is_directory(FeatureDir())) GTEST_SKIP() << "no MOD test files in " << FeatureDir();
  for (const Feature& f : kAgreeing) {
    SCOPED_TRACE(f.file);
    EXPECT_GE(test::SidesAgree(FeatureDir() / f.file, f.seconds), f.least);
  }
}

// Every file converts to an image that passes validation; damaged copies
// (bytes changed, cut ends) convert to valid images or are refused in one line.
TEST(ModFeatures, FilesAndDamagedCopiesConvertToValidImagesOrAreRefused) {
  const std::vector<std::vector<uint8_t>> files = test::SharedFiles("mod");
  if (files.empty()) GTEST_SKIP() << "no MOD files in " << ModDir("");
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
      return false;
    }
    EXPECT_TRUE(ValidateModuleImage(image.data(), image.size(), &error)) << error;
    return true;
  };
  for (const std::vector<uint8_t>& b : files) check(b, true);
  std::mt19937 rng(1717);
  for (int round = 0; round < 600; ++round) {
    std::vector<uint8_t> b = files[rng() % files.size()];
    const int changes = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < changes && !b.empty(); ++k) {
      // Most damage in the header, where the counts and sizes are.
      const size_t span = (rng() & 1) ? std::min<size_t>(b.size(), 1084) : b.size();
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

// TUNE_MOD_SURVEY=1 prints the figure of every file.
TEST(ModFeatures, Survey) {
  if (!fs::is_directory(FeatureDir()) || !std::getenv("TUNE_MOD_SURVEY")) GTEST_SKIP();
  for (const auto& entry : fs::directory_iterator(FeatureDir())) {
    if (entry.path().extension() != ".mod") continue;
    std::printf("%-28s %.3f\n", entry.path().filename().c_str(), test::SidesAgree(entry.path(), 8));
  }
}

}  // namespace
}  // namespace tune
