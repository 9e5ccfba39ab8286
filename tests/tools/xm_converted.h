// A test song through the XM converter, with what the converter said.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/builder.h"
#include "tests/tools/xm_writer.h"
#include "tools/xm_import.h"

namespace tune::test {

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
  EXPECT_TRUE(tool::ConvertXm(bytes.data(), bytes.size(), c.d, c.warnings, error, nullptr, &c.adjustments)) << error;
  return c;
}

}  // namespace tune::test
