// Every XM file of the shared corpus converts, or is refused with a reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "module/module.h"
#include "tools/files.h"
#include "tests/convert/xm_converted.h"
#include "convert/xm/import.h"

namespace tune {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> CorpusFiles() {
  std::vector<fs::path> files;
  for (const char* sub : {"features", "songs"}) {
    const fs::path dir = fs::path(TUNE_SHARED_DIR) / "xm" / sub;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().extension() == ".xm") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The damaged files of the corpus that cannot be read as a song.
const std::set<std::string> kRefused = {
    "ice21_ambiguous.xm",                 // another format that mentions the XM id later
    "load_xm_invalid_instsize.xm",        // instrument header size past the end
    "load_xm_invalid_pattern_length.xm",  // pattern header length 2^31
    "load_xm_orders_mismatch.xm",         // instruments missing from a cut file
    "load_xm_zero_samples.xm",            // no channels, no orders
};

TEST(XmCorpus, EveryFileConvertsOrIsRefusedWithAReason) {
  const std::vector<fs::path> files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no XM corpus in " << TUNE_SHARED_DIR;
  auto state = std::make_unique<PlayerState>();
  size_t converted = 0;
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(tool::ReadWholeFile(path.string(), bytes, error)) << error;
    std::vector<uint8_t> image;
    std::vector<std::string> warnings;
    const bool ok = test::ConvertToImage(true, bytes.data(), bytes.size(), image, warnings, error);
    const bool expectRefusal = kRefused.count(path.filename().string()) != 0;
    EXPECT_EQ(ok, !expectRefusal) << error;
    if (!ok) {
      EXPECT_FALSE(error.empty());
      EXPECT_EQ(error.find('\n'), std::string::npos);
      continue;
    }
    ++converted;
    for (const std::string& w : warnings) EXPECT_EQ(w.find('\n'), std::string::npos);
    // The image reads back through the same path as any module file, which
    // validates it, and loads.
    convert::SongFile file;
    EXPECT_TRUE(convert::OpenSongBytes(path.filename().string() + ".tkz", image, file, error)) << error;
    EXPECT_EQ(LoadModule(*state, image.data()), 0u);
  }
  EXPECT_EQ(converted + kRefused.size(), files.size());
}

TEST(XmCorpus, DamagedCopiesConvertToValidImagesOrAreRefused) {
  // Random damage to the small files of the corpus: header fields, counts,
  // sizes and cut ends. Whatever converts must be a valid image.
  std::vector<std::vector<uint8_t>> files;
  for (const fs::path& path : CorpusFiles()) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (tool::ReadWholeFile(path.string(), bytes, error) && bytes.size() < 8000) files.push_back(bytes);
  }
  if (files.empty()) GTEST_SKIP() << "no XM corpus in " << TUNE_SHARED_DIR;
  std::mt19937 rng(20261212);
  size_t converted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> b = files[rng() % files.size()];
    const int changes = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < changes && !b.empty(); ++k) {
      const size_t at = rng() % b.size();
      switch (rng() % 4) {
        case 0: b[at] = static_cast<uint8_t>(rng()); break;
        case 1: b[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
        case 2: b[at] = (rng() & 1) ? 0xFF : 0x00; break;
        default: b.resize(at + 1); break;
      }
    }
    std::vector<uint8_t> image;
    std::vector<std::string> warnings;
    std::string error;
    if (!test::ConvertToImage(true, b.data(), b.size(), image, warnings, error)) {
      EXPECT_FALSE(error.empty()) << round;
      continue;
    }
    ++converted;
    convert::SongFile file;
    EXPECT_TRUE(convert::OpenSongBytes("damaged.tkz", image, file, error)) << round << ": " << error;
  }
  EXPECT_GT(converted, 100u);
}

}  // namespace
}  // namespace tune
