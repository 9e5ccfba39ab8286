// Test songs through the converter, with what the converter said.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "convert/convert.h"
#include "convert/xm/import.h"
#include "module/builder.h"
#include "tests/convert/xm_writer.h"

namespace tune::test {

// A conversion taken apart into the pieces a test looks at: the description
// and, where wanted, the warnings, "rewritten:" and "adjusted:" lines.
// `convertXm` reads the bytes as an XM file only; otherwise their kind is
// recognised as the tune command recognises it.
inline bool ConvertParts(bool convertXm, const uint8_t* data, size_t size, ModuleDescription& d,
                         std::vector<std::string>& warnings, std::string& error,
                         std::vector<std::string>* rewrites = nullptr,
                         std::vector<std::string>* adjustments = nullptr) {
  convert::Conversion c;
  const bool ok = convertXm ? convert::ConvertXm(data, size, c, error) : convert::ConvertSong(data, size, c, error);
  d = std::move(c.description);
  warnings.insert(warnings.end(), c.warnings.begin(), c.warnings.end());
  if (rewrites) rewrites->insert(rewrites->end(), c.rewrites.begin(), c.rewrites.end());
  if (adjustments) adjustments->insert(adjustments->end(), c.adjustments.begin(), c.adjustments.end());
  return ok;
}

inline bool ConvertXmParts(const uint8_t* data, size_t size, ModuleDescription& d, std::vector<std::string>& warnings,
                           std::string& error, std::vector<std::string>* rewrites = nullptr,
                           std::vector<std::string>* adjustments = nullptr) {
  return ConvertParts(true, data, size, d, warnings, error, rewrites, adjustments);
}

inline bool ConvertSongParts(const uint8_t* data, size_t size, ModuleDescription& d,
                             std::vector<std::string>& warnings, std::string& error,
                             std::vector<std::string>* rewrites = nullptr,
                             std::vector<std::string>* adjustments = nullptr) {
  return ConvertParts(false, data, size, d, warnings, error, rewrites, adjustments);
}

// The same, then the image laid out.
inline bool ConvertToImage(bool convertXm, const uint8_t* data, size_t size, std::vector<uint8_t>& image,
                           std::vector<std::string>& warnings, std::string& error) {
  ModuleDescription d;
  return ConvertParts(convertXm, data, size, d, warnings, error) && convert::LayOutImage(d, image, error);
}

struct ConvertedXm {
  ModuleDescription d;
  std::vector<std::string> warnings;
  std::vector<std::string> adjustments;
};

// Converts the song, failing the test where the converter refuses it.
inline ConvertedXm ConvertXmSong(const XmTestSong& song) {
  const std::vector<uint8_t> bytes = WriteXm(song);
  ConvertedXm c;
  std::string error;
  EXPECT_TRUE(ConvertXmParts(bytes.data(), bytes.size(), c.d, c.warnings, error, nullptr, &c.adjustments)) << error;
  return c;
}

}  // namespace tune::test
