// The tracker files of ../shared (or of TUNE_SHARED_DIR) for the converter
// tests: a format's folder, and the bytes of every file in its features and
// songs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/files.h"

namespace tune::test {

// ../shared/KIND/SUB ("mod", "features").
inline std::filesystem::path SharedDir(const char* kind, const char* sub) {
  const char* dir = std::getenv("TUNE_SHARED_DIR");
  return std::filesystem::path(dir ? dir : TUNE_SHARED_DIR) / kind / sub;
}

// The bytes of every file named *.KIND in ../shared/KIND/features and songs.
inline std::vector<std::vector<uint8_t>> SharedFiles(const char* kind) {
  const std::string extension = std::string(".") + kind;
  std::vector<std::vector<uint8_t>> files;
  for (const char* sub : {"features", "songs"}) {
    if (!std::filesystem::is_directory(SharedDir(kind, sub))) continue;
    for (const auto& entry : std::filesystem::directory_iterator(SharedDir(kind, sub))) {
      if (entry.path().extension() != extension) continue;
      std::vector<uint8_t> bytes;
      std::string error;
      EXPECT_TRUE(tool::ReadWholeFile(entry.path().string(), bytes, error)) << error;
      files.push_back(std::move(bytes));
    }
  }
  return files;
}

}  // namespace tune::test
